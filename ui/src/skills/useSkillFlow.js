// The skill grid's state and its two actions, the status load and one skill's
// install or removal, for a target given by the host: the dashboard's open
// record, or the wizard's target.
//
// The host (read afresh at every call) gives:
//   target()       promise of { remote } (the connection record, or null for
//                  the local machine), or of null when there is no target
//   enqueue(task)  runs the status load after the previous one (optional)
//   current()      a check, taken when an action starts, that its results still apply
//   saveSkills(change)  writes change(previous `skills`) into the record (optional)
//   loaded()       a status load succeeded (optional)
//   t              the translate function
import { useCallback, useRef, useState } from 'react';
import { invoke } from '../backend.js';
import { errorText } from '../lib/calls.js';
import {
  SKILLS_STATUS_REQUEST,
  applyLookup,
  emptySkillState,
  findSkill,
  pendingText,
  readSkillStatuses,
  recordSkillsAfterApply,
  recordSkillsAfterLoad,
  withInstalled,
} from './skillRules.js';

export const ENABLING_MESSAGE_DELAY_MS = 1_400;

// A skill's message: a key of ours, or a text from the back end shown as it is.
export const keyMessage = (key) => ({ key });
export const textMessage = (text) => ({ text: typeof text === 'string' ? text : '' });
export const messageText = (message, t) => (!message ? '' : message.key ? t(message.key) : message.text);

export function useSkillFlow(hostArg) {
  const host = useRef(hostArg);
  host.current = hostArg;
  const [state, setStateRaw] = useState(emptySkillState);
  const live = useRef(state);
  const setState = useCallback((update) => {
    const next = typeof update === 'function' ? update(live.current) : update;
    live.current = next;
    setStateRaw(next);
  }, []);
  const patch = useCallback((change) => setState((previous) => ({ ...previous, ...change })), [setState]);

  // Another target: the state it brings (see skillStateFromRecord).
  const reset = useCallback((next) => setState(next ?? emptySkillState()), [setState]);

  const setCategory = useCallback((category) => patch({ category }), [patch]);
  const setSearch = useCallback((search) => patch({ search }), [patch]);
  const setSync = useCallback((status, message) => patch({ sync: { status, message } }), [patch]);

  const load = useCallback(
    ({ silent = true } = {}) => {
      const run = async () => {
        const { t } = host.current;
        const current = host.current.current?.() ?? (() => true);
        const target = await host.current.target();
        if (!target || !current()) return;
        if (!silent && live.current.installedIds.length === 0) setSync('loading', t('app.syncing_skills_status_from_tarnwick'));
        patch({ loading: true });
        try {
          const answer = target.remote
            ? await invoke('load_tarnwick_remote_skills_status', { request: { ...target.remote, ...SKILLS_STATUS_REQUEST } })
            : await invoke('load_tarnwick_skills_status', { request: SKILLS_STATUS_REQUEST });
          if (!current()) return;
          const read = readSkillStatuses(answer);
          const messageById = Object.fromEntries(Object.entries(read.messageById).map(([id, text]) => [id, textMessage(text)]));
          patch({
            ...read,
            messageById,
            sync: { status: 'idle', message: silent ? '' : host.current.t('app.skills_status_synced_from_tarnwick') },
          });
          host.current.loaded?.();
          const after = live.current;
          host.current.saveSkills?.((previous) => recordSkillsAfterLoad(previous, after));
        } catch (failure) {
          if (!current()) return;
          setSync('error', `${host.current.t('app.failed_to_load_skills_status_from_tarnwick')} ${errorText(failure)}`.trim());
        } finally {
          if (current()) patch({ loading: false });
        }
      };
      return host.current.enqueue ? host.current.enqueue(run) : run();
    },
    [patch, setSync],
  );

  const toggle = useCallback(
    async (id) => {
      const before = live.current;
      if (before.busyId !== null) return;
      const skill = findSkill(id, before.runtimeSkills);
      if (!skill) return;
      const current = host.current.current?.() ?? (() => true);
      const action = before.installedIds.includes(id) ? 'remove' : 'install';
      const installId = before.installIdById[id] ?? null;
      const pending = keyMessage(pendingText(action, installId, before.messageById[id]?.text));
      setState((previous) => ({
        ...previous,
        busyId: id,
        sync: { status: 'idle', message: '' },
        statusById: { ...previous.statusById, [id]: 'pending' },
        messageById: { ...previous.messageById, [id]: pending },
      }));
      let timer = null;
      if (action === 'install') {
        timer = setTimeout(() => {
          if (live.current.messageById[id] !== pending) return;
          setState((previous) => ({ ...previous, messageById: { ...previous.messageById, [id]: keyMessage('app.enabling_skill') } }));
        }, ENABLING_MESSAGE_DELAY_MS);
      }
      try {
        const target = await host.current.target();
        if (!target) {
          // No target after all: the skill is left as it was.
          setState((previous) => ({
            ...previous,
            statusById: { ...previous.statusById, [id]: before.statusById[id] },
            messageById: { ...previous.messageById, [id]: before.messageById[id] },
          }));
          return;
        }
        const request = { ...applyLookup(skill), action, ...(installId ? { installId } : {}) };
        if (target.remote) request.remote = target.remote;
        const answer = await invoke('apply_tarnwick_skill', { request });
        if (!current()) return;
        const status = typeof answer?.status === 'string' ? answer.status : 'pending';
        const recommended = typeof answer?.recommendedInstallId === 'string' ? answer.recommendedInstallId.trim() : '';
        setState((previous) => ({
          ...previous,
          installedIds: withInstalled(previous.installedIds, id, answer?.installed === true),
          statusById: { ...previous.statusById, [id]: status },
          messageById: { ...previous.messageById, [id]: textMessage(answer?.message ?? '') },
          installIdById: recommended ? { ...previous.installIdById, [id]: recommended } : previous.installIdById,
        }));
        const after = live.current;
        host.current.saveSkills?.((previous) => recordSkillsAfterApply(previous, { category: after.category, installedIds: after.installedIds }, id, status));
      } catch (failure) {
        if (!current()) return;
        setState((previous) => ({
          ...previous,
          statusById: { ...previous.statusById, [id]: 'error' },
          messageById: { ...previous.messageById, [id]: textMessage(`${host.current.t('app.failed_to_update_skill')} ${errorText(failure)}`.trim()) },
        }));
        host.current.saveSkills?.((previous) => recordSkillsAfterApply(previous, { category: live.current.category }, id, 'error'));
      } finally {
        if (timer !== null) clearTimeout(timer);
        if (current()) setState((previous) => (previous.busyId === id ? { ...previous, busyId: null } : previous));
      }
    },
    [setState],
  );

  return { state, reset, setCategory, setSearch, setSync, load, toggle };
}
