// The status sweep: asks the back end whether each installed instance's
// gateway runs and marks its record and card online or offline.
import { useCallback, useLayoutEffect, useRef } from 'react';
import { invoke } from '../../backend.js';
import { isRemoteRecord, remoteConnection } from '../../lib/connection.js';

export const FIRST_SWEEP_DELAY_MS = 120;
export const LATER_SWEEP_DELAY_MS = 1_200;
export const SWEEP_INTERVAL_MS = 900_000;

// One record's service status: online when the gateway answers or the
// service runs; a failed call counts as offline.
export async function askOnline(record, call = invoke) {
  try {
    const answer = isRemoteRecord(record)
      ? await call('load_tarnwick_remote_dashboard_service_status', { request: remoteConnection(record) })
      : await call('load_tarnwick_dashboard_service_status', {});
    return answer?.gatewayReachable === true || answer?.serviceRunning === true;
  } catch {
    return false;
  }
}

// The current list after a sweep: asked records take their state, records
// added meanwhile only the check time, uninstalled ones stay as they are.
// `online` maps the ids asked to their answer. The same list comes back when
// nothing changed.
export function applySweep(list, online, checkedAt, now = new Date()) {
  const updatedAt = now.toISOString();
  let changed = false;
  const next = list.map((record) => {
    if (!record || record.status === 'uninstalled') return record;
    changed = true;
    const card = { ...(record.card ?? {}), lastStatusCheckAt: checkedAt };
    if (!online.has(record.id)) return { ...record, card, updatedAt };
    const up = online.get(record.id);
    const word = up ? 'ONLINE' : 'OFFLINE';
    return {
      ...record,
      status: up ? 'running' : 'offline',
      card: { ...card, status: word, metricLabel: 'STATUS', metricValue: word },
      updatedAt,
    };
  });
  return changed ? next : list;
}

// Runs the sweep on its schedule while the instances page (the card list or an
// open dashboard) shows, the wizard is closed and there are records: after
// 120 ms the first time in this run, after 1,200 ms later on, then every 15
// minutes. A sweep first waits until the records' secrets are back from the
// credential store, so a remote record is never asked with an empty secret.
export function useStatusSweep({ active, recordCount, recordsRef, commitRecords, secretsSettled }) {
  const running = useRef(false);
  const lastEnded = useRef(0);

  const sweep = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    let swept = false;
    try {
      await secretsSettled();
      const taken = recordsRef.current.filter((record) => record && record.status !== 'uninstalled');
      if (taken.length === 0) return;
      swept = true;
      const answers = await Promise.all(taken.map((record) => askOnline(record)));
      const online = new Map(taken.map((record, index) => [record.id, answers[index]]));
      commitRecords(applySweep(recordsRef.current, online, Date.now()));
    } finally {
      if (swept) lastEnded.current = Date.now();
      running.current = false;
    }
  }, [commitRecords, recordsRef, secretsSettled]);

  // Armed as part of the change that allows it, so the timers count from the
  // moment the page shows.
  const scheduled = active && recordCount > 0;
  useLayoutEffect(() => {
    if (!scheduled) return undefined;
    let interval = null;
    const first = setTimeout(
      () => {
        sweep();
        interval = setInterval(sweep, SWEEP_INTERVAL_MS);
      },
      lastEnded.current === 0 ? FIRST_SWEEP_DELAY_MS : LATER_SWEEP_DELAY_MS,
    );
    return () => {
      clearTimeout(first);
      if (interval !== null) clearInterval(interval);
    };
  }, [scheduled, recordCount, active, sweep]);

  return sweep;
}
