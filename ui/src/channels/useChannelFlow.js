// The channel card's state and actions: the settings of each channel, saving
// them (with or without preparing the runtime first), the WhatsApp QR binding,
// the terminal sign-in and the Weixin sign-in. The dashboard's Channel section
// and the wizard's channel step each hold one.
//
// The host passes `target()` (flows/flowTarget.js), `platform` ("macos",
// "linux", ...), `scope()` (the Weixin instance scope), `eventHandlers` (the
// root's event routing), `onRecord(change)` for its record's `channel`, and
// `onSaved(channelId, settings, answer)`.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import QRCode from 'qrcode';
import { invoke } from '../backend.js';
import { CHANNELS, channelById } from '../catalog/channels.js';
import { missingRequiredFields } from '../catalog/rules.js';
import { withRemote } from '../flows/flowTarget.js';
import { errorText, paintYield } from '../lib/calls.js';
// The plugin script's log is cleaned as the install log is.
import { cleanLogLine } from '../wizard/installRun.js';
import {
  WEIXIN_ID,
  WEIXIN_SCRIPT_ID,
  channelInstallSpec,
  channelPlugin,
  cleanGatewayError,
  defaultChannelSettings,
  hasSuccessPhrase,
  isQrTimeout,
  settingsMap,
  settingsToSend,
  weixinLoginLink,
  weixinPhrase,
} from './rules.js';

export const QR_IDLE = Object.freeze({ status: 'idle', message: '', image: '', sessionKey: '', channel: null });
export const CHANNEL_SIGN_IN_IDLE = Object.freeze({
  status: 'idle',
  message: '',
  channel: null,
  loginUrl: '',
  qrImage: '',
  log: '',
  saved: false,
  waitingPlugin: false,
});
const SAVE_IDLE = Object.freeze({ status: 'idle', message: '' });
export const WEIXIN_POLLS = 600;
export const WEIXIN_POLL_MS = 1_000;
const LOG_LINES = 80;
const SCAN_NOT_CONFIRMED =
  'QR generated successfully. WhatsApp has not confirmed the scan yet. Keep the QR open and click Check Binding again after scanning Linked Devices on your phone.';

const allPending = () => Object.fromEntries(CHANNELS.map((entry) => [entry.id, 'pending']));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const joined = (sentence, detail) => `${sentence} ${detail ?? ''}`.trim();
const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');
const weixinLog = (...parts) => console.info('[weixin-ui]', ...parts);

// The record's `channel` with one channel's status (and tested flags) set.
// `tested` sets the record's flag, `testedHere` the channel's entry of `testedByProvider`.
export const channelStatusChange = (channelId, status, { tested, testedHere } = {}) => (channel) => {
  const next = { ...(channel ?? {}), providerStatus: { ...(channel?.providerStatus ?? {}), [channelId]: status } };
  if (tested !== undefined) next.tested = tested;
  if (testedHere !== undefined) next.testedByProvider = { ...(channel?.testedByProvider ?? {}), [channelId]: testedHere };
  return next;
};

export function useChannelFlow({ target, platform, scope, eventHandlers, t, onRecord, onSaved }) {
  const [channelId, setChannelId] = useState(CHANNELS[0].id);
  const [settings, setSettings] = useState(defaultChannelSettings);
  const [status, setStatus] = useState(allPending);
  const [save, setSave] = useState(SAVE_IDLE);
  const [qr, setQr] = useState(QR_IDLE);
  const [signIn, setSignIn] = useState(CHANNEL_SIGN_IN_IDLE);

  const live = useRef({});
  live.current = { channelId, settings, qr, t, target, scope, onRecord, onSaved };
  const attempt = useRef({ counter: 0, sessionId: '', listening: false, scriptStarted: false, fresh: false, successSeen: false, log: [] });

  const entry = channelById(channelId);
  const tr = (key) => live.current.t(key);
  const pluginMessage = (id) =>
    id === WEIXIN_ID
      ? tr('app.weixin_channel_plugin_install_progress_hint')
      : tr('app.preparing_provider_dependencies');

  // The runtime, then the channel's plugin (telling `show` its message first).
  const prepareChannel = async (current, flowTarget, show) => {
    await paintYield();
    await invoke('prepare_tarnwick_runtime', { request: withRemote({ ensureGateway: false }, flowTarget) });
    const plugin = channelPlugin(current);
    if (!plugin) return;
    show(pluginMessage(current.id));
    await paintYield();
    await invoke('prepare_tarnwick_provider', { request: withRemote(pluginRequest(current, plugin), flowTarget) });
  };

  const markStatus = useCallback((id, value, recordChange) => {
    setStatus((previous) => ({ ...previous, [id]: value }));
    if (recordChange) live.current.onRecord?.(recordChange);
  }, []);

  const clearStates = useCallback(() => {
    attempt.current.counter += 1;
    attempt.current.sessionId = '';
    attempt.current.listening = false;
    setQr(QR_IDLE);
    setSignIn(CHANNEL_SIGN_IN_IDLE);
  }, []);

  const choose = useCallback(
    (id) => {
      setChannelId(channelById(id).id);
      setSave(SAVE_IDLE);
      clearStates();
    },
    [clearStates],
  );

  const setField = useCallback((key, value) => {
    const id = live.current.channelId;
    setSettings((previous) => ({ ...previous, [id]: { ...(previous[id] ?? {}), [key]: value } }));
    setSave(SAVE_IDLE);
  }, []);

  // The card as a record holds it (another instance opened).
  const loadFromRecord = useCallback((record) => {
    const channel = record?.channel ?? {};
    const current = CHANNELS.some((candidate) => candidate.id === channel.provider) ? channel.provider : CHANNELS[0].id;
    const next = defaultChannelSettings();
    for (const [id, values] of Object.entries(channel.settingsByProvider ?? {})) if (next[id]) Object.assign(next[id], values);
    if (next[current]) Object.assign(next[current], channel.settings ?? {});
    setChannelId(current);
    setSettings(next);
    setStatus({ ...allPending(), ...(channel.providerStatus ?? {}) });
    setSave(SAVE_IDLE);
    attempt.current.counter += 1;
    attempt.current.sessionId = '';
    setQr(QR_IDLE);
    setSignIn(CHANNEL_SIGN_IN_IDLE);
  }, []);

  const overlayStatuses = useCallback((statuses) => setStatus((previous) => ({ ...previous, ...statuses })), []);

  // Saves a channel whose sign-in succeeded. `weixinAttempt`: the attempt that
  // asked; a newer one makes the result count as failed.
  const saveWithoutPreparation = useCallback(async (id, weixinAttempt) => {
    const sent = settingsToSend(channelById(id), live.current.settings[id]);
    setSave({ status: 'saving', message: tr('app.saving') });
    const failed = (text) => {
      const message = joined(tr('app.failed_to_apply_channel_settings'), text);
      setSave({ status: 'error', message });
      markStatus(id, 'error', channelStatusChange(id, 'error', { tested: false, testedHere: false }));
      if (weixinAttempt !== undefined) setSignIn((previous) => ({ ...previous, status: 'error', message: tr('app.failed_to_apply_channel_settings') }));
      return false;
    };
    let answer;
    try {
      const flowTarget = await live.current.target();
      answer = await invoke('save_tarnwick_channel_config', { request: withRemote({ providerId: id, settings: sent }, flowTarget) });
    } catch (failure) {
      return failed(errorText(failure));
    }
    if (weixinAttempt !== undefined && attempt.current.counter !== weixinAttempt) return failed('');
    const savedText = joined(tr('app.saved_to_tarnwick_config'), answer?.configPath);
    setSave({ status: 'success', message: savedText });
    setStatus((previous) => ({ ...previous, [id]: 'success' }));
    if (weixinAttempt !== undefined) {
      setSignIn((previous) => ({ ...previous, saved: true, status: 'success', message: `${tr('app.configuration_saved')} · ${savedText}` }));
    }
    live.current.onSaved?.(id, settingsMap(sent), answer);
    return true;
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // "Add Channel": prepare the runtime and the plugin, then save. True on success.
  const saveWithPreparation = useCallback(async () => {
    const id = live.current.channelId;
    const current = channelById(id);
    const values = live.current.settings[id] ?? {};
    const missing = missingRequiredFields(current, values);
    const fail = (message) => {
      setSave({ status: 'error', message });
      markStatus(id, 'error', channelStatusChange(id, 'error', { tested: false }));
      return false;
    };
    if (missing.length > 0) {
      setSave({ status: 'error', message: joined(tr('app.missing_required_field'), tr(missing[0].label)) });
      markStatus(id, 'error', channelStatusChange(id, 'error'));
      return false;
    }
    const sent = settingsToSend(current, values);
    const flowTarget = await live.current.target();
    setSave({ status: 'saving', message: tr('app.preparing_tarnwick_runtime') });
    await paintYield();
    try {
      await invoke('prepare_tarnwick_runtime', { request: withRemote({ ensureGateway: false }, flowTarget) });
    } catch (failure) {
      return fail(joined(tr('app.failed_to_prepare_tarnwick_runtime'), errorText(failure)));
    }
    const plugin = channelPlugin(current);
    if (plugin) {
      setSave({ status: 'saving', message: pluginMessage(id) });
      await paintYield();
      try {
        await invoke('prepare_tarnwick_provider', { request: withRemote(pluginRequest(current, plugin), flowTarget) });
      } catch (failure) {
        return fail(joined(tr('app.failed_to_prepare_provider_dependencies'), errorText(failure)));
      }
    }
    setSave({ status: 'saving', message: tr('app.saving') });
    await paintYield();
    let answer;
    try {
      answer = await invoke('save_tarnwick_channel_config', { request: withRemote({ providerId: id, settings: sent }, flowTarget) });
    } catch (failure) {
      return fail(joined(tr('app.failed_to_apply_channel_settings'), errorText(failure)));
    }
    setSave({ status: 'success', message: joined(tr('app.saved_to_tarnwick_config'), answer?.configPath) });
    setStatus((previous) => ({ ...previous, [id]: 'success' }));
    live.current.onSaved?.(id, settingsMap(sent), answer);
    return true;
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // ---- WhatsApp QR binding ----
  const checkBinding = useCallback(async (key) => {
    const id = live.current.channelId;
    const sessionKey = key || live.current.qr.sessionKey || '';
    setQr((previous) => ({ ...previous, channel: id, status: 'waiting', message: previous.message || tr('app.waiting_for_qr_scan') }));
    const request = { providerId: id };
    if (sessionKey) request.sessionKey = sessionKey;
    request.timeoutMs = 120_000;
    try {
      const flowTarget = await live.current.target();
      const answer = await invoke('wait_tarnwick_channel_qr_login', { request: withRemote(request, flowTarget) });
      if (answer?.connected === true) {
        setQr((previous) => ({ ...previous, status: 'success', message: trimmed(answer.message), image: '', sessionKey: '' }));
        await saveWithoutPreparation(id);
      } else {
        setQr((previous) => ({ ...previous, status: 'idle', message: trimmed(answer?.message) || tr('app.waiting_for_qr_scan') }));
      }
    } catch (failure) {
      const text = cleanGatewayError(errorText(failure));
      if (isQrTimeout(text)) setQr((previous) => ({ ...previous, status: 'idle', message: SCAN_NOT_CONFIRMED }));
      else setQr((previous) => ({ ...previous, status: 'error', message: text, sessionKey: '' }));
    }
  }, [saveWithoutPreparation]); // eslint-disable-line react-hooks/exhaustive-deps

  const generateQr = useCallback(async () => {
    const id = live.current.channelId;
    const current = channelById(id);
    setQr({ ...QR_IDLE, channel: id, status: 'starting', message: tr('app.preparing_tarnwick_runtime') });
    let answer;
    try {
      const flowTarget = await live.current.target();
      await prepareChannel(current, flowTarget, (message) => setQr((previous) => ({ ...previous, message })));
      answer = await invoke('start_tarnwick_channel_qr_login', {
        request: withRemote({ providerId: id, force: false, timeoutMs: 35_000 }, flowTarget),
      });
    } catch (failure) {
      setQr({ ...QR_IDLE, channel: id, status: 'error', message: cleanGatewayError(errorText(failure)) });
      return;
    }
    const url = trimmed(answer?.qrDataUrl);
    // Only an image made here is shown: nothing else is loaded into the page.
    const image = url.startsWith('data:image/') ? url : '';
    const sessionKey = trimmed(answer?.sessionKey);
    setQr({ channel: id, status: url ? 'waiting' : 'success', message: trimmed(answer?.message), image, sessionKey });
    if (image) await checkBinding(sessionKey);
  }, [checkBinding]); // eslint-disable-line react-hooks/exhaustive-deps

  const logout = useCallback(async () => {
    const id = live.current.channelId;
    setQr((previous) => ({ ...previous, channel: id, status: 'starting', message: tr('app.clearing_channel_session') }));
    try {
      const flowTarget = await live.current.target();
      await paintYield();
      const answer = await invoke('logout_tarnwick_channel', { request: withRemote({ providerId: id }, flowTarget) });
      const cleared = answer?.cleared === true;
      setQr({ channel: id, status: cleared ? 'success' : 'idle', message: trimmed(answer?.message), image: '', sessionKey: '' });
      if (cleared) {
        markStatus(id, 'pending', channelStatusChange(id, 'pending', { testedHere: false }));
      }
    } catch (failure) {
      setQr((previous) => ({ ...previous, status: 'error', message: errorText(failure) }));
    }
  }, [markStatus]); // eslint-disable-line react-hooks/exhaustive-deps

  // ---- Terminal sign-in ----
  const terminalSignIn = useCallback(async () => {
    const id = live.current.channelId;
    const current = channelById(id);
    setSignIn({ ...CHANNEL_SIGN_IN_IDLE, channel: id, status: 'starting', message: tr('app.preparing_tarnwick_runtime') });
    try {
      const flowTarget = await live.current.target();
      await prepareChannel(current, flowTarget, (message) => setSignIn((previous) => ({ ...previous, message })));
      const answer = await invoke('run_tarnwick_channel_login', { request: withRemote({ providerId: id }, flowTarget) });
      const ok = answer?.success === true;
      setSignIn((previous) => ({ ...previous, status: ok ? 'success' : 'error', message: trimmed(answer?.message) }));
      if (!ok) markStatus(id, 'error');
    } catch (failure) {
      setSignIn((previous) => ({ ...previous, status: 'error', message: errorText(failure) }));
      markStatus(id, 'error');
    }
  }, [markStatus]); // eslint-disable-line react-hooks/exhaustive-deps

  // ---- Weixin sign-in ----
  const setLog = (lines) => {
    attempt.current.log = lines;
    setSignIn((previous) => ({ ...previous, log: lines.join('\n') }));
  };

  // One "channel-plugin:log" line of the Weixin plugin's install script.
  const pluginLog = useCallback((payload) => {
    const state = attempt.current;
    if (live.current.channelId !== WEIXIN_ID || payload?.scriptId !== WEIXIN_SCRIPT_ID) return;
    const line = cleanLogLine(payload.line);
    if (!line || !state.listening) return;
    if (payload.stream === 'system' && line.includes('Starting install_weixin_channel')) {
      state.scriptStarted = true;
      state.log = [];
    } else if (!state.scriptStarted) return;
    setLog([...state.log, line].slice(-LOG_LINES));
    state.fresh = true;
    const patch = {};
    const link = weixinLoginLink(line);
    if (link) Object.assign(patch, { loginUrl: link, waitingPlugin: false, message: weixinPhrase(line) });
    if (hasSuccessPhrase(line)) {
      state.successSeen = true;
      state.listening = false;
      Object.assign(patch, { waitingPlugin: false, message: weixinPhrase(line) });
    }
    if (payload.stream === 'stderr' || payload.stream === 'reader') patch.message = weixinPhrase(line);
    if (Object.keys(patch).length > 0) setSignIn((previous) => ({ ...previous, ...patch }));
  }, []);

  const pollWeixin = async (mine, sessionId, instanceScope) => {
    const state = attempt.current;
    for (let index = 0; index < WEIXIN_POLLS; index += 1) {
      if (index > 0) await sleep(WEIXIN_POLL_MS);
      if (state.counter !== mine || (index > 0 && state.sessionId !== sessionId)) return;
      let answer;
      try {
        weixinLog('get_weixin_inline_login_status', index + 1);
        answer = await invoke('get_weixin_inline_login_status', { request: { sessionId, instanceScope } });
      } catch (failure) {
        if (state.counter !== mine) return;
        setSignIn((previous) => ({ ...previous, status: 'error', message: errorText(failure) }));
        markStatus(WEIXIN_ID, 'error');
        return;
      }
      if (state.counter !== mine) return;
      const logs = typeof answer?.logs === 'string' ? answer.logs : '';
      const loginUrl = trimmed(answer?.loginUrl);
      if (logs.trim() || loginUrl) state.fresh = true;
      setSignIn((previous) => ({ ...previous, log: logs, loginUrl, message: weixinPhrase(answer?.message) }));
      if (answer?.finished === true) {
        if (answer.success === true && (state.fresh || state.successSeen)) {
          setSignIn((previous) => ({ ...previous, status: 'success' }));
          await saveWithoutPreparation(WEIXIN_ID, mine);
        } else if (answer.success === true) {
          setSignIn((previous) => ({
            ...previous,
            status: 'error',
            message: tr('app.weixin_inline_login_no_fresh_output'),
          }));
          markStatus(WEIXIN_ID, 'pending');
        } else {
          setSignIn((previous) => ({ ...previous, status: 'error' }));
          markStatus(WEIXIN_ID, 'error');
        }
        return;
      }
      setSignIn((previous) => ({ ...previous, status: 'starting' }));
    }
    if (state.counter !== mine) return;
    setSignIn((previous) => ({ ...previous, status: 'error', message: tr('app.weixin_inline_login_timeout') }));
  };

  const weixinSignIn = useCallback(async () => {
    const state = attempt.current;
    state.counter += 1;
    const mine = state.counter;
    Object.assign(state, { sessionId: '', listening: true, scriptStarted: false, fresh: false, successSeen: false, log: [] });
    if (eventHandlers) eventHandlers.current['channel-plugin:log'] = (payload) => pluginLog(payload);
    setQr(QR_IDLE);
    setSignIn({ ...CHANNEL_SIGN_IN_IDLE, channel: WEIXIN_ID, status: 'starting', message: tr('app.preparing_tarnwick_runtime') });
    const current = channelById(WEIXIN_ID);
    try {
      const flowTarget = await live.current.target();
      setSignIn((previous) => ({ ...previous, message: tr('app.clearing_channel_session') }));
      await paintYield();
      weixinLog('logout_tarnwick_channel');
      await invoke('logout_tarnwick_channel', { request: withRemote({ providerId: WEIXIN_ID }, flowTarget) }).catch(() => {});
      if (state.counter !== mine) return;
      setSignIn((previous) => ({ ...previous, message: tr('app.preparing_tarnwick_runtime') }));
      await paintYield();
      weixinLog('prepare_tarnwick_runtime');
      await invoke('prepare_tarnwick_runtime', { request: withRemote({ ensureGateway: false }, flowTarget) });
      if (state.counter !== mine) return;
      setSignIn((previous) => ({ ...previous, waitingPlugin: true, message: pluginMessage(WEIXIN_ID) }));
      await paintYield();
      weixinLog('prepare_tarnwick_provider');
      await invoke('prepare_tarnwick_provider', { request: withRemote(pluginRequest(current, channelPlugin(current)), flowTarget) });
      if (state.counter !== mine) return;
      state.listening = false;
      if (state.successSeen) {
        setSignIn((previous) => ({ ...previous, waitingPlugin: false, status: 'success', message: previous.message || tr('app.configuration_saved') }));
        await saveWithoutPreparation(WEIXIN_ID, mine);
        return;
      }
      state.log = [];
      setSignIn((previous) => ({ ...previous, waitingPlugin: false, qrImage: '', loginUrl: '', log: '' }));
      const instanceScope = live.current.scope();
      weixinLog('start_weixin_inline_login');
      const started = await invoke('start_weixin_inline_login', {
        request: withRemote({ providerId: WEIXIN_ID, instanceScope }, flowTarget),
      });
      if (state.counter !== mine) return;
      state.sessionId = trimmed(started?.sessionId);
      setSignIn((previous) => ({ ...previous, status: 'starting', message: trimmed(started?.message) }));
      await pollWeixin(mine, state.sessionId, instanceScope);
    } catch (failure) {
      if (state.counter !== mine) return;
      weixinLog('failed');
      setSignIn((previous) => ({ ...previous, status: 'error', message: errorText(failure), waitingPlugin: false }));
      markStatus(WEIXIN_ID, 'error');
    }
  }, [eventHandlers, pluginLog, saveWithoutPreparation, markStatus]); // eslint-disable-line react-hooks/exhaustive-deps

  // The login link as a QR image, drawn here.
  const loginUrl = signIn.loginUrl;
  useEffect(() => {
    let gone = false;
    if (!loginUrl) {
      setSignIn((previous) => (previous.qrImage ? { ...previous, qrImage: '' } : previous));
      return undefined;
    }
    QRCode.toDataURL(loginUrl, { margin: 1, width: 320, errorCorrectionLevel: 'M' }).then(
      (image) => !gone && setSignIn((previous) => ({ ...previous, qrImage: image })),
      () => !gone && setSignIn((previous) => ({ ...previous, qrImage: '' })),
    );
    return () => {
      gone = true;
    };
  }, [loginUrl]);

  return useMemo(
    () => ({
      entry,
      channelId,
      settings: settings[channelId] ?? {},
      allSettings: settings,
      status,
      save,
      qr,
      signIn,
      platform,
      choose,
      setField,
      loadFromRecord,
      overlayStatuses,
      saveWithPreparation,
      generateQr,
      checkBinding,
      logout,
      terminalSignIn,
      weixinSignIn,
    }),
    [entry, channelId, settings, status, save, qr, signIn, platform, choose, setField, loadFromRecord, overlayStatuses, saveWithPreparation, generateQr, checkBinding, logout, terminalSignIn, weixinSignIn],
  );
}

function pluginRequest(entry, pluginId) {
  const request = { providerId: entry.id, pluginId };
  const spec = channelInstallSpec(entry);
  if (spec) request.pluginInstallSpec = spec;
  return request;
}
