// The top bar and the frame around every page.
export default {
  'app.tarnwick': { en: 'Tarnwick', zh: 'Tarnwick' },
  'app.all_wicks': { en: 'All Wicks', zh: '全部 Wick' },
  'app.language': { en: 'Language', zh: '语言' },
  'app.settings': { en: 'Settings', zh: '设置' },
};
