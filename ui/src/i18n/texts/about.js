// The about page.
export default {
  'app.tarnwick_studio_is_a_local_first_control_console_for_tarnwick_it_gives_you_a_visual_workflow_for_installation_model_channel_setup_skills_and_web_tools_security_checks_and_backup_restore':
    {
      en: 'Tarnwick Studio is a local-first control console for Tarnwick. It gives you a visual workflow for installation, model/channel setup, skills and web tools, security checks, and backup/restore.',
      zh: 'Tarnwick Studio 是一款本地优先的 Tarnwick 控制台。它把安装、模型与通道配置、技能与网页工具管理、安全巡检和备份恢复，整合成一套可视化工作流。',
    },
  'app.it_s_designed_for_solo_builders_and_small_teams_who_want_the_flexibility_of_tarnwick_cli_with_a_clearer_more_reliable_day_to_day_operations_experience':
    {
      en: "It's designed for solo builders and small teams who want the flexibility of Tarnwick CLI with a clearer, more reliable day-to-day operations experience.",
      zh: '它面向个人开发者和小团队：既保留 Tarnwick CLI 的灵活性，也提供更直观、更稳定、可追踪的日常运维体验。',
    },
  'app.version': { en: 'Version', zh: '版本' },
  // Named by purpose: the line carries the address as a placeholder.
  'app.about_support_line': { en: 'For support, contact {email}.', zh: '如需支持，请联系 {email}。' },
  // Kept for the support QR codes; no screen shows them yet.
  'app.community_qr_code': { en: 'Community QR code', zh: '社区二维码' },
  'app.consulting_qr_code_1': { en: 'Consulting QR code 1', zh: '咨询二维码 1' },
  'app.consulting_qr_code_2': { en: 'Consulting QR code 2', zh: '咨询二维码 2' },
};
