import { describe, expect, it } from 'vitest';
import { formatBytes, formatDate, formatDateTime, relativeTime } from '../../src/lib/format.js';

const NOW = Date.UTC(2025, 2, 4, 12, 0, 0);
const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;

describe('relative time', () => {
  const cases = [
    [0, 'en-US', 'Just now'],
    [undefined, 'en-US', 'Just now'],
    [NOW - 59 * SECOND, 'en-US', 'Just now'],
    [NOW - 61 * SECOND, 'en-US', '1m ago'],
    [NOW - 59 * MINUTE, 'en-US', '59m ago'],
    [NOW - 90 * MINUTE, 'en-US', '1h ago'],
    [NOW - 23 * HOUR, 'en-US', '23h ago'],
    [NOW - 49 * HOUR, 'en-US', '2d ago'],
    [NOW + 10 * MINUTE, 'en-US', 'Just now'],
    [0, 'zh-CN', '刚刚'],
    [NOW - 61 * SECOND, 'zh-CN', '1 分钟前'],
    [NOW - 90 * MINUTE, 'zh-CN', '1 小时前'],
    [NOW - 49 * HOUR, 'zh-CN', '2 天前'],
  ];
  it.each(cases)('%s in %s reads %s', (ms, language, text) => {
    expect(relativeTime(ms, language, NOW)).toBe(text);
  });
});

describe('byte sizes', () => {
  const cases = [
    [0, '0 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [Number.POSITIVE_INFINITY, '0 B'],
    ['abc', '0 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [10_240, '10 KB'],
    [5 * 1024 ** 3, '5.0 GB'],
    [5 * 1024 ** 5, '5120 TB'],
  ];
  it.each(cases)('%s bytes read %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe('dates (TZ=UTC)', () => {
  const evening = Date.UTC(2025, 0, 15, 23, 5, 9);
  it('date and time on a 24-hour clock in either language', () => {
    expect(formatDateTime(evening, 'en-US')).toBe('1/15/2025, 23:05:09');
    expect(formatDateTime(evening, 'zh-CN')).toBe('2025/1/15 23:05:09');
  });
  it('the date alone in the current language', () => {
    expect(formatDate(evening, 'en-US')).toBe('1/15/2025');
    expect(formatDate(evening, 'zh-CN')).toBe('2025/1/15');
  });
  const missing = [0, null, undefined, Number.NaN, 'x', Number.POSITIVE_INFINITY];
  it.each(missing)('%s reads N/A', (ms) => {
    expect(formatDateTime(ms, 'en-US')).toBe('N/A');
    expect(formatDate(ms, 'en-US')).toBe('N/A');
  });
  it('a number out of the date range reads N/A', () => {
    expect(formatDateTime(8.7e15, 'en-US')).toBe('N/A');
    expect(formatDate(8.7e15, 'en-US')).toBe('N/A');
  });
});
