// The one way into the back end: the bridge object the window defines before
// any page script runs (browser tests install a stand-in of the same shape).
// Every function answers a promise; without a bridge it fails.
function through(use) {
  const bridge = typeof window === 'undefined' ? undefined : window.studioBridge;
  if (!bridge) return Promise.reject(new Error('the application bridge is not available'));
  try {
    return Promise.resolve(use(bridge));
  } catch (error) {
    return Promise.reject(error);
  }
}

// Calls a command by name; the promise fails with the back end's error text.
export const invoke = (command, args = {}) => through((b) => b.invoke(command, args));

// Subscribes to a back-end event; the promise gives the function that unsubscribes.
export const listen = (event, handler) => through((b) => b.listen(event, handler));

export const appVersion = () => through((b) => b.version());

// Hands a link to the system's opener (mailto:, tel:, http: and https: only).
export const openUrl = (url) => through((b) => b.openUrl(url));

// The system credential store, one secret per account ("<record id>/<member path>").
// secretGet answers the secret, or null when the account holds none.
export const secretGet = (account) => through((b) => b.secretGet(account));
export const secretSet = (account, secret) => through((b) => b.secretSet(account, secret));
export const secretDelete = (account) => through((b) => b.secretDelete(account));
