// The sign-in panel of an option with an interactive sign-in: the session's
// message lines, its code, the way back to the browser and, when the sign-in
// waits for it, the pasted callback.
import { openUrl } from '../backend.js';
import { useI18n } from '../i18n/I18nContext.jsx';
import { panelLines, signInText } from './signIn.js';

export default function SignInPanel({ signIn, onInput, onSubmit }) {
  const { language } = useI18n();
  const text = (name) => signInText(name, language);
  const lines = signIn.status === 'success' ? [text('succeeded')] : panelLines(signIn.message);
  const running = signIn.status === 'running';
  const page = signIn.verificationUri || signIn.loginUrl;
  if (lines.length === 0 && !signIn.awaitingInput && !signIn.loginUrl && !signIn.userCode) return null;
  return (
    <div className={`model-sign-in-panel ${signIn.status}`}>
      {lines.map((line, index) => (
        <div key={index} className="model-sign-in-line">
          {line}
        </div>
      ))}
      {signIn.userCode && (
        <div className="model-sign-in-code-block">
          <span className="model-sign-in-code-label">{text('enterCode')}</span>
          <span className="model-sign-in-code mono">{signIn.userCode}</span>
        </div>
      )}
      {running && page && (
        <button type="button" className="model-sign-in-open" onClick={() => openUrl(page).catch(() => {})}>
          {text('openBrowser')}
        </button>
      )}
      {signIn.awaitingInput && (
        <div className="model-sign-in-input">
          <span className="model-sign-in-prompt">{signIn.inputPrompt || text('pastePrompt')}</span>
          <input
            type="text"
            value={signIn.input}
            placeholder={text('pastePlaceholder')}
            onChange={(event) => onInput(event.target.value)}
          />
          <button type="button" className="model-sign-in-submit" onClick={onSubmit}>
            {text('submit')}
          </button>
        </div>
      )}
    </div>
  );
}
