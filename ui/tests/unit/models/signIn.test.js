import { describe, expect, it } from 'vitest';
import { composeMessage, panelLines, runSignIn } from '../../../src/models/signIn.js';

describe('the sign-in message', () => {
  const answer = (over) => ({ loginUrl: null, verificationUri: null, userCode: null, awaitingInput: false, inputPrompt: null, message: '', ...over });
  it.each([
    [answer({ loginUrl: ' https://auth.example/a ', message: 'Waiting for callback' }), 'provider', 'en-US',
      'The browser has been asked to open the authorization page. You can also use the link below.\nWaiting for callback'],
    [answer({ awaitingInput: true }), 'provider', 'en-US', 'After authorization, paste the redirect URL or auth code here.'],
    [answer({ awaitingInput: true, inputPrompt: ' Paste the code: ', loginUrl: 'https://a' }), 'provider', 'zh-CN',
      '浏览器已尝试打开授权页面；如果没有自动打开，也可以点击下面的链接。\nPaste the code:'],
    [answer({ verificationUri: 'https://github.com/login/device', userCode: 'AB-12' }), 'github-copilot', 'en-US',
      'Open the GitHub device login page in your browser first, then enter the code below.\nURL: https://github.com/login/device\nCode: AB-12'],
    [answer({ userCode: 'AB-12', message: 'poll' }), 'provider', 'zh-CN', '请在浏览器完成授权。\n授权码: AB-12\npoll'],
    [answer({ message: '  starting  ' }), 'provider', 'en-US', 'starting'],
    [answer({}), 'provider', 'en-US', ''],
  ])('%j (%s, %s)', (value, loginMode, language, message) => {
    expect(composeMessage(value, loginMode, language)).toBe(message);
  });

  it('keeps the panel free of addresses, codes, colours and empty lines', () => {
    const message = [
      '\u001b[32mFinish authorization in your browser.\u001b[0m',
      '',
      'URL: https://chat.example/device',
      'code: WXYZ',
      '地址: https://x',
      '授权码: 1',
      'HTTPS://AUTH.EXAMPLE',
      '  Still waiting  ',
    ].join('\r\n');
    expect(panelLines(message)).toEqual(['Finish authorization in your browser.', 'Still waiting']);
    expect(panelLines(null)).toEqual([]);
  });
});

// A session in a fake back end: status answers in turn (the last repeats),
// check answers in turn; sleeps only count.
function fakeIo({ statuses, checks = [{ verified: true }], start = { sessionId: 's1' } }) {
  const calls = [];
  const opened = [];
  const patches = [];
  let slept = 0;
  const next = (list, index) => list[Math.min(index, list.length - 1)];
  const io = {
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'start_model_auth_login_session') return start;
      if (cmd === 'get_model_auth_login_session_status') return next(statuses, calls.filter(([c]) => c === cmd).length - 1);
      if (cmd === 'check_model_auth_status') {
        const answer = next(checks, calls.filter(([c]) => c === cmd).length - 1);
        if (answer instanceof Error) throw answer;
        return answer;
      }
      return null;
    },
    sleep: async (ms) => {
      slept += ms;
    },
    openUrl: (url) => opened.push(url),
    t: (key) => key,
    language: () => 'en-US',
    current: () => true,
    update: (patch) => patches.push(patch),
  };
  return { io, calls, opened, patches, slept: () => slept, count: (cmd) => calls.filter(([c]) => c === cmd).length };
}

const status = (over) => ({ status: 'running', message: '', loginUrl: null, verificationUri: null, userCode: null, awaitingInput: false, inputPrompt: null, success: false, finished: false, ...over });
const OAUTH = { providerId: 'openai-codex', loginMode: 'provider', expectedAuthMode: 'oauth' };
const REMOTE = { local: false, remote: { host: 'vps.example', port: 22 } };

describe('a sign-in session', () => {
  it('relays a remote browser sign-in through port 1455 and polls it 180 times', async () => {
    const fake = fakeIo({ statuses: [status({ loginUrl: 'https://auth.example/a' })] });
    const result = await runSignIn({ spec: OAUTH, port: 1455, target: REMOTE }, fake.io);
    expect(fake.calls[0]).toEqual(['start_model_auth_login_session', { request: { providerId: 'openai-codex', loginMode: 'provider', remoteTunnelPort: 1455, remote: REMOTE.remote } }]);
    expect(fake.count('get_model_auth_login_session_status')).toBe(180);
    expect(fake.slept()).toBe(179 * 1_500);
    expect(fake.opened).toEqual(['https://auth.example/a']);
    expect(result).toEqual({ success: false, message: 'app.oauth_not_completed_yet_please_finish_authorization_and_try_again' });
    expect(fake.patches.at(-1)).toEqual({ status: 'error', message: 'app.oauth_not_completed_yet_please_finish_authorization_and_try_again' });
  });

  it('polls a device sign-in 120 times without a port and opens each page once', async () => {
    const fake = fakeIo({
      statuses: [status({ verificationUri: 'https://v.example', userCode: 'C' }), status({ verificationUri: 'https://v.example', loginUrl: 'https://l.example', userCode: 'C' })],
    });
    await runSignIn({ spec: { providerId: 'qwen-portal', methodId: 'device', loginMode: 'provider', expectedAuthMode: 'oauth' }, port: null, target: { local: true, remote: null } }, fake.io);
    expect(fake.calls[0][1]).toEqual({ request: { providerId: 'qwen-portal', methodId: 'device', loginMode: 'provider' } });
    expect(fake.count('get_model_auth_login_session_status')).toBe(120);
    expect(fake.opened).toEqual(['https://v.example', 'https://l.example']);
  });

  it('ends a token sign-in as soon as the check verifies, and completes the session', async () => {
    const fake = fakeIo({
      statuses: [status({ status: 'waiting' })],
      checks: [{ verified: false }, { verified: true }],
    });
    const result = await runSignIn({ spec: { providerId: 'github-copilot', loginMode: 'github-copilot', expectedAuthMode: 'token' }, port: null, target: REMOTE }, fake.io);
    expect(result).toEqual({ success: true });
    expect(fake.count('get_model_auth_login_session_status')).toBe(2);
    expect(fake.calls.filter(([c]) => c === 'check_model_auth_status')[0][1]).toEqual({
      request: { providerId: 'github-copilot', expectedAuthMode: 'token', remote: REMOTE.remote },
    });
    expect(fake.calls.at(-1)).toEqual([
      'complete_model_auth_login_session',
      { request: { sessionId: 's1', success: true, message: 'Model auth login verified by Tarnwick Studio.' } },
    ]);
    expect(fake.patches.at(-1)).toEqual({ status: 'success', message: 'app.oauth_login_verified', awaitingInput: false, inputPrompt: '' });
  });

  it.each([
    ['a finished failure', { statuses: [status({ finished: true, message: 'denied by user' })] }, 'denied by user', 0],
    ['a finished failure without a message', { statuses: [status({ finished: true })] }, 'app.tarnwick_cli_is_not_available_please_install_it_first', 0],
    ['no session id', { statuses: [], start: { sessionId: '  ' } }, 'failed to start model auth login session', 0],
    ['a check that never verifies', { statuses: [status({ finished: true, success: true })], checks: [{ verified: false }] }, 'app.oauth_not_completed_yet_please_finish_authorization_and_try_again', 45],
    ['a failing check', { statuses: [status({ finished: true, success: true })], checks: [new Error('tarnwick not found')] }, 'tarnwick not found', 1],
  ])('fails on %s', async (_, setup, message, checkCount) => {
    const fake = fakeIo(setup);
    const result = await runSignIn({ spec: OAUTH, port: null, target: { local: true, remote: null } }, fake.io);
    expect(result).toEqual({ success: false, message });
    expect(fake.count('check_model_auth_status')).toBe(checkCount);
    expect(fake.count('complete_model_auth_login_session')).toBe(0);
  });

  it('checks a finished browser sign-in until it verifies', async () => {
    const fake = fakeIo({ statuses: [status({ finished: true, success: true })], checks: [{ verified: false }, { verified: false }, { verified: true }] });
    expect(await runSignIn({ spec: OAUTH, port: null, target: { local: true, remote: null } }, fake.io)).toEqual({ success: true });
    expect(fake.count('check_model_auth_status')).toBe(3);
    expect(fake.slept()).toBe(2 * 2_000);
    expect(fake.count('complete_model_auth_login_session')).toBe(0);
  });
});
