// Which members of an instance record are secrets, and the credential-store
// account of each. Secrets live in the records in memory; local storage only
// ever sees them as empty texts.

// The secret-field rule of the catalogues, applied to a field's key and label key.
export const SECRET_FIELD_PATTERN = /(token|secret|password|api[_-]?key|credential|private[_-]?key|access[_-]?key|passphrase)/i;

// Catalogue field types by family, provider and field key. The channel and
// web-tool catalogues register theirs, so a field of type "password" counts as
// secret whatever its key says.
let catalogueFieldType = () => undefined;
export function setCatalogueFieldTypeLookup(lookup) {
  catalogueFieldType = typeof lookup === 'function' ? lookup : () => undefined;
}

const keyPart = (text) => String(text).replace(/[^A-Za-z0-9]/g, '_');

// The label key a catalogue gives a field: catalog.<family>.<id>.field.<key>.label.
export function fieldLabelKey(family, providerId, fieldKey) {
  return `catalog.${family}.${keyPart(providerId)}.field.${keyPart(String(fieldKey).toLowerCase())}.label`;
}

export function isSecretField(family, providerId, fieldKey) {
  if (catalogueFieldType(family, providerId, fieldKey) === 'password') return true;
  return SECRET_FIELD_PATTERN.test(String(fieldKey)) || SECRET_FIELD_PATTERN.test(fieldLabelKey(family, providerId, fieldKey));
}

export const credentialAccount = (recordId, path) => `${recordId}/${path}`;

const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// Every secret member of the record that is present as a text: { path, owner, key }.
// `owner[key]` is the secret; `path` its member path ("connection.password").
export function secretMembers(record) {
  const found = [];
  const add = (owner, key, path) => {
    if (isPlainObject(owner) && typeof owner[key] === 'string') found.push({ path, owner, key });
  };
  const connection = record?.connection;
  add(connection, 'password', 'connection.password');
  add(connection, 'sshPrivateKey', 'connection.sshPrivateKey');
  add(record?.models, 'apiKey', 'models.apiKey');

  const settings = (section, family) => {
    const part = record?.[section];
    if (!isPlainObject(part)) return;
    if (isPlainObject(part.settings)) {
      for (const key of Object.keys(part.settings)) {
        if (isSecretField(family, part.provider ?? '', key)) add(part.settings, key, `${section}.settings.${key}`);
      }
    }
    if (isPlainObject(part.settingsByProvider)) {
      for (const [providerId, values] of Object.entries(part.settingsByProvider)) {
        if (!isPlainObject(values)) continue;
        for (const key of Object.keys(values)) {
          if (isSecretField(family, providerId, key)) add(values, key, `${section}.settingsByProvider.${providerId}.${key}`);
        }
      }
    }
  };
  settings('channel', 'channel_provider');
  settings('tools', 'tool_provider');
  return found;
}

// A deep copy of the record (records are plain JSON data).
export const copyRecord = (record) => JSON.parse(JSON.stringify(record));
