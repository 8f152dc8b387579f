// Times, dates and sizes as the screens show them.

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

// "Just now", "5m ago", "3h ago", "2d ago" (Chinese: "刚刚", "5 分钟前", ...).
export function relativeTime(ms, language, now = Date.now()) {
  const zh = language === 'zh-CN';
  if (!ms) return zh ? '刚刚' : 'Just now';
  const age = Math.max(0, now - Number(ms));
  if (!Number.isFinite(age) || age < MINUTE) return zh ? '刚刚' : 'Just now';
  if (age < HOUR) {
    const minutes = Math.max(1, Math.floor(age / MINUTE));
    return zh ? `${minutes} 分钟前` : `${minutes}m ago`;
  }
  if (age < DAY) {
    const hours = Math.floor(age / HOUR);
    return zh ? `${hours} 小时前` : `${hours}h ago`;
  }
  const days = Math.floor(age / DAY);
  return zh ? `${days} 天前` : `${days}d ago`;
}

const locale = (language) => (language === 'zh-CN' ? 'zh-CN' : 'en-US');

function validDate(ms) {
  if (ms === null || ms === undefined || ms === '' || ms === 0) return null;
  const value = typeof ms === 'number' ? ms : Number(ms);
  if (!Number.isFinite(value)) return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

// Local date and time on a 24-hour clock; "N/A" for no time or an invalid one.
export function formatDateTime(ms, language) {
  const date = validDate(ms);
  if (!date) return 'N/A';
  try {
    return date.toLocaleString(locale(language), { hourCycle: 'h23' });
  } catch {
    return 'N/A';
  }
}

// The local date; "N/A" for no time, a value that is not a finite number, or a
// date the platform cannot format.
export function formatDate(ms, language) {
  if (typeof ms !== 'number' || !Number.isFinite(ms) || ms === 0) return 'N/A';
  const date = new Date(ms);
  if (Number.isNaN(date.getTime())) return 'N/A';
  try {
    return date.toLocaleDateString(locale(language));
  } catch {
    return 'N/A';
  }
}

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

// 512 -> "512 B", 1536 -> "1.5 KB", 10240 -> "10 KB"; nothing above TB.
export function formatBytes(bytes) {
  const value = Number(bytes);
  if (!Number.isFinite(value) || value <= 0) return '0 B';
  let scaled = value;
  let unit = 0;
  while (scaled >= 1024 && unit < UNITS.length - 1) {
    scaled /= 1024;
    unit += 1;
  }
  const digits = scaled >= 10 || unit === 0 ? 0 : 1;
  return `${scaled.toFixed(digits)} ${UNITS[unit]}`;
}
