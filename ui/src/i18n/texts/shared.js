// Texts that several screens show.
export default {
  'app.about': { en: 'About', zh: '关于' },
  'app.skills': { en: 'Skills', zh: '技能' },
  'app.dashboard_request_timed_out': { en: 'Dashboard request timed out.', zh: '仪表盘请求超时。' },
};
