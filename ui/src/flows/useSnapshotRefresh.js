// What the Channel and Web Tools sections share: a loading flag around the
// setup snapshot refresh, and the statuses every refresh brings, handed to
// `overlay` (the section's flow takes them into its live map).
import { useCallback, useEffect, useRef, useState } from 'react';
import { refreshSetupSnapshot } from './setupSnapshot.js';

export function useSnapshotRefresh(dashboard, dashboardRef, overlay) {
  const [loading, setLoading] = useState(false);
  const overlayRef = useRef(overlay);
  overlayRef.current = overlay;

  useEffect(() => {
    const watchers = dashboard.snapshotWatchers;
    const watcher = (statuses) => overlayRef.current(statuses);
    watchers.add(watcher);
    return () => watchers.delete(watcher);
  }, [dashboard.snapshotWatchers]);

  const refresh = useCallback(async () => {
    const current = dashboardRef.current;
    const openCard = current.card;
    setLoading(true);
    try {
      await refreshSetupSnapshot(current);
    } finally {
      if (current.isOpenCard(openCard)) setLoading(false);
    }
  }, [dashboardRef]);

  return { loading, setLoading, refresh };
}
