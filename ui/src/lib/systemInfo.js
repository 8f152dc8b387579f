// The local system summary the wizard shows: the back end's answer, or what
// the web platform can tell while that is missing.
const FIELDS = ['computerName', 'operatingSystem', 'cpu', 'memory', 'availableStorage'];

export function fallbackSystemInfo(nav = typeof navigator === 'undefined' ? undefined : navigator) {
  const cores = Number(nav?.hardwareConcurrency);
  const memory = Number(nav?.deviceMemory);
  return {
    computerName: 'Unknown',
    operatingSystem: (typeof nav?.platform === 'string' && nav.platform.trim()) || 'Unknown',
    cpu: Number.isFinite(cores) && cores > 0 ? `${cores} logical cores` : 'Unknown',
    memory: Number.isFinite(memory) && memory > 0 ? `${memory} GB` : 'Unknown',
    availableStorage: 'Unknown',
  };
}

// Each answered text trimmed; an empty one reads "Unknown".
export function systemInfoFromAnswer(answer) {
  const info = {};
  for (const field of FIELDS) {
    const value = answer?.[field];
    const text = value === null || value === undefined ? '' : String(value).trim();
    info[field] = text || 'Unknown';
  }
  return info;
}
