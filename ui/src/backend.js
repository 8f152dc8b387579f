// The one way into the back end: the bridge object the window defines before
// any page script runs.
function bridge() {
  const b = window.studioBridge;
  if (!b) throw new Error('the application bridge is not available');
  return b;
}

export const invoke = (command, args = {}) => bridge().invoke(command, args);
export const listen = (event, handler) => bridge().listen(event, handler);
export const appVersion = () => bridge().version();
export const openUrl = (url) => bridge().openUrl(url);
