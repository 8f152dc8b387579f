// The Agents section's state: the runtime's list for the open instance (merged
// into the record), its status and message.
import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { invoke } from '../../backend.js';
import { isRemoteRecord, remoteConnection } from '../../lib/connection.js';
import { recordAgents } from '../../store/instanceRecords.js';
import { mapRuntimeAgents } from './agentRules.js';

const IDLE = Object.freeze({ status: 'idle', message: '' });

export function useAgents({ page, openCard, shownSection, dashboard, recordsRef, updateRecord, secretsSettled, t }) {
  const [runtimeList, setRuntimeList] = useState(null);
  const [state, setState] = useState(IDLE);
  const live = useRef({});
  live.current = { openCard, dashboard, t, runtimeList };

  // Another instance, another page, or leaving the section: the runtime list and messages go.
  const leftSection = shownSection !== 'agents';
  useLayoutEffect(() => {
    setRuntimeList(null);
    setState(IDLE);
  }, [page, openCard, leftSection]);

  const currentRecord = useCallback(() => {
    const card = live.current.openCard;
    return card ? recordsRef.current.find((candidate) => candidate?.card?.id === card.id) ?? null : null;
  }, [recordsRef]);

  const shownAgents = (record) => runtimeList ?? recordAgents(record);

  // One load at a time, after the ones queued before it.
  const loadList = useCallback(
    ({ silent = true, record: given } = {}) =>
      live.current.dashboard.enqueue('agents', async () => {
        const card = live.current.openCard;
        const stillOpen = () => live.current.openCard === card;
        let record = given ?? currentRecord();
        if (!record) return;
        const shown = live.current.runtimeList ?? recordAgents(record);
        if (!silent && shown.length === 0) setState({ status: 'loading', message: live.current.t('app.syncing_agents_from_tarnwick') });
        try {
          if (isRemoteRecord(record)) {
            await secretsSettled();
            record = recordsRef.current.find((candidate) => candidate?.id === record.id) ?? record;
          }
          const answer = isRemoteRecord(record)
            ? await invoke('load_tarnwick_remote_agents_list', { request: remoteConnection(record) })
            : await invoke('load_tarnwick_agents_list');
          const mapped = mapRuntimeAgents(answer, record);
          updateRecord({ cardId: record.card?.id }, (stored) =>
            JSON.stringify(stored.agents ?? null) === JSON.stringify(mapped) ? stored : { ...stored, agents: mapped },
          );
          if (!stillOpen()) return;
          live.current.dashboard.stamps.current.agents = Date.now();
          setRuntimeList(mapped);
          setState({ status: 'idle', message: silent ? '' : live.current.t('app.agents_loaded_from_tarnwick') });
        } catch {
          if (!stillOpen()) return;
          setRuntimeList(null);
          setState({ status: 'error', message: live.current.t('app.failed_to_load_agents_from_tarnwick_showing_local_record_data') });
        }
      }),
    [currentRecord, recordsRef, secretsSettled, updateRecord],
  );

  return { runtimeList, state, shownAgents, loadList };
}
