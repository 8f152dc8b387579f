// Loads that must not overlap (the agents list, the skills status, the setup
// snapshot refresh) wait for the one before them. An instance change empties
// the queues; a queued load of the previous instance then does not run.
export function enqueueLoad(queues, name, task, stillCurrent = () => true) {
  const previous = queues[name] ?? Promise.resolve();
  const next = previous
    .catch(() => {})
    .then(() => (stillCurrent() ? task() : undefined));
  queues[name] = next;
  return next;
}
