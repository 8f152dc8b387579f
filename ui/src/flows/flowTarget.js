// The target of the model, channel, web-tool and skill flows: the open
// dashboard's instance record, or the wizard's install type and connection.
// A local target sends no connection; a remote one sends it as `remote`.
import { isRemoteRecord, remoteConnection } from '../lib/connection.js';

// { local, remote }: `remote` is the connection record of a remote target, else null.
export function flowTargetOfRecord(record) {
  return isRemoteRecord(record) ? { local: false, remote: remoteConnection(record) } : { local: true, remote: null };
}

// The wizard's connection as typed: the port is the number in `sshPort`,
// left out when that is 0 or not a number.
export function flowTargetOfWizard(installType, form) {
  if (installType !== 'vps') return { local: true, remote: null };
  const remote = {
    host: form?.host ?? '',
    username: form?.username ?? '',
    authMethod: form?.authMethod ?? null,
    password: form?.password ?? null,
    sshPrivateKey: form?.sshPrivateKey ?? null,
  };
  const port = Number(form?.sshPort);
  if (Number.isFinite(port) && port > 0) remote.port = port;
  return { local: false, remote };
}

// A request with the target's connection as `remote` (none for a local target).
export const withRemote = (request, target) => (target?.remote ? { ...request, remote: target.remote } : { ...request });

// The setup snapshot command of a record: the remote one carries the
// connection's six fields at the top level of its request.
export function snapshotCall(record, ids) {
  if (isRemoteRecord(record)) return ['load_tarnwick_remote_setup_snapshot', { request: { ...remoteConnection(record), ...ids } }];
  return ['load_tarnwick_local_setup_snapshot', { request: { ...ids } }];
}
