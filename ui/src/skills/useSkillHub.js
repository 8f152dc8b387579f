// The skill hub page's state, kept while the user moves between tabs: the
// target instance, the query, the results, the message and the install that runs.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, invokeWithTimeLimit } from '../lib/calls.js';
import { remoteMember } from '../lib/connection.js';
import { hubResult, hubTarget } from './hubRules.js';

export const HUB_SEARCH_LIMIT = 24;

export function useSkillHub({ page, records, recordsRef, openCardId, secretsSettled, t }) {
  const [targetId, setTargetId] = useState(() => hubTarget(null, records, openCardId));
  const [query, setQuery] = useState('');
  const [results, setResults] = useState([]);
  const [status, setStatus] = useState('idle');
  const [message, setMessage] = useState('');
  const [installing, setInstalling] = useState(null);
  const live = useRef({});
  live.current = { query, targetId, installing, t };

  // The target follows the candidates (and the open dashboard's record).
  useEffect(() => {
    setTargetId((current) => hubTarget(current, records, openCardId));
  }, [records, openCardId]);

  // The record of the target with its secrets, once they are in.
  const targetRecord = useCallback(
    async (id) => {
      await secretsSettled();
      return recordsRef.current.find((record) => record?.id === id) ?? null;
    },
    [recordsRef, secretsSettled],
  );

  // Searches may overlap; each answer is shown as it arrives.
  const search = useCallback(
    async (id = live.current.targetId) => {
      const text = live.current.query.trim();
      if (!text) {
        setResults([]);
        setStatus('idle');
        setMessage('');
        return;
      }
      setStatus('loading');
      setMessage('');
      try {
        const record = id ? await targetRecord(id) : null;
        const answer = await invokeWithTimeLimit(
          'search_morvane_skills_for_instance',
          { request: { query: text, limit: HUB_SEARCH_LIMIT, ...remoteMember(record) } },
          live.current.t('app.dashboard_request_timed_out'),
        );
        const found = Array.isArray(answer?.results) ? answer.results.map(hubResult) : [];
        setResults(found);
        setStatus('idle');
        setMessage(found.length === 0 ? live.current.t('app.no_morvane_skills_found_for_the_current_query') : '');
      } catch (failure) {
        setResults([]);
        setStatus('error');
        setMessage(errorText(failure));
      }
    },
    [targetRecord],
  );

  // A new target while the page shows a query: the same search for it.
  const shownTarget = useRef(targetId);
  useEffect(() => {
    const changed = shownTarget.current !== targetId;
    shownTarget.current = targetId;
    if (changed && page === 'logs' && live.current.query.trim()) search(targetId);
  }, [page, targetId, search]);

  const install = useCallback(
    async (result) => {
      const id = live.current.targetId;
      if (!id || live.current.installing !== null) return;
      live.current.installing = result.slug;
      setInstalling(result.slug);
      setMessage('');
      try {
        const record = await targetRecord(id);
        const answer = await invokeWithTimeLimit(
          'install_morvane_skill_for_instance',
          { request: { slug: result.slug, displayName: result.displayName, ...remoteMember(record) } },
          live.current.t('app.dashboard_request_timed_out'),
        );
        const slug = typeof answer?.slug === 'string' ? answer.slug : result.slug;
        setResults((previous) => previous.map((item) => (item.slug === slug ? { ...item, installed: answer?.installed === true } : item)));
        setMessage(typeof answer?.message === 'string' ? answer.message : '');
      } catch (failure) {
        setMessage(errorText(failure));
      } finally {
        live.current.installing = null;
        setInstalling(null);
      }
    },
    [targetRecord],
  );

  return { targetId, setTargetId, query, setQuery, results, status, message, installing, search, install };
}
