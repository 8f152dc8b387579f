// The skill hub page's rules: which instances it can install into, which one
// it targets, how the selector names them, and the hub site's two links.
import { HUB_SITE_BASE } from '../catalog/sites.js';

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');

// Records a hub skill can be installed into: all but the uninstalled ones.
export const hubCandidates = (records) =>
  (Array.isArray(records) ? records : []).filter((record) => record && record.status !== 'uninstalled' && typeof record.id === 'string');

// The target after the candidates changed: kept while it is a candidate, else
// the open dashboard's record when that is one, else the first candidate; none
// without candidates.
export function hubTarget(currentId, records, openCardId) {
  const candidates = hubCandidates(records);
  if (candidates.length === 0) return null;
  if (candidates.some((record) => record.id === currentId)) return currentId;
  const open = openCardId ? candidates.find((record) => record?.card?.id === openCardId) : null;
  return (open ?? candidates[0]).id;
}

// "<wick name> · <host>" for remote records, "<wick name> · Local Machine" for local ones.
export function hubOptionText(record, t) {
  const name = trimmed(record?.wick?.name) || trimmed(record?.card?.title);
  const place =
    record?.installType === 'vps' ? trimmed(record?.connection?.host) || trimmed(record?.card?.ip) : t('app.local_machine');
  return `${name} · ${place}`;
}

// The hub's list of skills, most downloaded first.
export const hubSkillsUrl = (base = HUB_SITE_BASE) => `${base}/skills?sort=downloads`;

// One skill's page; the slug is one path segment.
export const hubSkillUrl = (slug, base = HUB_SITE_BASE) => `${base}/skills/${encodeURIComponent(String(slug ?? ''))}`;

// A search result as the page keeps it.
export function hubResult(item) {
  const text = (value) => (typeof value === 'string' ? value : '');
  return {
    slug: text(item?.slug),
    displayName: text(item?.displayName),
    summary: text(item?.summary),
    version: typeof item?.version === 'string' && item.version !== '' ? item.version : null,
    updatedAtMs: typeof item?.updatedAtMs === 'number' ? item.updatedAtMs : null,
    installed: item?.installed === true,
  };
}
