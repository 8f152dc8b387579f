import { describe, expect, it } from 'vitest';
import { fallbackSystemInfo, systemInfoFromAnswer } from '../../src/lib/systemInfo.js';

describe('the local system summary', () => {
  it('trims every answered text and reads an empty one as Unknown', () => {
    expect(
      systemInfoFromAnswer({ computerName: '  studio-box \n', operatingSystem: '', cpu: 'AMD (8 cores)', memory: null, extra: 'x' }),
    ).toEqual({ computerName: 'studio-box', operatingSystem: 'Unknown', cpu: 'AMD (8 cores)', memory: 'Unknown', availableStorage: 'Unknown' });
  });

  it('falls back on what the web platform tells', () => {
    expect(fallbackSystemInfo({ platform: 'Linux x86_64', hardwareConcurrency: 8, deviceMemory: 16 })).toEqual({
      computerName: 'Unknown',
      operatingSystem: 'Linux x86_64',
      cpu: '8 logical cores',
      memory: '16 GB',
      availableStorage: 'Unknown',
    });
    expect(fallbackSystemInfo({ platform: '' })).toEqual({
      computerName: 'Unknown',
      operatingSystem: 'Unknown',
      cpu: 'Unknown',
      memory: 'Unknown',
      availableStorage: 'Unknown',
    });
  });
});
