// The add-instance wizard's controller: its values, the install run, the
// loads of the setup steps, Continue, Back and Finish. App holds it, so the
// state lives in the root component and the modal only renders it.
import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import { invoke } from '../backend.js';
import { channelPlatform } from '../channels/rules.js';
import { useChannelFlow } from '../channels/useChannelFlow.js';
import { useModelFlow } from '../models/useModelFlow.js';
import { useSkillFlow } from '../skills/useSkillFlow.js';
import { useWebToolFlow } from '../webTools/useWebToolFlow.js';
import { providerStatusChange, SNAPSHOT_IDS } from '../dashboard/figures.js';
import { fillPlaceholders } from '../i18n/translate.js';
import { invokeWithTimeLimit } from '../lib/calls.js';
import { buildRecord } from '../store/instanceRecords.js';
import { classifySystem, idleRun, InstallEventGate, runReducer, TICK_MS } from './installRun.js';
import {
  existingRecordFor,
  finalWickName,
  freshWizard,
  normalisedConnection,
  recordValues,
  reinstallWizard,
  switchLanguageDefaults,
  wizardFlowTarget,
  wizardScope,
} from './wizardModel.js';
import { channelMember, modelsMember, skillsMember, snapshotChannel, snapshotModels, snapshotTools, toolsMember } from './setupMembers.js';

const INSTALL_EVENTS = ['install:started', 'install:step', 'install:log', 'install:error', 'install:done'];
export const LAST_STEP = 7;
export const SKILL_LOAD_DELAY_MS = 80;

const emptyStatus = () => ({ models: {}, channel: {}, tools: {} });

export function useWizard({ language, t, recordsRef, commitRecords, systemInfo, eventHandlers, eventsReady, secretsSettled, onFinished }) {
  const [open, setOpen] = useState(false);
  const [wizard, setWizard] = useState(() => freshWizard(language));
  const [run, dispatch] = useReducer(runReducer, undefined, idleRun);
  // The provider status maps of the setup steps' lists, kept to compare each
  // snapshot's statuses with the ones before.
  const [, setProviderStatus] = useState(emptyStatus);
  const gateRef = useRef(null);
  if (gateRef.current === null) gateRef.current = new InstallEventGate();
  const wizardRef = useRef(wizard);
  wizardRef.current = wizard;
  const runRef = useRef(run);
  runRef.current = run;

  // The forms of the model and channel steps, on the wizard's target.
  const target = useCallback(() => wizardFlowTarget(wizardRef.current), []);
  const modelFlow = useModelFlow({ target, t, language });
  const channelFlow = useChannelFlow({
    target,
    platform: channelPlatform(wizardFlowTarget(wizard), systemInfo.operatingSystem),
    scope: () => wizardScope(wizardRef.current),
    eventHandlers,
    t,
  });
  // The skill grid and the web-tool form; an opening's results stay in that opening.
  const opening = useRef(0);
  const skillFlow = useSkillFlow({
    t,
    target: async () => ({ remote: wizardFlowTarget(wizardRef.current).remote }),
    current: () => {
      const mine = opening.current;
      return () => opening.current === mine;
    },
  });
  const toolFlow = useWebToolFlow({ t, target: async () => wizardFlowTarget(wizardRef.current) });
  const flowsRef = useRef(null);
  flowsRef.current = { modelFlow, channelFlow, skillFlow, toolFlow };

  const update = useCallback((change) => setWizard((current) => ({ ...current, ...change })), []);
  const updateRole = useCallback(
    (field, value) => setWizard((current) => ({ ...current, role: { ...current.role, [field]: value } })),
    [],
  );

  // The install events reach the run through the gate, for the life of the interface.
  useEffect(() => {
    const handlers = eventHandlers.current;
    for (const name of INSTALL_EVENTS) {
      handlers[name] = (payload) => {
        for (const event of gateRef.current.receive(name, payload)) dispatch({ type: 'event', ...event, at: new Date() });
      };
    }
    return () => {
      for (const name of INSTALL_EVENTS) delete handlers[name];
    };
  }, [eventHandlers]);

  // Untouched defaults follow the language.
  const languageRef = useRef(language);
  useEffect(() => {
    const previous = languageRef.current;
    languageRef.current = language;
    if (previous !== language) setWizard((current) => switchLanguageDefaults(current, previous, language));
  }, [language]);

  const show = useCallback((values) => {
    dispatch({ type: 'open' });
    flowsRef.current.modelFlow.loadFromRecord(null);
    flowsRef.current.channelFlow.loadFromRecord(null);
    flowsRef.current.skillFlow.reset();
    flowsRef.current.toolFlow.reset();
    opening.current += 1;
    setProviderStatus(emptyStatus());
    setWizard(values);
    setOpen(true);
  }, []);

  // { kind: 'fresh' }, or { kind: 'install', recordId } / { kind: 'install', name, installType }.
  const openWizard = useCallback(
    (request) => {
      if (request?.kind !== 'install') {
        show(freshWizard(languageRef.current));
        return;
      }
      // A record's connection goes out with the install run: wait for its secrets.
      secretsSettled().then(() => {
        const record = request.recordId ? recordsRef.current.find((r) => r?.id === request.recordId) : null;
        show(reinstallWizard(languageRef.current, request, record ?? null));
      });
    },
    [show, secretsSettled, recordsRef],
  );

  const close = useCallback(() => {
    setOpen(false);
    setWizard((current) => ({ ...current, step: 0, editingRecordId: null }));
  }, []);

  // A new install run each time step 2 is shown, and again when the target changes there.
  const { step, installType, host, sshPort, username, authMethod, password, sshPrivateKey } = wizard;
  const targetOs = classifySystem(systemInfo.operatingSystem);
  useEffect(() => {
    if (!open || step !== 2) return undefined;
    const gate = gateRef.current;
    const token = gate.begin();
    let gone = false;
    dispatch({ type: 'begin' });
    const local = installType === 'local';
    const current = wizardRef.current;
    const command = local ? 'start_install' : 'start_remote_install';
    const request = local ? { targetOs, mode: 'real' } : { targetOs: 'linux', ...normalisedConnection(current) };
    eventsReady().then(() => {
      if (gone) return;
      invoke(command, { request }).then(
        (answer) => {
          const kept = gate.answered(token, answer?.runId);
          if (kept === null) return;
          dispatch({ type: 'started', at: new Date() });
          for (const event of kept) dispatch({ type: 'event', ...event, at: new Date() });
        },
        () => {
          if (gone) return;
          gate.abandon(token);
          dispatch({ type: 'startFailed', at: new Date() });
        },
      );
    });
    return () => {
      gone = true;
      gate.abandon(token);
    };
  }, [open, step, installType, host, sshPort, username, authMethod, password, sshPrivateKey, targetOs, eventsReady]);

  // The "Installing" dots count 450 ms ticks while the run runs.
  useEffect(() => {
    if (run.status !== 'running') return undefined;
    const timer = setInterval(() => dispatch({ type: 'tick' }), TICK_MS);
    return () => clearInterval(timer);
  }, [run.status]);

  // A snapshot of an existing configuration fills the forms.
  const applySnapshot = useCallback((answer) => {
    const { modelFlow: models, channelFlow: channels, toolFlow: tools } = flowsRef.current;
    const modelRecord = snapshotModels(answer, models.providerStatus);
    if (modelRecord) models.loadFromRecord(modelRecord);
    channels.loadFromRecord(snapshotChannel(answer, channels.allSettings, channels.status, channels.channelId));
    tools.reset(snapshotTools(answer, tools.state));
  }, []);

  const snapshotCall = useCallback((current) => {
    if (current.installType === 'local') return ['load_tarnwick_local_setup_snapshot', { request: { ...SNAPSHOT_IDS } }];
    return ['load_tarnwick_remote_setup_snapshot', { request: { ...SNAPSHOT_IDS, ...normalisedConnection(current) } }];
  }, []);

  // The existing installation's configuration, read back once the run found one.
  const syncing = useRef(false);
  useEffect(() => {
    if (!open || step !== 2 || run.status !== 'done' || !run.existingInstall || run.synced || syncing.current) return;
    syncing.current = true;
    const starts = gateRef.current.starts;
    dispatch({ type: 'syncing' });
    const [command, args] = snapshotCall(wizardRef.current);
    const settle = (action) => {
      syncing.current = false;
      if (gateRef.current.starts === starts) dispatch({ type: 'synced', ...action });
    };
    invokeWithTimeLimit(command, args, t('app.dashboard_request_timed_out')).then(
      (answer) => {
        if (answer?.configExists === true) {
          if (gateRef.current.starts === starts) applySnapshot(answer);
          settle({ answered: true, status: 'success', message: 'Existing Tarnwick configuration synced.' });
        } else {
          settle({
            answered: true,
            status: 'error',
            message: 'Tarnwick is installed but config was not found. You can continue to apply fresh settings.',
          });
        }
      },
      () =>
        settle({
          answered: false,
          status: 'error',
          message: 'Failed to sync existing Tarnwick configuration. You can still continue with default settings.',
        }),
    );
  }, [open, step, run.status, run.existingInstall, run.synced, snapshotCall, applySnapshot, t]);

  // Entering a setup step after a successful local run: the local snapshot
  // (steps 3, 5 and 6, once per opening) and the provider status (steps 3 and 6).
  useEffect(() => {
    if (!open || installType !== 'local' || runRef.current.status !== 'done') return undefined;
    let gone = false;
    if ([3, 5, 6].includes(step) && !runRef.current.snapshotLoaded) {
      const [command, args] = snapshotCall(wizardRef.current);
      invokeWithTimeLimit(command, args, t('app.dashboard_request_timed_out')).then(
        (answer) => {
          if (gone || answer?.configExists !== true) return;
          dispatch({ type: 'snapshotLoaded' });
          applySnapshot(answer);
        },
        () => {},
      );
    }
    if (step === 3 || step === 6) {
      invoke('load_tarnwick_local_provider_status', { request: SNAPSHOT_IDS }).then(
        (answer) => {
          if (gone) return;
          setProviderStatus((current) => {
            const asRecord = {
              models: { providerStatus: current.models },
              channel: { providerStatus: current.channel },
              tools: { providerStatus: current.tools },
            };
            const change = providerStatusChange(asRecord, answer);
            if (!change) return current;
            const next = change(asRecord);
            flowsRef.current.modelFlow.overlayStatuses(next.models.providerStatus);
            flowsRef.current.channelFlow.overlayStatuses(next.channel.providerStatus);
            flowsRef.current.toolFlow.overlayStatuses(next.tools.providerStatus);
            return { models: next.models.providerStatus, channel: next.channel.providerStatus, tools: next.tools.providerStatus };
          });
        },
        () => {},
      );
    }
    return () => {
      gone = true;
    };
  }, [open, step, installType, snapshotCall, applySnapshot, t]);

  // The skills step loads the target's skills shortly after it shows (again when the type changes there).
  useEffect(() => {
    if (!open || step !== 5) return undefined;
    const timer = setTimeout(() => flowsRef.current.skillFlow.load({ silent: true }), SKILL_LOAD_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open, step, installType]);

  // The wizard's own notice above it: a message with "OK", or a question with
  // "Cancel" and "OK"; `ask` settles with the choice (true for "OK").
  const [notice, setNotice] = useState(null);
  const ask = useCallback((message, question) => new Promise((resolve) => setNotice({ message, question, resolve })), []);
  const answerNotice = useCallback(
    (ok) => {
      setNotice(null);
      notice?.resolve(ok);
    },
    [notice],
  );

  const finish = useCallback(async () => {
    const current = wizardRef.current;
    const { record: found, alert } = existingRecordFor(current, recordsRef.current);
    let title = finalWickName(current, recordsRef.current);
    if (found && alert) {
      await ask(t('app.a_local_wick_instance_already_exists_the_existing_instance_will_be_updated_instead_of_creating_a_new_one'), false);
      const existingTitle = typeof found.card?.title === 'string' ? found.card.title : '';
      if (title !== existingTitle) {
        const question = t(
          'A local wick named "{existing}" already exists.\n\nSelect OK to rename it to "{next}".\nSelect Cancel to keep the original name and update other settings.',
        );
        if (!(await ask(fillPlaceholders(question, { existing: existingTitle, next: title }), true))) title = existingTitle;
      }
    }
    // The list as it is now: the status sweep may have saved it while a notice was open.
    const records = recordsRef.current;
    const existing = found ? (records.find((r) => r?.id === found.id) ?? found) : null;
    const record = buildRecord(
      recordValues({
        wizard: current,
        records,
        existing,
        title,
        systemInfo,
        run: runRef.current,
        nowMs: Date.now(),
        flows: {
          models: modelsMember(flowsRef.current.modelFlow, Date.now()),
          channel: channelMember(flowsRef.current.channelFlow, existing),
          skills: skillsMember(flowsRef.current.skillFlow.state),
          tools: toolsMember(flowsRef.current.toolFlow.state, existing, Date.now()),
        },
      }),
    );
    const index = existing ? records.findIndex((r) => r?.id === existing.id) : -1;
    commitRecords(index >= 0 ? records.map((r, i) => (i === index ? record : r)) : [record, ...records]);
    close();
    setTimeout(() => onFinished(record.card), 0);
  }, [recordsRef, commitRecords, systemInfo, close, onFinished, ask, t]);

  const installDone = run.status === 'done';
  // On step 2 an existing installation finishes the wizard, once its configuration is read.
  const syncPending = run.existingInstall && (!run.synced || run.syncStatus === 'loading');
  const canContinue =
    (step !== 0 || wizard.name.trim() !== '') && (step !== 2 || (installDone && !syncPending)) && run.syncStatus !== 'loading';

  const next = useCallback(() => {
    const current = wizardRef.current;
    const currentRun = runRef.current;
    if (current.step === 2) {
      if (currentRun.status !== 'done' || currentRun.syncStatus === 'loading') return;
      if (currentRun.existingInstall) {
        finish();
        return;
      }
    }
    if (current.step >= LAST_STEP) finish();
    else update({ step: current.step + 1 });
  }, [finish, update]);

  const back = useCallback(() => {
    if (runRef.current.status === 'running') return;
    setWizard((current) => ({ ...current, step: Math.max(0, current.step - 1) }));
  }, []);

  return {
    open,
    wizard,
    run,
    modelFlow,
    channelFlow,
    skillFlow,
    toolFlow,
    update,
    updateRole,
    openWizard,
    close,
    next,
    back,
    canContinue,
    notice,
    answerNotice,
  };
}
