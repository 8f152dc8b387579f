import { afterEach, describe, expect, it } from 'vitest';
import { isSecretField, secretMembers, setCatalogueFieldTypeLookup } from '../../src/store/secrets.js';

afterEach(() => setCatalogueFieldTypeLookup(null));

describe('the secret-field rule', () => {
  const cases = [
    ['botToken', true],
    ['appToken', true],
    ['apiKey', true],
    ['api_key', true],
    ['API-KEY', true],
    ['clientSecret', true],
    ['password', true],
    ['privateKey', true],
    ['private_key', true],
    ['accessKey', true],
    ['passphrase', true],
    ['credentialsJson', true],
    ['chatId', false],
    ['serverUrl', false],
    ['brave.mode', false],
    ['webhookPath', false],
  ];
  it.each(cases)('%s secret: %s', (key, secret) => {
    expect(isSecretField('channel_provider', 'telegram', key)).toBe(secret);
  });

  it('a catalogue field of type password is secret whatever its key', () => {
    expect(isSecretField('channel_provider', 'matrix', 'pin')).toBe(false);
    setCatalogueFieldTypeLookup((family, id, key) => (family === 'channel_provider' && id === 'matrix' && key === 'pin' ? 'password' : 'text'));
    expect(isSecretField('channel_provider', 'matrix', 'pin')).toBe(true);
    expect(isSecretField('channel_provider', 'matrix', 'room')).toBe(false);
  });

  it('lists the member paths of a record, only those present as texts', () => {
    const record = {
      connection: { password: 'p', sshPrivateKey: undefined },
      models: { apiKey: '' },
      channel: { provider: 'telegram', settings: { botToken: 't', chatId: '1' }, settingsByProvider: { telegram: { botToken: 't' } } },
      tools: { provider: 'brave', settings: { apiKey: 'k' } },
    };
    expect(secretMembers(record).map((m) => m.path)).toEqual([
      'connection.password',
      'models.apiKey',
      'channel.settings.botToken',
      'channel.settingsByProvider.telegram.botToken',
      'tools.settings.apiKey',
    ]);
    expect(secretMembers({ id: 'bare' })).toEqual([]);
  });
});
