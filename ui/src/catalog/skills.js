// The skill catalogue: the skills offered for installation, their categories,
// and the forms in which the skill-status commands and the lists take them.
export const SKILL_CATALOGUE = [
  { id: 'coding-agent', tarnwickName: 'coding-agent', tarnwickSkillKey: 'coding-agent', name: 'catalog.skill.coding_agent.name', description: 'catalog.skill.coding_agent.description', author: 'catalog.author.tarnwick', icon: '<>', category: 'developer', recommended: true },
  { id: 'session-logs', tarnwickName: 'session-logs', tarnwickSkillKey: 'session-logs', name: 'catalog.skill.session_logs.name', description: 'catalog.skill.session_logs.description', author: 'catalog.author.tarnwick', icon: '◩', category: 'productivity', recommended: true },
  { id: 'summarize', tarnwickName: 'summarize', tarnwickSkillKey: 'summarize', name: 'catalog.skill.summarize.name', description: 'catalog.skill.summarize.description', author: 'catalog.author.tarnwick', icon: '◧', category: 'information', recommended: true },
  { id: 'github', tarnwickName: 'github', tarnwickSkillKey: 'github', name: 'catalog.skill.github.name', description: 'catalog.skill.github.description', author: 'catalog.author.tarnwick', icon: '◈', category: 'developer', recommended: true },
  { id: 'weather', tarnwickName: 'weather', tarnwickSkillKey: 'weather', name: 'catalog.skill.weather.name', description: 'catalog.skill.weather.description', author: 'catalog.author.tarnwick', icon: '☁', category: 'information', recommended: true },
  { id: 'node-connect', tarnwickName: 'node-connect', tarnwickSkillKey: 'node-connect', name: 'catalog.skill.node_connect.name', description: 'catalog.skill.node_connect.description', author: 'catalog.author.tarnwick', icon: '⇄', category: 'productivity' },
  { id: 'skill-creator', tarnwickName: 'skill-creator', tarnwickSkillKey: 'skill-creator', name: 'catalog.skill.skill_creator.name', description: 'catalog.skill.skill_creator.description', author: 'catalog.author.tarnwick', icon: '✎', category: 'developer' },
  { id: 'discord', tarnwickName: 'discord', tarnwickSkillKey: 'discord', name: 'catalog.skill.discord.name', description: 'catalog.skill.discord.description', author: 'catalog.author.tarnwick', icon: '◈', category: 'social' },
  { id: '1password', tarnwickName: '1password', tarnwickSkillKey: '1password', name: 'catalog.skill.1password.name', description: 'catalog.skill.1password.description', author: 'catalog.author.tarnwick', icon: '🔑', category: 'productivity' },
  { id: 'apple-notes', tarnwickName: 'apple-notes', tarnwickSkillKey: 'apple-notes', name: 'catalog.skill.apple_notes.name', description: 'catalog.skill.apple_notes.description', author: 'catalog.author.tarnwick', icon: '🗒', category: 'productivity' },
  { id: 'apple-reminders', tarnwickName: 'apple-reminders', tarnwickSkillKey: 'apple-reminders', name: 'catalog.skill.apple_reminders.name', description: 'catalog.skill.apple_reminders.description', author: 'catalog.author.tarnwick', icon: '⏰', category: 'productivity' },
  { id: 'bear-notes', tarnwickName: 'bear-notes', tarnwickSkillKey: 'bear-notes', name: 'catalog.skill.bear_notes.name', description: 'catalog.skill.bear_notes.description', author: 'catalog.author.tarnwick', icon: '🐻', category: 'productivity' },
  { id: 'blogwatcher', tarnwickName: 'blogwatcher', tarnwickSkillKey: 'blogwatcher', name: 'catalog.skill.blogwatcher.name', description: 'catalog.skill.blogwatcher.description', author: 'catalog.author.tarnwick', icon: '📰', category: 'information' },
  { id: 'blucli', tarnwickName: 'blucli', tarnwickSkillKey: 'blucli', name: 'catalog.skill.blucli.name', description: 'catalog.skill.blucli.description', author: 'catalog.author.tarnwick', icon: '🔊', category: 'social' },
  { id: 'camsnap', tarnwickName: 'camsnap', tarnwickSkillKey: 'camsnap', name: 'catalog.skill.camsnap.name', description: 'catalog.skill.camsnap.description', author: 'catalog.author.tarnwick', icon: '📷', category: 'information' },
  { id: 'morvane', tarnwickName: 'morvane', tarnwickSkillKey: 'morvane', name: 'catalog.skill.morvane.name', description: 'catalog.skill.morvane.description', author: 'catalog.author.tarnwick', icon: '🧩', category: 'developer' },
  { id: 'eightctl', tarnwickName: 'eightctl', tarnwickSkillKey: 'eightctl', name: 'catalog.skill.eightctl.name', description: 'catalog.skill.eightctl.description', author: 'catalog.author.tarnwick', icon: '🛏', category: 'productivity' },
  { id: 'gemini', tarnwickName: 'gemini', tarnwickSkillKey: 'gemini', name: 'catalog.skill.gemini.name', description: 'catalog.skill.gemini.description', author: 'catalog.author.tarnwick', icon: '◎', category: 'information' },
  { id: 'gifgrep', tarnwickName: 'gifgrep', tarnwickSkillKey: 'gifgrep', name: 'catalog.skill.gifgrep.name', description: 'catalog.skill.gifgrep.description', author: 'catalog.author.tarnwick', icon: '🎞', category: 'information' },
  { id: 'gog', tarnwickName: 'gog', tarnwickSkillKey: 'gog', name: 'catalog.skill.gog.name', description: 'catalog.skill.gog.description', author: 'catalog.author.tarnwick', icon: '✉', category: 'productivity' },
  { id: 'goplaces', tarnwickName: 'goplaces', tarnwickSkillKey: 'goplaces', name: 'catalog.skill.goplaces.name', description: 'catalog.skill.goplaces.description', author: 'catalog.author.tarnwick', icon: '📍', category: 'information' },
  { id: 'himalaya', tarnwickName: 'himalaya', tarnwickSkillKey: 'himalaya', name: 'catalog.skill.himalaya.name', description: 'catalog.skill.himalaya.description', author: 'catalog.author.tarnwick', icon: '📧', category: 'social' },
  { id: 'imsg', tarnwickName: 'imsg', tarnwickSkillKey: 'imsg', name: 'catalog.skill.imsg.name', description: 'catalog.skill.imsg.description', author: 'catalog.author.tarnwick', icon: '💬', category: 'social' },
  { id: 'mcporter', tarnwickName: 'mcporter', tarnwickSkillKey: 'mcporter', name: 'catalog.skill.mcporter.name', description: 'catalog.skill.mcporter.description', author: 'catalog.author.tarnwick', icon: '⚙', category: 'developer' },
  { id: 'model-usage', tarnwickName: 'model-usage', tarnwickSkillKey: 'model-usage', name: 'catalog.skill.model_usage.name', description: 'catalog.skill.model_usage.description', author: 'catalog.author.tarnwick', icon: '📊', category: 'productivity' },
  { id: 'nano-banana-pro', tarnwickName: 'nano-banana-pro', tarnwickSkillKey: 'nano-banana-pro', name: 'catalog.skill.nano_banana_pro.name', description: 'catalog.skill.nano_banana_pro.description', author: 'catalog.author.tarnwick', icon: '🍌', category: 'information' },
  { id: 'nano-pdf', tarnwickName: 'nano-pdf', tarnwickSkillKey: 'nano-pdf', name: 'catalog.skill.nano_pdf.name', description: 'catalog.skill.nano_pdf.description', author: 'catalog.author.tarnwick', icon: '📄', category: 'productivity' },
  { id: 'obsidian', tarnwickName: 'obsidian', tarnwickSkillKey: 'obsidian', name: 'catalog.skill.obsidian.name', description: 'catalog.skill.obsidian.description', author: 'catalog.author.tarnwick', icon: '◆', category: 'productivity' },
  { id: 'openai-whisper', tarnwickName: 'openai-whisper', tarnwickSkillKey: 'openai-whisper', name: 'catalog.skill.openai_whisper.name', description: 'catalog.skill.openai_whisper.description', author: 'catalog.author.tarnwick', icon: '🎙', category: 'information' },
  { id: 'openhue', tarnwickName: 'openhue', tarnwickSkillKey: 'openhue', name: 'catalog.skill.openhue.name', description: 'catalog.skill.openhue.description', author: 'catalog.author.tarnwick', icon: '💡', category: 'social' },
  { id: 'oracle', tarnwickName: 'oracle', tarnwickSkillKey: 'oracle', name: 'catalog.skill.oracle.name', description: 'catalog.skill.oracle.description', author: 'catalog.author.tarnwick', icon: '🔮', category: 'developer' },
  { id: 'ordercli', tarnwickName: 'ordercli', tarnwickSkillKey: 'ordercli', name: 'catalog.skill.ordercli.name', description: 'catalog.skill.ordercli.description', author: 'catalog.author.tarnwick', icon: '🛒', category: 'social' },
  { id: 'peekaboo', tarnwickName: 'peekaboo', tarnwickSkillKey: 'peekaboo', name: 'catalog.skill.peekaboo.name', description: 'catalog.skill.peekaboo.description', author: 'catalog.author.tarnwick', icon: '👀', category: 'developer' },
  { id: 'sag', tarnwickName: 'sag', tarnwickSkillKey: 'sag', name: 'catalog.skill.sag.name', description: 'catalog.skill.sag.description', author: 'catalog.author.tarnwick', icon: '🗣', category: 'social' },
  { id: 'songsee', tarnwickName: 'songsee', tarnwickSkillKey: 'songsee', name: 'catalog.skill.songsee.name', description: 'catalog.skill.songsee.description', author: 'catalog.author.tarnwick', icon: '🎵', category: 'information' },
  { id: 'sonoscli', tarnwickName: 'sonoscli', tarnwickSkillKey: 'sonoscli', name: 'catalog.skill.sonoscli.name', description: 'catalog.skill.sonoscli.description', author: 'catalog.author.tarnwick', icon: '🔈', category: 'social' },
  { id: 'things-mac', tarnwickName: 'things-mac', tarnwickSkillKey: 'things-mac', name: 'catalog.skill.things_mac.name', description: 'catalog.skill.things_mac.description', author: 'catalog.author.tarnwick', icon: '✔', category: 'productivity' },
  { id: 'video-frames', tarnwickName: 'video-frames', tarnwickSkillKey: 'video-frames', name: 'catalog.skill.video_frames.name', description: 'catalog.skill.video_frames.description', author: 'catalog.author.tarnwick', icon: '🎬', category: 'information' },
  { id: 'wacli', tarnwickName: 'wacli', tarnwickSkillKey: 'wacli', name: 'catalog.skill.wacli.name', description: 'catalog.skill.wacli.description', author: 'catalog.author.tarnwick', icon: '📱', category: 'social' },
  { id: 'xurl', tarnwickName: 'xurl', tarnwickSkillKey: 'xurl', name: 'catalog.skill.xurl.name', description: 'catalog.skill.xurl.description', author: 'catalog.author.tarnwick', icon: '𝕏', category: 'information' },
  { id: 'bluebubbles', tarnwickName: 'bluebubbles', tarnwickSkillKey: 'bluebubbles', name: 'catalog.skill.bluebubbles.name', description: 'catalog.skill.bluebubbles.description', author: 'catalog.author.tarnwick', icon: '◎', category: 'social' },
  { id: 'gh-issues', tarnwickName: 'gh-issues', tarnwickSkillKey: 'gh-issues', name: 'catalog.skill.gh_issues.name', description: 'catalog.skill.gh_issues.description', author: 'catalog.author.tarnwick', icon: '🐞', category: 'developer' },
  { id: 'healthcheck', tarnwickName: 'healthcheck', tarnwickSkillKey: 'healthcheck', name: 'catalog.skill.healthcheck.name', description: 'catalog.skill.healthcheck.description', author: 'catalog.author.tarnwick', icon: '🩺', category: 'developer' },
  { id: 'notion', tarnwickName: 'notion', tarnwickSkillKey: 'notion', name: 'catalog.skill.notion.name', description: 'catalog.skill.notion.description', author: 'catalog.author.tarnwick', icon: '▤', category: 'productivity' },
  { id: 'openai-image-gen', tarnwickName: 'openai-image-gen', tarnwickSkillKey: 'openai-image-gen', name: 'catalog.skill.openai_image_gen.name', description: 'catalog.skill.openai_image_gen.description', author: 'catalog.author.tarnwick', icon: '🖼', category: 'information' },
  { id: 'openai-whisper-api', tarnwickName: 'openai-whisper-api', tarnwickSkillKey: 'openai-whisper-api', name: 'catalog.skill.openai_whisper_api.name', description: 'catalog.skill.openai_whisper_api.description', author: 'catalog.author.tarnwick', icon: '☊', category: 'information' },
  { id: 'sherpa-onnx-tts', tarnwickName: 'sherpa-onnx-tts', tarnwickSkillKey: 'sherpa-onnx-tts', name: 'catalog.skill.sherpa_onnx_tts.name', description: 'catalog.skill.sherpa_onnx_tts.description', author: 'catalog.author.tarnwick', icon: '🔉', category: 'information' },
  { id: 'slack', tarnwickName: 'slack', tarnwickSkillKey: 'slack', name: 'catalog.skill.slack.name', description: 'catalog.skill.slack.description', author: 'catalog.author.tarnwick', icon: '▦', category: 'social' },
  { id: 'spotify-player', tarnwickName: 'spotify-player', tarnwickSkillKey: 'spotify-player', name: 'catalog.skill.spotify_player.name', description: 'catalog.skill.spotify_player.description', author: 'catalog.author.tarnwick', icon: '🎧', category: 'social' },
  { id: 'tmux', tarnwickName: 'tmux', tarnwickSkillKey: 'tmux', name: 'catalog.skill.tmux.name', description: 'catalog.skill.tmux.description', author: 'catalog.author.tarnwick', icon: '▣', category: 'developer' },
  { id: 'trello', tarnwickName: 'trello', tarnwickSkillKey: 'trello', name: 'catalog.skill.trello.name', description: 'catalog.skill.trello.description', author: 'catalog.author.tarnwick', icon: '▥', category: 'productivity' },
  { id: 'voice-call', tarnwickName: 'voice-call', tarnwickSkillKey: 'voice-call', name: 'catalog.skill.voice_call.name', description: 'catalog.skill.voice_call.description', author: 'catalog.author.tarnwick', icon: '📞', category: 'social' },
];

// The catalogue's five categories, then the one for runtime skills outside it.
export const SKILL_CATEGORIES = [
  { id: 'all', label: 'catalog.skill_category.all.label', icon: '◫' },
  { id: 'productivity', label: 'catalog.skill_category.productivity.label', icon: '◔' },
  { id: 'information', label: 'catalog.skill_category.information.label', icon: '●' },
  { id: 'developer', label: 'catalog.skill_category.developer.label', icon: '<>' },
  { id: 'social', label: 'catalog.skill_category.social.label', icon: '◍' },
];
export const RUNTIME_SKILL_CATEGORY = { id: 'morvane', label: 'app.morvane_runtime_skills_category', icon: '◇' };
export const SKILL_CATEGORIES_IN_USE = [...SKILL_CATEGORIES, RUNTIME_SKILL_CATEGORY];

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');

// The form in which the skill-status commands receive a catalogue skill.
export function skillLookupItem(skill) {
  return {
    id: skill.id,
    name: trimmed(skill.tarnwickName) || skill.id,
    skillKey: trimmed(skill.tarnwickSkillKey) || skill.id,
  };
}

export const SKILL_LOOKUP_ITEMS = SKILL_CATALOGUE.map(skillLookupItem);

// A skill the runtime reports that the catalogue lacks, shaped like a
// catalogue skill; its name is shown as it is, never translated.
export function runtimeSkillItem({ id, name, skillKey }) {
  return {
    id,
    name,
    description: skillKey,
    author: '',
    icon: '◇',
    tarnwickName: name,
    tarnwickSkillKey: skillKey,
    category: RUNTIME_SKILL_CATEGORY.id,
    fromRuntime: true,
  };
}
