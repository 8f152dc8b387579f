// The Agents section and the Command section (whose other texts are inline in both languages).
export default {
  'app.clear': { en: 'Clear', zh: '清空' },
};
