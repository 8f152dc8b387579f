// The model form's state and actions: the provider forms, the chosen models,
// applying them to the runtime configuration, and the interactive sign-in.
// The dashboard's Models section and the wizard's model step each hold one.
//
// `target()` answers the flow target ({ local, remote }, flows/flowTarget.js)
// once it can be sent; `onProviderStatus(providerId, status)` and
// `onSaved(result)` let the host write into its record.
import { useCallback, useMemo, useRef, useState } from 'react';
import { invoke, openUrl } from '../backend.js';
import { MODEL_PROVIDERS, modelProviderById } from '../catalog/modelProviders.js';
import { withRemote } from '../flows/flowTarget.js';
import { errorText, paintYield } from '../lib/calls.js';
import {
  allModelIds,
  authOption,
  callbackPort,
  credentialNeeded,
  defaultBaseUrl,
  defaultForms,
  formsFromRecord,
  requiredPlugin,
  saveModelsRequest,
  signInSpec,
} from './rules.js';
import { runSignIn, signInText } from './signIn.js';

export const SIGN_IN_IDLE = Object.freeze({
  status: 'idle',
  message: '',
  loginUrl: '',
  verificationUri: '',
  userCode: '',
  awaitingInput: false,
  inputPrompt: '',
  input: '',
  sessionId: '',
});
export const SAVE_IDLE = Object.freeze({ status: 'idle', message: '' });

const allPending = () => Object.fromEntries(MODEL_PROVIDERS.map((provider) => [provider.id, 'pending']));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const joined = (sentence, detail) => `${sentence} ${detail ?? ''}`.trim();

export function useModelFlow({ target, t, language, onProviderStatus, onSaved }) {
  const [providerId, setProviderId] = useState(MODEL_PROVIDERS[0].id);
  const [forms, setForms] = useState(defaultForms);
  const [selectedIds, setSelectedIds] = useState(() => allModelIds(MODEL_PROVIDERS[0]));
  const [providerStatus, setProviderStatus] = useState(allPending);
  const [save, setSave] = useState(SAVE_IDLE);
  const [signIn, setSignIn] = useState(SIGN_IN_IDLE);

  // What the async steps read when they run.
  const live = useRef({});
  live.current = { providerId, forms, selectedIds, signIn, t, language, target, onProviderStatus, onSaved };
  // A sign-in whose number is no longer current writes nothing.
  const session = useRef(0);

  const provider = modelProviderById(providerId);
  const form = forms[provider.id] ?? defaultForms([provider])[provider.id];
  const option = authOption(provider, form.authOptionId);
  const spec = signInSpec(provider, option);

  // `applied`: the status comes from applying the form (the record then also
  // takes this provider as its own).
  const markStatus = useCallback((id, status, applied = false) => {
    setProviderStatus((previous) => ({ ...previous, [id]: status }));
    live.current.onProviderStatus?.(id, status, applied);
  }, []);

  const setForm = useCallback((id, patch) => setForms((previous) => ({ ...previous, [id]: { ...previous[id], ...patch } })), []);

  const clearStates = useCallback(() => {
    session.current += 1;
    setSave(SAVE_IDLE);
    setSignIn(SIGN_IN_IDLE);
  }, []);

  // A provider chosen from the list: all its models selected, states cleared.
  const chooseProvider = useCallback(
    (id) => {
      const next = modelProviderById(id);
      setProviderId(next.id);
      setSelectedIds(allModelIds(next));
      clearStates();
    },
    [clearStates],
  );

  const chooseAuthOption = useCallback(
    (optionId) => {
      const current = modelProviderById(live.current.providerId);
      const next = authOption(current, optionId);
      const patch = { authOptionId: next.id, baseUrl: defaultBaseUrl(current, next.id) };
      if (next.mode === 'none' || next.mode === 'oauth') patch.credential = '';
      setForm(current.id, patch);
    },
    [setForm],
  );

  const setField = useCallback((name, value) => setForm(live.current.providerId, { [name]: value }), [setForm]);

  const toggleModel = useCallback(
    (id) => setSelectedIds((previous) => (previous.includes(id) ? previous.filter((x) => x !== id) : [...previous, id])),
    [],
  );

  const addCustomModel = useCallback(() => {
    const id = live.current.providerId;
    const { customModelId, customModelName } = live.current.forms[id] ?? {};
    const modelId = (customModelId ?? '').trim();
    if (!modelId || !(customModelName ?? '').trim()) return;
    setSelectedIds((previous) => (previous.includes(modelId) ? previous : [...previous, modelId]));
    setForm(id, { customModelId: '', customModelName: '' });
  }, [setForm]);

  const removeModel = useCallback((id) => setSelectedIds((previous) => previous.filter((x) => x !== id)), []);

  // The forms as a record holds them (another instance opened).
  const loadFromRecord = useCallback((record) => {
    const loaded = formsFromRecord(record);
    session.current += 1;
    setProviderId(loaded.providerId);
    setForms(loaded.forms);
    setSelectedIds(loaded.selectedIds);
    setProviderStatus(loaded.providerStatus);
    setSave(SAVE_IDLE);
    setSignIn(SIGN_IN_IDLE);
  }, []);

  const overlayStatuses = useCallback((statuses) => setProviderStatus((previous) => ({ ...previous, ...statuses })), []);

  // Applies the form to the target's runtime configuration. Answers true on success.
  const apply = useCallback(async () => {
    const { providerId: id, forms: allForms, selectedIds: selection, t: tr } = live.current;
    const entry = modelProviderById(id);
    const entryForm = allForms[entry.id];
    const entryOption = authOption(entry, entryForm.authOptionId);
    const fail = (message) => {
      setSave({ status: 'error', message });
      markStatus(entry.id, 'error', true);
      return false;
    };
    if (credentialNeeded(entryOption) && entryForm.credential.trim() === '') return fail(tr('app.credential_is_required_for_this_provider'));
    const request = saveModelsRequest(entry, entryForm, selection);
    if (request.models.length === 0) return fail(tr('app.select_at_least_one_model_before_applying_settings'));

    setSave({ status: 'saving', message: tr('app.preparing_tarnwick_runtime') });
    const flowTarget = await live.current.target();
    if (flowTarget.local) {
      await paintYield();
      try {
        await invoke('prepare_tarnwick_runtime', { request: { ensureGateway: false } });
      } catch (failure) {
        return fail(joined(tr('app.failed_to_prepare_tarnwick_runtime'), errorText(failure)));
      }
      const plugin = requiredPlugin(entryOption);
      if (plugin) {
        setSave({ status: 'saving', message: tr('app.preparing_provider_dependencies') });
        await paintYield();
        try {
          await invoke('prepare_tarnwick_provider', { request: { providerId: entry.id, pluginId: plugin } });
        } catch (failure) {
          return fail(joined(tr('app.failed_to_prepare_provider_dependencies'), errorText(failure)));
        }
      }
    }
    const entrySpec = signInSpec(entry, entryOption);
    if (entrySpec) {
      try {
        const answer = await invoke('check_model_auth_status', {
          request: withRemote({ providerId: entrySpec.providerId, expectedAuthMode: entrySpec.expectedAuthMode }, flowTarget),
        });
        if (answer?.verified !== true) return fail(tr('app.oauth_not_completed_yet_please_finish_authorization_and_try_again'));
      } catch (failure) {
        return fail(errorText(failure).trim() || tr('app.tarnwick_cli_is_not_available_please_install_it_first'));
      }
    }
    setSave({ status: 'saving', message: tr('app.saving') });
    let answer;
    try {
      answer = await invoke('save_tarnwick_models_config', { request: withRemote(request, flowTarget) });
    } catch (failure) {
      return fail(joined(tr('app.failed_to_apply_model_settings'), errorText(failure)));
    }
    setSave({ status: 'success', message: joined(tr('app.saved_to_tarnwick_config'), answer?.configPath) });
    setProviderStatus((previous) => ({ ...previous, [entry.id]: 'success' }));
    live.current.onSaved?.({ provider: entry, form: entryForm, option: entryOption, request, selectedIds: selection, answer });
    return true;
  }, [markStatus]);

  const signInNow = useCallback(async () => {
    const { providerId: id, forms: allForms } = live.current;
    const entry = modelProviderById(id);
    const entryOption = authOption(entry, allForms[entry.id].authOptionId);
    const entrySpec = signInSpec(entry, entryOption);
    if (!entrySpec) return;
    const mine = (session.current += 1);
    setSignIn({ ...SIGN_IN_IDLE, status: 'running' });
    setProviderStatus((previous) => ({ ...previous, [entry.id]: 'pending' }));
    const flowTarget = await live.current.target();
    const result = await runSignIn(
      { spec: entrySpec, port: callbackPort(flowTarget, entryOption, entrySpec), target: flowTarget },
      {
        invoke,
        sleep,
        openUrl: (url) => openUrl(url).catch(() => {}),
        t: (key) => live.current.t(key),
        language: () => live.current.language,
        current: () => session.current === mine,
        update: (patch) => setSignIn((previous) => ({ ...previous, ...patch })),
      },
    );
    if (result) markStatus(entry.id, result.success ? 'success' : 'error');
  }, [markStatus]);

  const setInput = useCallback((input) => setSignIn((previous) => ({ ...previous, input })), []);

  const submitInput = useCallback(async () => {
    const { signIn: state, language: lang } = live.current;
    const sessionId = state.sessionId.trim();
    const input = state.input.trim();
    if (!sessionId || !input || state.status !== 'running') return;
    const mine = session.current;
    try {
      await invoke('submit_model_auth_login_session_input', { request: { sessionId, input } });
      if (session.current !== mine) return;
      setSignIn((previous) => ({ ...previous, awaitingInput: false, inputPrompt: '', message: signInText('submitted', lang) }));
    } catch (failure) {
      if (session.current !== mine) return;
      setSignIn((previous) => ({ ...previous, status: 'error', message: errorText(failure) }));
    }
  }, []);

  return useMemo(
    () => ({
      provider,
      form,
      option,
      spec,
      selectedIds,
      providerStatus,
      save,
      signIn,
      setSave,
      chooseProvider,
      chooseAuthOption,
      setField,
      toggleModel,
      addCustomModel,
      removeModel,
      loadFromRecord,
      overlayStatuses,
      clearStates,
      apply,
      signInNow,
      setInput,
      submitInput,
    }),
    [provider, form, option, spec, selectedIds, providerStatus, save, signIn, chooseProvider, chooseAuthOption, setField, toggleModel, addCustomModel, removeModel, loadFromRecord, overlayStatuses, clearStates, apply, signInNow, setInput, submitInput],
  );
}
