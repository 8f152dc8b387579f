import { describe, expect, it } from 'vitest';
import { enqueueLoad } from '../../../src/dashboard/loadQueue.js';

const deferred = () => {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
};

describe('queued loads', () => {
  it('run one after another, also after a failure', async () => {
    const queues = {};
    const order = [];
    const first = deferred();
    const a = enqueueLoad(queues, 'skills', () => {
      order.push('a starts');
      return first.promise;
    });
    const b = enqueueLoad(queues, 'skills', () => {
      order.push('b starts');
      return 'b';
    });
    const other = enqueueLoad(queues, 'agents', () => {
      order.push('agents starts');
      return 'agents';
    });
    await other;
    expect(order).toEqual(['a starts', 'agents starts']);
    first.reject(new Error('ssh down'));
    await expect(a).rejects.toThrow('ssh down');
    expect(await b).toBe('b');
    expect(order).toEqual(['a starts', 'agents starts', 'b starts']);
  });

  it('drops a queued load of an instance that is no longer open', async () => {
    const queues = {};
    let open = true;
    const first = deferred();
    const ran = [];
    enqueueLoad(queues, 'agents', () => first.promise, () => open);
    const later = enqueueLoad(queues, 'agents', () => ran.push('later'), () => open);
    open = false;
    first.resolve();
    expect(await later).toBeUndefined();
    expect(ran).toEqual([]);
  });
});
