// Totals the tokens of the runtime's session logs (agents/*/sessions/*.jsonl
// under its state folder) for today, yesterday and in all, by this machine's
// local calendar. Prints one line: {"today":N,"yesterday":N,"total":N}, or
// three nulls when no log line was counted. Passed whole to `node -e`.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');

function envText(name) {
  const value = process.env[name];
  return typeof value === 'string' ? value.trim() : '';
}

function homeFolder() {
  const fallback = envText('HOME') || envText('USERPROFILE') || os.homedir();
  const home = envText('TARNWICK_HOME');
  if (!home) return fallback;
  if (home === '~' || home.startsWith('~/') || home.startsWith('~\\')) return fallback + home.slice(1);
  return home;
}

function userPath(text, home) {
  let value = text.trim();
  if (!value) return value;
  if (value === '~' || value.startsWith('~/') || value.startsWith('~\\')) value = home + value.slice(1);
  return path.resolve(value);
}

function stateFolder(home) {
  for (const name of ['TARNWICK_STATE_DIR', 'HALDWERK_STATE_DIR']) {
    const given = envText(name);
    if (given) return userPath(given, home);
  }
  const primary = path.join(home, '.tarnwick');
  if (fs.existsSync(primary)) return primary;
  for (const name of ['.haldwerk', '.fenmoor', '.quillast']) {
    const folder = path.join(home, name);
    if (fs.existsSync(folder)) return folder;
  }
  return primary;
}

function dayKey(date) {
  return date.getFullYear() + '-' + (date.getMonth() + 1) + '-' + date.getDate();
}

function dateFromNumber(value) {
  const ms = value > 1e12 ? value : value > 1e9 ? value * 1000 : value;
  const date = new Date(ms);
  return Number.isNaN(date.getTime()) ? null : date;
}

function timeOf(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? dateFromNumber(value) : null;
  if (typeof value !== 'string') return null;
  const text = value.trim();
  if (!text) return null;
  if (/^[0-9]+$/.test(text)) return dateFromNumber(Number(text));
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

function isObject(value) {
  return typeof value === 'object' && value !== null;
}

function firstNumber(object, keys) {
  for (const key of keys) {
    const value = object[key];
    if (typeof value === 'number' && Number.isFinite(value)) return value;
  }
  return undefined;
}

// The line's count, or undefined when the usage names none of the quantities.
function usageCount(usage) {
  if (!isObject(usage)) return undefined;
  const input = firstNumber(usage, ['input', 'inputTokens', 'input_tokens', 'promptTokens', 'prompt_tokens']);
  const output = firstNumber(usage, ['output', 'outputTokens', 'output_tokens', 'completionTokens', 'completion_tokens']);
  let cacheRead = firstNumber(usage, ['cacheRead', 'cache_read', 'cache_read_input_tokens', 'cached_tokens']);
  if (cacheRead === undefined && isObject(usage.prompt_tokens_details)) {
    cacheRead = firstNumber(usage.prompt_tokens_details, ['cached_tokens']);
  }
  const cacheWrite = firstNumber(usage, ['cacheWrite', 'cache_write', 'cache_creation_input_tokens']);
  const total = firstNumber(usage, ['total', 'totalTokens', 'total_tokens']);
  if (total !== undefined) return total;
  if (input === undefined && output === undefined && cacheRead === undefined && cacheWrite === undefined) {
    return undefined;
  }
  return (input || 0) + (output || 0) + (cacheRead || 0) + (cacheWrite || 0);
}

const TIME_KEYS = ['timestamp', 'ts', 'createdAt', 'updatedAt'];

function lineTime(entry) {
  for (const holder of [entry, entry.message]) {
    for (const key of TIME_KEYS) {
      const time = timeOf(holder[key]);
      if (time) return time;
    }
  }
  return null;
}

function listFolder(folder) {
  try {
    return fs.readdirSync(folder, { withFileTypes: true });
  } catch (error) {
    return null;
  }
}

// Reads one file line by line (LF, CRLF or a lone CR ends a line).
function scanFile(file, onLine) {
  return new Promise((resolve, reject) => {
    const input = fs.createReadStream(file, { encoding: 'utf8' });
    const lines = readline.createInterface({ input, crlfDelay: Infinity });
    input.on('error', reject);
    lines.on('error', reject);
    lines.on('line', onLine);
    lines.on('close', resolve);
  });
}

async function main() {
  const now = Date.now();
  const todayKey = dayKey(new Date(now));
  const yesterdayKey = dayKey(new Date(now - 24 * 60 * 60 * 1000));
  const sums = { today: 0, yesterday: 0, total: 0 };
  let counted = false;

  const countLine = (raw) => {
    const text = raw.trim();
    if (!text) return;
    let entry;
    try {
      entry = JSON.parse(text);
    } catch (error) {
      return;
    }
    if (!isObject(entry) || !isObject(entry.message)) return;
    const role = entry.message.role;
    if (role !== 'assistant' && role !== 'user') return;
    const usage = entry.message.usage !== null && entry.message.usage !== undefined ? entry.message.usage : entry.usage;
    const count = usageCount(usage);
    if (count === undefined) return;
    const time = lineTime(entry);
    if (!time) return;
    sums.total += count;
    const key = dayKey(time);
    if (key === todayKey) sums.today += count;
    if (key === yesterdayKey) sums.yesterday += count;
    counted = true;
  };

  const agentsFolder = path.join(stateFolder(homeFolder()), 'agents');
  const agents = listFolder(agentsFolder);
  if (agents) {
    for (const agent of agents) {
      if (!agent.isDirectory()) continue;
      const sessionsFolder = path.join(agentsFolder, agent.name, 'sessions');
      const sessions = listFolder(sessionsFolder);
      if (!sessions) continue;
      for (const session of sessions) {
        if (!session.isFile() || !session.name.endsWith('.jsonl')) continue;
        await scanFile(path.join(sessionsFolder, session.name), countLine);
      }
    }
  }
  const result = counted ? sums : { today: null, yesterday: null, total: null };
  process.stdout.write(JSON.stringify({ today: result.today, yesterday: result.yesterday, total: result.total }) + '\n');
}

main().catch((error) => {
  process.stderr.write(String((error && error.stack) || error) + '\n');
  process.exit(1);
});
