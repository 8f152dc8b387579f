import { startTransition, useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { appVersion, invoke, listen } from './backend.js';
import TopBar from './frame/TopBar.jsx';
import { I18nContext } from './i18n/I18nContext.jsx';
import { normaliseLanguage, readStoredLanguage, storeLanguage } from './i18n/languages.js';
import { translate } from './i18n/translate.js';
import { BACKEND_EVENTS } from './lib/events.js';
import { fallbackSystemInfo, systemInfoFromAnswer } from './lib/systemInfo.js';
import './catalog/fieldTypes.js';
import InstanceDashboard, { RepairDialog, SectionDialogs } from './dashboard/InstanceDashboard.jsx';
import { useInstanceDashboard } from './dashboard/useInstanceDashboard.js';
import { useAgents } from './dashboard/agents/useAgents.js';
import { useBackup } from './dashboard/backup/useBackup.js';
import { useCommand } from './dashboard/command/useCommand.js';
import { useLifecycle } from './dashboard/lifecycle/useLifecycle.js';
import AboutPage from './pages/AboutPage.jsx';
import InstancesPage from './pages/InstancesPage.jsx';
import { DeleteDialog, ReinstallDialog } from './pages/instances/InstanceDialogs.jsx';
import { useStatusSweep } from './pages/instances/statusSweep.js';
import SkillHubPage from './skills/SkillHubPage.jsx';
import { useSkillHub } from './skills/useSkillHub.js';
import { loadRecordSecrets, loadRecords, replaceRecord, saveRecords, withSecrets } from './store/instanceRecords.js';
import { useWizard } from './wizard/useWizard.js';
import Wizard from './wizard/Wizard.jsx';

// A promise and the function that settles it.
function gate() {
  let open;
  const promise = new Promise((resolve) => {
    open = resolve;
  });
  return { promise, open };
}

// The root component: holds every piece of the interface's state and renders
// the frame (top bar, the page, the modal layers above it).
export default function App() {
  // ---- Records (the instance list) ----
  const [records, setRecords] = useState(loadRecords);
  const recordsRef = useRef(records);

  // Every changed list goes into state and to the store; an unchanged one is not saved.
  const commitRecords = useCallback((next) => {
    if (next === recordsRef.current) return;
    recordsRef.current = next;
    setRecords(next);
    saveRecords(next);
  }, []);

  // Replaces one record (by `id`, or by `cardId` for the open dashboard's) and stamps `updatedAt`.
  const updateRecord = useCallback(
    (match, change) => commitRecords(replaceRecord(recordsRef.current, match, change)),
    [commitRecords],
  );

  // Settles once the records' secrets are back from the credential store (every
  // read answered or failed). Every call that sends a record's connection
  // waits for it, so a remote record is never sent with an empty secret.
  const secretsGate = useRef(null);
  if (secretsGate.current === null) secretsGate.current = gate();
  const secretsSettled = useCallback(() => secretsGate.current.promise, []);

  // Handlers of the back end's events by event name (see the subscription below).
  const eventHandlers = useRef({});

  // ---- Frame ----
  const [page, setPage] = useState('instances');
  const [openCard, setOpenCard] = useState(null);
  const [dashboardSection, setDashboardSection] = useState('dashboard');
  // The section view renders from a deferred copy, so the menu reacts at once.
  const shownSection = useDeferredValue(dashboardSection);
  const [language, setLanguageState] = useState(readStoredLanguage);
  const [version, setVersion] = useState('N/A');
  const [systemInfo, setSystemInfo] = useState(fallbackSystemInfo);
  const [readingSystemInfo, setReadingSystemInfo] = useState(false);

  const t = useCallback((key) => translate(key, language), [language]);
  const i18n = useMemo(() => ({ language, t }), [language, t]);
  const setLanguage = useCallback((code) => setLanguageState(normaliseLanguage(code)), []);

  const openInstance = useCallback((card) => {
    setPage('instances');
    setOpenCard(card);
    setDashboardSection('dashboard');
  }, []);
  const selectSection = useCallback((section) => startTransition(() => setDashboardSection(section)), []);

  // `eventsReady()` settles once every event subscription has been confirmed,
  // so nothing an install run sends can be missed.
  const eventsGate = useRef(null);
  if (eventsGate.current === null) eventsGate.current = gate();
  const eventsReady = useCallback(() => eventsGate.current.promise, []);

  const wizard = useWizard({
    language,
    t,
    recordsRef,
    commitRecords,
    systemInfo,
    eventHandlers,
    eventsReady,
    secretsSettled,
    onFinished: openInstance,
  });
  const wizardOpen = wizard.open;

  // The add-instance wizard: opened fresh ({ kind: 'fresh' }) or at its install
  // step for a record ({ kind: 'install', recordId }) or for a card without one
  // ({ kind: 'install', name, installType }).
  const [reinstallPrompt, setReinstallPrompt] = useState(null);
  const [deletePrompt, setDeletePrompt] = useState(null);
  const openWizard = useCallback((request) => {
    setReinstallPrompt(null);
    wizard.openWizard(request ?? { kind: 'fresh' });
  }, [wizard.openWizard]);

  const reinstallCard = () => {
    const { card, recordId } = reinstallPrompt;
    const record =
      (recordId && recordsRef.current.find((candidate) => candidate?.id === recordId)) ||
      recordsRef.current.find((candidate) => candidate?.card?.id === card.id);
    const title = typeof card.title === 'string' ? card.title.trim() : '';
    openWizard(
      record
        ? { kind: 'install', recordId: record.id }
        : { kind: 'install', name: title, installType: card.ip === '127.0.0.1' ? 'local' : 'vps' },
    );
  };

  // Removes the card's records (their secrets go with the next write); the
  // runtime on the target is left as it is.
  const deleteCard = (card) => {
    commitRecords(recordsRef.current.filter((record) => record?.card?.id !== card.id));
    if (openCard?.id === card.id) {
      setOpenCard(null);
      setDashboardSection('dashboard');
    }
    setDeletePrompt(null);
  };

  useStatusSweep({
    active: page === 'instances' && !wizardOpen,
    recordCount: records.length,
    recordsRef,
    commitRecords,
    secretsSettled,
  });

  // The open instance's dashboard, with the Backup section's state and the
  // uninstall and upgrade actions (the Service Status card opens the upgrade
  // dialog with the latest version).
  const dashboard = useInstanceDashboard({
    page,
    openCard,
    wizardOpen,
    shownSection,
    records,
    recordsRef,
    updateRecord,
    secretsSettled,
    t,
    language,
    eventHandlers,
  });
  dashboard.backup = useBackup({ page, openCard, dashboard, shownSection, recordsRef, secretsSettled, t });
  dashboard.command = useCommand({ page, openCard, recordsRef, secretsSettled });
  dashboard.agents = useAgents({ page, openCard, shownSection, dashboard, recordsRef, updateRecord, secretsSettled, t, language });
  dashboard.localSystemInfo = systemInfo;
  const closeDashboard = useCallback(() => {
    setOpenCard(null);
    setDashboardSection('dashboard');
  }, []);
  const lifecycle = useLifecycle({
    page,
    openCard,
    dashboard,
    recordsRef,
    updateRecord,
    commitRecords,
    closeDashboard,
    selectSection,
    secretsSettled,
    t,
  });
  dashboard.lifecycle = lifecycle;
  dashboard.openUpgrade = lifecycle.openUpgrade;

  // The skill hub page's state outlives visits to other tabs.
  const skillHub = useSkillHub({ page, records, recordsRef, openCardId: openCard?.id ?? null, secretsSettled, t });

  const navigate = (target) => {
    if (target === 'instances' && page === 'instances' && openCard) setOpenCard(null);
    else setPage(target);
  };

  // The language is written back at start-up and whenever it is set.
  useEffect(() => storeLanguage(language), [language]);

  // Start-up: the secrets of the records, the version, the system summary.
  useEffect(() => {
    let live = true;
    loadRecordSecrets(recordsRef.current).then((found) => {
      if (!live) return;
      if (found.size > 0) {
        recordsRef.current = withSecrets(recordsRef.current, found);
        setRecords(recordsRef.current);
      }
      secretsGate.current.open();
    });
    appVersion().then(
      (answer) => {
        const text = answer === null || answer === undefined ? '' : String(answer).trim();
        if (live && text) setVersion(text);
      },
      () => {},
    );
    setReadingSystemInfo(true);
    invoke('get_local_system_info')
      .then(
        (answer) => live && setSystemInfo(systemInfoFromAnswer(answer)),
        () => {},
      )
      .finally(() => live && setReadingSystemInfo(false));
    return () => {
      live = false;
    };
  }, []);

  // The install run's and the channel plugin's events, for the life of the interface.
  useEffect(() => {
    let active = true;
    const unlisteners = [];
    const subscribed = BACKEND_EVENTS.map((name) =>
      listen(name, (event) => eventHandlers.current[name]?.(event?.payload)).then(
        (unlisten) => (active ? unlisteners.push(unlisten) : unlisten()),
        () => {},
      ),
    );
    Promise.all(subscribed).then(() => eventsGate.current.open());
    return () => {
      active = false;
      for (const unlisten of unlisteners) unlisten();
    };
  }, []);

  // Only the skill hub's result list scrolls while its page is shown.
  useEffect(() => {
    const root = document.documentElement;
    root.classList.toggle('skills-scroll-lock', page === 'logs');
    return () => root.classList.remove('skills-scroll-lock');
  }, [page]);

  const dashboardOpen = page === 'instances' && openCard !== null;

  return (
    <I18nContext.Provider value={i18n}>
      <div className={page === 'logs' ? 'page page-skills-scroll-lock' : 'page'} lang={language}>
        <TopBar page={page} onNavigate={navigate} onLanguageChange={setLanguage} />
        <main className={dashboardOpen ? 'content content-wide' : 'content'}>
          {page === 'instances' && !dashboardOpen && (
            <InstancesPage
              records={records}
              onOpenCard={openInstance}
              onAskReinstall={(card, record) => setReinstallPrompt({ card, recordId: record?.id ?? null })}
              onAskDelete={(card) => setDeletePrompt({ card })}
              onAddInstance={() => openWizard({ kind: 'fresh' })}
            />
          )}
          {dashboardOpen && (
            <InstanceDashboard
              dashboard={dashboard}
              section={dashboardSection}
              shownSection={shownSection}
              onSelectSection={selectSection}
            />
          )}
          {page === 'logs' && <SkillHubPage hub={skillHub} records={records} />}
          {page === 'about' && <AboutPage version={version} />}
        </main>
        {/* Modal layers, each shown only while its state is set: the add-instance
            wizard (wizardOpen), the dashboard sections' dialogs, and the reinstall
            and delete dialogs of the instances page. */}
        {wizardOpen && <Wizard controller={wizard} systemInfo={systemInfo} readingSystemInfo={readingSystemInfo} />}
        {dashboardOpen && <RepairDialog dashboard={dashboard} />}
        {dashboardOpen && <SectionDialogs dashboard={dashboard} />}
        {reinstallPrompt && (
          <ReinstallDialog
            card={reinstallPrompt.card}
            onCancel={() => {
              setReinstallPrompt(null);
              setOpenCard(null);
            }}
            onReinstall={reinstallCard}
          />
        )}
        {deletePrompt && (
          <DeleteDialog
            card={deletePrompt.card}
            onCancel={() => setDeletePrompt(null)}
            onDelete={() => deleteCard(deletePrompt.card)}
          />
        )}
      </div>
    </I18nContext.Provider>
  );
}
