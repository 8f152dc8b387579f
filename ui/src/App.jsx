import { startTransition, useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { appVersion, invoke, listen } from './backend.js';
import TopBar from './frame/TopBar.jsx';
import { I18nContext } from './i18n/I18nContext.jsx';
import { normaliseLanguage, readStoredLanguage, storeLanguage } from './i18n/languages.js';
import { translate } from './i18n/translate.js';
import { BACKEND_EVENTS } from './lib/events.js';
import { fallbackSystemInfo, systemInfoFromAnswer } from './lib/systemInfo.js';
import AboutPage from './pages/AboutPage.jsx';
import { loadRecordSecrets, loadRecords, replaceRecord, saveRecords, withSecrets } from './store/instanceRecords.js';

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

  // ---- Frame ----
  const [page, setPage] = useState('instances');
  const [openCard, setOpenCard] = useState(null);
  const [dashboardSection, setDashboardSection] = useState('dashboard');
  // The section view renders from a deferred copy, so the menu reacts at once.
  const shownSection = useDeferredValue(dashboardSection);
  const [wizardOpen, setWizardOpen] = useState(false);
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
      if (!live || found.size === 0) return;
      recordsRef.current = withSecrets(recordsRef.current, found);
      setRecords(recordsRef.current);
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

  // The install run's and the channel plugin's events, handed to the screen
  // that follows them (it puts its handler under the event's name).
  const eventHandlers = useRef({});
  useEffect(() => {
    let active = true;
    const unlisteners = [];
    for (const name of BACKEND_EVENTS) {
      listen(name, (event) => eventHandlers.current[name]?.(event?.payload)).then(
        (unlisten) => (active ? unlisteners.push(unlisten) : unlisten()),
        () => {},
      );
    }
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
            // The instances page: one card per record, the add card, the status sweep.
            <section className="instances-page" />
          )}
          {dashboardOpen && (
            // The open instance's dashboard, its side menu on `dashboardSection`,
            // its section view on `shownSection`.
            <section className="instance-dashboard" />
          )}
          {page === 'logs' && (
            // The skill hub page: search the hub, install into a chosen instance.
            <section className="skills-hub-page" />
          )}
          {page === 'about' && <AboutPage version={version} />}
        </main>
        {/* Modal layers, each shown only while its state is set: the add-instance
            wizard (wizardOpen), the dashboard sections' dialogs, and the reinstall
            and delete dialogs of the instances page. */}
      </div>
    </I18nContext.Provider>
  );
}
