// The web-tool form's state and its apply, for a target given by the host: the
// dashboard's open record (Web Tools section) or the wizard's target.
//
// The host (read afresh at every call) gives:
//   target()                promise of the flow target { local, remote }
//   t                       the translate function
//   current()               a check, taken when an apply starts, that its results still apply (optional)
//   onStatus(toolId, status)  a tool's status changed by an apply (optional)
//   onSaved(toolId, form)   the runtime configuration took the tool's settings (optional)
import { useCallback, useRef, useState } from 'react';
import { invoke } from '../backend.js';
import { missingRequiredFields, pluginIdOf } from '../catalog/rules.js';
import { webToolById } from '../catalog/webTools.js';
import { withRemote } from '../flows/flowTarget.js';
import { errorText, paintYield } from '../lib/calls.js';
import { SAVE_IDLE, emptyToolState, toolSettingsToSend } from './toolRules.js';

const joined = (sentence, detail) => `${sentence} ${detail ?? ''}`.trim();

export function useWebToolFlow(hostArg) {
  const host = useRef(hostArg);
  host.current = hostArg;
  const [state, setStateRaw] = useState(emptyToolState);
  const live = useRef(state);
  const setState = useCallback((update) => {
    live.current = typeof update === 'function' ? update(live.current) : update;
    setStateRaw(live.current);
  }, []);

  const reset = useCallback((next) => setState(next ?? emptyToolState()), [setState]);
  const setSave = useCallback((status, message) => setState((previous) => ({ ...previous, save: { status, message } })), [setState]);

  // A tool chosen from the list: the save state starts over.
  const choose = useCallback((toolId) => setState((previous) => ({ ...previous, toolId: webToolById(toolId).id, save: SAVE_IDLE })), [setState]);

  const setField = useCallback(
    (key, value) =>
      setState((previous) => ({
        ...previous,
        settings: { ...previous.settings, [previous.toolId]: { ...previous.settings[previous.toolId], [key]: value } },
        save: SAVE_IDLE,
      })),
    [setState],
  );

  // Statuses a setup snapshot told (tool id -> status), over the live map.
  const overlayStatuses = useCallback(
    (statuses) => setState((previous) => ({ ...previous, statusById: { ...previous.statusById, ...(statuses ?? {}) } })),
    [setState],
  );

  const markStatus = useCallback(
    (toolId, status) => {
      setState((previous) => ({ ...previous, statusById: { ...previous.statusById, [toolId]: status } }));
      host.current.onStatus?.(toolId, status);
    },
    [setState],
  );

  // "Apply to Tarnwick": answers whether the settings were saved.
  const apply = useCallback(async () => {
    const { t } = host.current;
    const tool = webToolById(live.current.toolId);
    const form = { ...live.current.settings[tool.id] };
    const current = host.current.current?.() ?? (() => true);
    const fail = (message) => {
      if (!current()) return false;
      setSave('error', message);
      markStatus(tool.id, 'error');
      return false;
    };

    const missing = missingRequiredFields(tool, form);
    if (missing.length > 0) return fail(joined(t('app.missing_required_field'), t(missing[0].label)));
    const settings = toolSettingsToSend(tool, form);

    setSave('saving', t('app.preparing_tarnwick_runtime'));
    const target = await host.current.target();
    if (!current()) return false;
    if (target.local) {
      await paintYield();
      try {
        await invoke('prepare_tarnwick_runtime', { request: { ensureGateway: true } });
      } catch (failure) {
        return fail(joined(t('app.failed_to_prepare_tarnwick_runtime'), errorText(failure)));
      }
      const pluginId = pluginIdOf(tool);
      if (pluginId) {
        if (!current()) return false;
        setSave('saving', t('app.preparing_provider_dependencies'));
        await paintYield();
        try {
          await invoke('prepare_tarnwick_provider', { request: { providerId: tool.id, pluginId } });
        } catch (failure) {
          return fail(joined(t('app.failed_to_prepare_provider_dependencies'), errorText(failure)));
        }
      }
    }
    if (!current()) return false;
    setSave('saving', t('app.saving'));
    try {
      const answer = await invoke('save_tarnwick_tools_config', { request: withRemote({ providerId: tool.id, settings }, target) });
      if (!current()) return false;
      setSave('success', joined(t('app.saved_to_tarnwick_config'), answer?.configPath));
      markStatus(tool.id, 'success');
      host.current.onSaved?.(tool.id, form);
      return true;
    } catch (failure) {
      return fail(joined(t('app.failed_to_apply_tool_settings'), errorText(failure)));
    }
  }, [markStatus, setSave]);

  return { state, reset, choose, setField, overlayStatuses, apply };
}
