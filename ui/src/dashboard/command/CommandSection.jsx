import { useEffect, useRef } from 'react';
import { useI18n } from '../../i18n/I18nContext.jsx';
import { defineSection } from '../sections.js';
import { commandPlaceholder, consoleFamily, promptSign, statusText } from './commandRules.js';
import './command.css';

const TEXTS = {
  'en-US': {
    title: 'Command Terminal',
    platform: 'Platform',
    exit: 'Exit',
    duration: 'Duration',
    noOutput: 'no output',
    empty: 'No command history yet. Press Enter or click Run after typing a command.',
    run: 'Run',
    running: 'Running...',
  },
  'zh-CN': {
    title: '命令终端',
    platform: '平台',
    exit: '退出码',
    duration: '耗时',
    noOutput: '无输出',
    empty: '暂无命令记录，输入命令后按 Enter 或点击运行。',
    run: '运行命令',
    running: '运行中...',
  },
};

const shown = (value) => (value === null || value === undefined ? '' : String(value));

function Entry({ entry, sign, texts }) {
  const stdout = shown(entry.stdout);
  const stderr = shown(entry.stderr);
  return (
    <div className="command-terminal-entry">
      <div className="command-terminal-line">
        <span className="command-terminal-sign">{sign}</span> <span className="command-terminal-command">{shown(entry.command)}</span>
      </div>
      <div className="command-terminal-meta">
        <span>
          {texts.platform}: {shown(entry.platform)}
        </span>
        <span>Shell: {shown(entry.shell)}</span>
        <span>
          {texts.exit}: {typeof entry.exitCode === 'number' ? entry.exitCode : 'N/A'}
        </span>
        <span>
          {texts.duration}: {shown(entry.durationMs)}ms
        </span>
      </div>
      {stdout && <pre className="command-terminal-output">{stdout}</pre>}
      {stderr && <pre className="command-terminal-output error">{stderr}</pre>}
      {!stdout && !stderr && <pre className="command-terminal-output muted">[{texts.noOutput}]</pre>}
    </div>
  );
}

// One shell command at a time on the open instance, and the results so far.
export default function CommandSection({ dashboard }) {
  const { language, t } = useI18n();
  const { command } = dashboard;
  const terminal = useRef(null);
  const texts = TEXTS[language] ?? TEXTS['en-US'];
  const family = consoleFamily(dashboard.record, dashboard.localSystemInfo);
  const sign = promptSign(family);
  const running = command?.status.status === 'running';
  const status = command ? statusText(command.status, language) : '';

  // The terminal follows its newest line.
  useEffect(() => {
    if (terminal.current) terminal.current.scrollTop = terminal.current.scrollHeight;
  }, [command?.results, status]);

  if (!command) return null;
  return (
    <div className="command-page">
      <section className="dashboard-panel command-panel">
        <div className="dashboard-panel-head">
          <h3>{texts.title}</h3>
          <button
            type="button"
            className="mini-action-btn command-clear-btn"
            disabled={running && command.results.length === 0}
            onClick={command.clear}
          >
            {t('app.clear')}
          </button>
        </div>
        <div className="command-terminal-window" ref={terminal}>
          {command.results.length === 0 ? (
            <div className="command-terminal-empty">{texts.empty}</div>
          ) : (
            command.results.map((entry) => <Entry key={entry.id} entry={entry} sign={sign} texts={texts} />)
          )}
        </div>
        <form
          className="command-input-bar"
          onSubmit={(event) => {
            event.preventDefault();
            command.run();
          }}
        >
          <span className="command-terminal-sign">{sign}</span>
          <input
            className="command-input"
            value={command.input}
            placeholder={commandPlaceholder(family)}
            autoComplete="off"
            autoCorrect="off"
            autoCapitalize="off"
            spellCheck={false}
            onChange={(event) => command.setInput(event.target.value)}
          />
          {status && (
            <span className={`command-status${command.status.status === 'error' ? ' error' : ''}`} role="status">
              {status}
            </span>
          )}
          <button type="submit" className="dashboard-add-agent-btn" disabled={running || command.input.trim() === ''}>
            {running ? texts.running : texts.run}
          </button>
        </form>
      </section>
    </div>
  );
}

defineSection('command', { Component: CommandSection });
