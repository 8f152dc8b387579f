// The interactive model sign-in: a session in the back end, polled until it
// ends, with its pages opened in the browser and the sign-in checked at the end.
import { withRemote } from '../flows/flowTarget.js';
import { errorText } from '../lib/calls.js';

export const POLL_INTERVAL_MS = 1_500;
export const CHECK_INTERVAL_MS = 2_000;

// The sign-in texts with their fixed Chinese forms.
const TEXTS = {
  askedToOpen: [
    'The browser has been asked to open the authorization page. You can also use the link below.',
    '浏览器已尝试打开授权页面；如果没有自动打开，也可以点击下面的链接。',
  ],
  pasteHere: ['After authorization, paste the redirect URL or auth code here.', '请完成授权后，把回调 URL 或授权码粘贴回这里。'],
  githubDevice: [
    'Open the GitHub device login page in your browser first, then enter the code below.',
    '请先在浏览器打开 GitHub device login 页面，并输入下面的授权码。',
  ],
  finishInBrowser: ['Finish authorization in your browser.', '请在浏览器完成授权。'],
  url: ['URL', '地址'],
  code: ['Code', '授权码'],
  submitted: ['Authorization callback submitted. Waiting for Tarnwick to finish login...', '已提交授权回调，正在等待 Tarnwick 完成登录...'],
  succeeded: ['Authorization succeeded. You can click Add Model now.', '已授权成功，可以直接点击 Add Model。'],
  enterCode: ['Enter this code in the browser first', '请先在浏览器中输入下面的授权码'],
  openBrowser: ['Open Browser', '打开浏览器继续授权'],
  pastePrompt: ['Paste redirect URL or auth code', '粘贴 redirect URL 或授权码'],
  pastePlaceholder: ['Paste the browser redirect URL or auth code', '粘贴浏览器回调 URL，或授权码'],
  submit: ['Submit Callback', '提交回调'],
};

export const signInText = (name, language) => TEXTS[name][language === 'zh-CN' ? 1 : 0];

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');

// What one status answer gives the form: the session's fields, trimmed.
export function sessionFields(answer) {
  return {
    loginUrl: trimmed(answer?.loginUrl),
    verificationUri: trimmed(answer?.verificationUri),
    userCode: trimmed(answer?.userCode),
    awaitingInput: answer?.awaitingInput === true,
    inputPrompt: trimmed(answer?.inputPrompt),
  };
}

// The sign-in message of one status answer.
export function composeMessage(answer, loginMode, language) {
  const fields = sessionFields(answer);
  const own = trimmed(answer?.message);
  let lines;
  if (fields.loginUrl || fields.awaitingInput) {
    lines = [
      fields.loginUrl ? signInText('askedToOpen', language) : '',
      fields.inputPrompt || (fields.awaitingInput ? signInText('pasteHere', language) : ''),
      own,
    ];
  } else if (fields.verificationUri || fields.userCode) {
    lines = [
      signInText(loginMode === 'github-copilot' ? 'githubDevice' : 'finishInBrowser', language),
      fields.verificationUri ? `${signInText('url', language)}: ${fields.verificationUri}` : '',
      fields.userCode ? `${signInText('code', language)}: ${fields.userCode}` : '',
      own,
    ];
  } else {
    lines = [own];
  }
  return lines.filter((line) => line !== '').join('\n');
}

// eslint-disable-next-line no-control-regex
const COLOUR = /\u001b\[[0-9;?]*[ -/]*[@-~]/g;
const HIDDEN_PREFIXES = ['http://', 'https://', 'url:', '地址:', 'code:', '授权码:'];

// The lines the sign-in panel shows of a message: no colour codes, no empty
// lines, and no addresses or codes (the panel shows those its own way).
export function panelLines(message) {
  return String(message ?? '')
    .replace(COLOUR, '')
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '' && !HIDDEN_PREFIXES.some((prefix) => line.toLowerCase().startsWith(prefix)));
}

const CLI_MISSING = 'app.tarnwick_cli_is_not_available_please_install_it_first';
const NOT_COMPLETED = 'app.oauth_not_completed_yet_please_finish_authorization_and_try_again';

// Runs one sign-in session to its end. `io` brings the outside world:
//   invoke(cmd, args), sleep(ms), openUrl(url), t(key), language(),
//   update(patch) for the form's sign-in state, current() false once another
//   session replaced this one (its results are then dropped).
// Answers { success, message } (already applied through update()).
export async function runSignIn({ spec, port, target }, io) {
  const fail = (message) => ({ success: false, message: message || io.t(CLI_MISSING) });
  const check = async () => {
    const answer = await io.invoke('check_model_auth_status', {
      request: withRemote({ providerId: spec.providerId, expectedAuthMode: spec.expectedAuthMode }, target),
    });
    return answer?.verified === true;
  };
  let sessionId = '';
  let outcome;
  try {
    const start = { providerId: spec.providerId };
    if (spec.methodId) start.methodId = spec.methodId;
    start.loginMode = spec.loginMode;
    if (port !== null && port !== undefined) start.remoteTunnelPort = port;
    const started = await io.invoke('start_model_auth_login_session', { request: withRemote(start, target) });
    sessionId = trimmed(started?.sessionId);
    if (!sessionId) throw new Error('failed to start model auth login session');
    io.update({ sessionId });
    const polls = port !== null && port !== undefined ? 180 : 120;
    const checks = port !== null && port !== undefined ? 120 : 45;
    const opened = new Set();
    for (let index = 0; index < polls && !outcome; index += 1) {
      if (index > 0) await io.sleep(POLL_INTERVAL_MS);
      if (!io.current()) return null;
      const answer = await io.invoke('get_model_auth_login_session_status', { request: { sessionId } });
      if (!io.current()) return null;
      const fields = sessionFields(answer);
      io.update({ ...fields, message: composeMessage(answer, spec.loginMode, io.language()) });
      for (const page of [fields.verificationUri, fields.loginUrl]) {
        if (page && !opened.has(page)) {
          opened.add(page);
          io.openUrl(page);
        }
      }
      const waiting = fields.userCode || fields.verificationUri || trimmed(answer?.status) === 'waiting';
      if (spec.expectedAuthMode === 'token' && waiting && (await check())) {
        outcome = { success: true, fromCheck: true };
      } else if (answer?.finished === true) {
        if (answer.success !== true) outcome = fail(trimmed(answer.message));
        else {
          outcome = fail(io.t(NOT_COMPLETED));
          for (let attempt = 0; attempt < checks; attempt += 1) {
            if (attempt > 0) await io.sleep(CHECK_INTERVAL_MS);
            if (!io.current()) return null;
            if (await check()) {
              outcome = { success: true };
              break;
            }
          }
        }
      }
    }
    if (!outcome) outcome = fail(io.t(NOT_COMPLETED));
  } catch (failure) {
    outcome = fail(trimmed(errorText(failure)));
  }
  if (!io.current()) return null;
  if (outcome.success) {
    io.update({ status: 'success', message: io.t('app.oauth_login_verified'), awaitingInput: false, inputPrompt: '' });
    if (outcome.fromCheck) {
      io.invoke('complete_model_auth_login_session', {
        request: { sessionId, success: true, message: 'Model auth login verified by Tarnwick Studio.' },
      }).catch(() => {});
    }
    return { success: true };
  }
  io.update({ status: 'error', message: outcome.message });
  return { success: false, message: outcome.message };
}
