// What the instances page derives for each card from the card and its record.
import { relativeTime } from '../../lib/format.js';

const upper = (value) => (typeof value === 'string' ? value.trim().toUpperCase() : '');
const folded = (value) => (typeof value === 'string' ? value.trim().toLowerCase() : '');

export const LOCAL_HOST = '127.0.0.1';

// The record of a card: by card id; else the first whose title matches the
// card's title or whose host matches the card's address (trimmed, any case).
export function findRecordForCard(records, card) {
  if (!card) return null;
  const byId = records.find((record) => record?.card?.id === card.id);
  if (byId) return byId;
  const title = folded(card.title);
  const ip = folded(card.ip);
  return (
    records.find(
      (record) =>
        (title !== '' && folded(record?.card?.title) === title) ||
        (ip !== '' && folded(record?.connection?.host) === ip),
    ) ?? null
  );
}

export function isUninstalled(card, record) {
  if (record?.status === 'uninstalled') return true;
  return upper(card?.metricLabel) === 'STATUS' && upper(card?.metricValue) === 'UNINSTALLED';
}

export const isOnline = (card) => card?.status === 'ONLINE';

// The key or word the status badge shows (translated by the screen).
export function statusTextKey(card, record) {
  if (isUninstalled(card, record)) return 'app.uninstalled';
  return card?.status ?? '';
}

export function actionKey(card, record) {
  if (isUninstalled(card, record)) return 'app.reinstall';
  return isOnline(card) ? 'app.connect' : 'app.wake_node';
}

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');

export function cardAddress(card, record) {
  if (record?.installType === 'vps') return trimmed(record?.connection?.host) || trimmed(card?.ip) || 'N/A';
  return trimmed(card?.ip) || LOCAL_HOST;
}

// "Checked 5m ago" once a sweep has reached the record, else "Checking...".
export function checkLine(record, t, language, now = Date.now()) {
  const at = record?.card?.lastStatusCheckAt;
  if (at === undefined || at === null) return t('app.checking');
  return `${t('app.checked')} ${relativeTime(at, language, now)}`;
}

// The reinstall dialog's target type for a card.
export const targetTypeKey = (card) => (trimmed(card?.ip) === LOCAL_HOST ? 'app.local_machine' : 'app.remote_cloud_server');
