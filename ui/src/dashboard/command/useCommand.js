// The Command section's state: the input, the status and the results of the runs.
import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { invoke } from '../../backend.js';
import { errorText } from '../../lib/calls.js';
import { isRemoteRecord, remoteMember } from '../../lib/connection.js';
import { runResult, statusAfter } from './commandRules.js';

const STATUS_NONE = Object.freeze({ status: 'idle', kind: 'none', detail: '' });

export function useCommand({ page, openCard, recordsRef, secretsSettled }) {
  const [input, setInput] = useState('');
  const [status, setStatus] = useState(STATUS_NONE);
  const [results, setResults] = useState([]);
  const epoch = useRef(0);
  const live = useRef({});
  live.current = { openCard, input, status };

  useLayoutEffect(() => {
    epoch.current += 1;
    setInput('');
    setStatus(STATUS_NONE);
    setResults([]);
  }, [page, openCard]);

  const currentRecord = useCallback(() => {
    const card = live.current.openCard;
    return card ? recordsRef.current.find((candidate) => candidate?.card?.id === card.id) ?? null : null;
  }, [recordsRef]);

  const run = useCallback(async () => {
    const command = live.current.input.trim();
    if (!command || live.current.status.status === 'running') return;
    const mark = epoch.current;
    setStatus({ status: 'running', kind: 'running', detail: '' });
    try {
      let record = currentRecord();
      if (isRemoteRecord(record)) {
        await secretsSettled();
        record = currentRecord() ?? record;
      }
      const request = { command, ...remoteMember(record) };
      const answer = await invoke('execute_instance_command', { request });
      if (epoch.current !== mark) return;
      setResults((previous) => [...previous, runResult(answer)]);
      setStatus(statusAfter(answer));
    } catch (failure) {
      if (epoch.current !== mark) return;
      setStatus({ status: 'error', kind: 'failed', detail: errorText(failure) });
    }
  }, [currentRecord, secretsSettled]);

  const clear = useCallback(() => {
    setResults([]);
    setStatus((previous) => ({ ...previous, kind: 'none', detail: '' }));
  }, []);

  return { input, setInput, status, results, run, clear };
}
