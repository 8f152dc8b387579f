// The grid of skill cards, shared by the dashboard's Skills section and the
// wizard's skills step: the flow's skills for its category and search, each
// with its tags, description, message and Install / Remove button.
import { useMemo } from 'react';
import { useI18n } from '../i18n/I18nContext.jsx';
import { filterSkills, gridSkills, shownName } from './skillRules.js';
import { messageText } from './useSkillFlow.js';

function SkillCard({ skill, flow }) {
  const { t } = useI18n();
  const { state } = flow;
  const installed = state.installedIds.includes(skill.id);
  const busy = state.busyId === skill.id;
  const status = state.statusById[skill.id];
  const message = messageText(state.messageById[skill.id], t);
  const label = busy ? (installed ? t('app.removing') : t('app.installing')) : installed ? t('app.remove') : t('app.install');
  return (
    <article className={`skill-card${skill.fromRuntime ? ' runtime-skill' : ''}`} data-skill-id={skill.id}>
      <div className="skill-card-head">
        <span className="skill-icon" aria-hidden="true">
          {skill.icon}
        </span>
        <h4 className="skill-name">{shownName(skill, t)}</h4>
      </div>
      <div className="skill-tags">
        {skill.recommended && <span className="skill-tag recommended">{t('app.recommended')}</span>}
        {installed && <span className="skill-tag installed">{t('app.installed')}</span>}
      </div>
      <p className="skill-description">
        {skill.fromRuntime ? `${t('app.morvane_runtime_skill_slug')}: ${skill.tarnwickSkillKey}` : t(skill.description)}
      </p>
      <div className="skill-foot">
        <span className={`skill-foot-message${status === 'error' ? ' error' : ''}`}>{message}</span>
        <button
          type="button"
          className={`${installed ? 'skill-remove-btn' : 'skill-install-btn'}${busy ? ' is-loading' : ''}`}
          disabled={busy}
          onClick={() => flow.toggle(skill.id)}
        >
          {label}
        </button>
      </div>
    </article>
  );
}

export default function SkillGrid({ flow }) {
  const { language, t } = useI18n();
  const { category, search, runtimeSkills } = flow.state;
  const skills = useMemo(
    () => filterSkills(gridSkills(runtimeSkills), { category, search }, t, language),
    [category, search, runtimeSkills, t, language],
  );
  return (
    <div className="skill-grid">
      {skills.map((skill) => (
        <SkillCard key={skill.id} skill={skill} flow={flow} />
      ))}
    </div>
  );
}
