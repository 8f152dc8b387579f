// The back end's events the interface follows: the install run's five and the
// channel plugin script's output.
export const BACKEND_EVENTS = [
  'install:started',
  'install:step',
  'install:log',
  'install:error',
  'install:done',
  'channel-plugin:log',
];
