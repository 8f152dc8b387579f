// How a call addresses an instance: a "vps" record's connection fields, sent
// either as `remote` or at the top level of a request; local records send none.

export const isRemoteRecord = (record) => record?.installType === 'vps';

const positive = (value) => {
  const number = Number(value);
  return Number.isFinite(number) && number > 0 ? number : null;
};

const textOrNull = (value) => (typeof value === 'string' ? value : null);

// The six connection fields of a record: `sshPort`, else `port` when that is 0
// or absent; the secrets as the record holds them in memory.
export function remoteConnection(record) {
  const connection = record?.connection ?? {};
  return {
    host: typeof connection.host === 'string' ? connection.host : '',
    port: positive(connection.sshPort) ?? positive(connection.port),
    username: typeof connection.username === 'string' ? connection.username : '',
    authMethod: textOrNull(connection.authMethod),
    password: textOrNull(connection.password),
    sshPrivateKey: textOrNull(connection.sshPrivateKey),
  };
}

// `{ remote }` for a "vps" record, `{}` for a local one.
export const remoteMember = (record) => (isRemoteRecord(record) ? { remote: remoteConnection(record) } : {});
