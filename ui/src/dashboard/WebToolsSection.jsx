// The dashboard's Web Tools section: the web-tool form for the open instance,
// after a refresh of its setup snapshot.
import { useLayoutEffect, useRef } from 'react';
import { flowTargetOfRecord } from '../flows/flowTarget.js';
import { useSnapshotRefresh } from '../flows/useSnapshotRefresh.js';
import WebToolForm from '../webTools/WebToolForm.jsx';
import { recordToolsAfterSave, recordToolsWithStatus, toolStateFromRecord } from '../webTools/toolRules.js';
import { useWebToolFlow } from '../webTools/useWebToolFlow.js';
import { sectionStatus } from './figures.js';
import { defineSection } from './sections.js';

function useWebToolsSection(dashboard, dashboardRef) {
  const { record, card, t } = dashboard;
  // Snapshot refreshes of any section bring their tool statuses into the live map.
  const { loading, setLoading, refresh } = useSnapshotRefresh(dashboard, dashboardRef, (statuses) =>
    flowRef.current?.overlayStatuses(statuses.tools),
  );

  const flow = useWebToolFlow({
    t,
    target: async () => {
      const current = dashboardRef.current;
      await current.secretsSettled();
      return flowTargetOfRecord(current.currentRecord());
    },
    current: () => {
      const openCard = dashboardRef.current.card;
      return () => dashboardRef.current.isOpenCard(openCard);
    },
    onStatus: (toolId, status) =>
      dashboardRef.current.updateRecord((previous) => ({ ...previous, tools: recordToolsWithStatus(previous.tools, toolId, status) })),
    onSaved: (toolId, form) =>
      dashboardRef.current.updateRecord((previous) => ({ ...previous, tools: recordToolsAfterSave(previous.tools, toolId, form, Date.now()) })),
  });
  const flowRef = useRef(flow);
  flowRef.current = flow;

  // Another instance: the form as its record holds it.
  const hasRecord = Boolean(record);
  useLayoutEffect(() => {
    setLoading(false);
    const current = dashboardRef.current.currentRecord();
    if (current) flowRef.current.reset(toolStateFromRecord(current));
  }, [card, hasRecord, dashboardRef]);

  return { flow, loading, refresh };
}

function WebToolsSection({ dashboard }) {
  const section = dashboard.tools;
  if (!section) return null;
  return <WebToolForm flow={section.flow} loading={section.loading} />;
}

defineSection('tools', {
  Component: WebToolsSection,
  useSection: useWebToolsSection,
  loaders: [{ stamp: 'setup', sections: ['tools'], delayMs: 180, silent: () => true, run: (dashboard) => dashboard.tools.refresh() }],
  refresh: (dashboard) => dashboard.tools.refresh(),
  status: (dashboard) => sectionStatus('tools', dashboard.record, dashboard.tools?.flow.state.statusById),
  busy: (dashboard) => Boolean(dashboard.tools?.loading || dashboard.tools?.flow.state.save.status === 'saving'),
});
