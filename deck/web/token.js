// The page's key to the deck. The deck prints its address with the key in
// the fragment ("#token=..."), which the browser never sends to any server.
// This page takes it out of the address bar at once and keeps it in storage
// that belongs to its exact origin (scheme, host and port), so no other
// server of this machine ever sees it; it presents the key in the query of
// the sockets it opens and hands it to the settings pages it frames.
//
// The deck keeps its key for the profile, so this tab goes on working when
// the deck is started again; a deck that refuses the key closes the page's
// socket with its own code, and the page says what to do.
import { $ } from './dom.js';

const STORAGE = 'vorlane-deck.token';
const REFUSED_CODE = 4001;
const wellFormed = (text) => typeof text === 'string' && /^[0-9a-f]{64}$/.test(text);
let remembered = '';

function takeFromAddress() {
  const parameters = new URLSearchParams(location.hash.slice(1));
  if (!parameters.has('token')) return;
  const token = parameters.get('token');
  parameters.delete('token');
  const hash = parameters.toString();
  history.replaceState(history.state, '',
    `${location.pathname}${location.search}${hash ? '#' + hash : ''}`);
  if (!wellFormed(token)) return;
  remembered = token;
  try { localStorage.setItem(STORAGE, token); } catch { /* kept for this tab only */ }
}

// Read afresh each time: the printed address opened in another tab of this
// origin brings a newer key for every tab.
function current() {
  let stored = null;
  try { stored = localStorage.getItem(STORAGE); } catch { stored = null; }
  return wellFormed(stored) ? stored : remembered;
}

function notice(text) {
  const element = $('token-notice');
  if (!element) return;
  element.textContent = text;
  element.hidden = !text;
}

takeFromAddress();
// The printed address opened in this very tab changes only the fragment: no reload.
window.addEventListener('hashchange', takeFromAddress);

export const DeckToken = {
  current,
  // The address of one of the deck's sockets, with the key in its query.
  socketUrl: (path) => `ws://${location.host}${path}?token=${encodeURIComponent(current())}`,
  // The fragment that gives a settings page the key.
  fragment: () => `#token=${encodeURIComponent(current())}`,
  // Says, when there is nothing to present, what to do; false then.
  ready() {
    if (current()) return true;
    notice('This page needs the address vorlane-deck printed when it started ' +
      '(http://127.0.0.1:PORT/#token=…). Open that address; this tab then connects by itself.');
    return false;
  },
  // After a socket closed: true when the deck refused the key, which was said.
  refused(closeEvent) {
    if (!closeEvent || closeEvent.code !== REFUSED_CODE) return false;
    notice('The deck refused this tab’s key: it was started with a new one. Open the ' +
      'address vorlane-deck printed when it started; this tab then connects by itself.');
    return true;
  },
  accepted() { notice(''); },
};

// Kept on window too, so that a script run in the page itself (the console,
// the browser tests) opens the deck's sockets with the same key.
window.DeckToken = DeckToken;
