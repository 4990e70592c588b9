// The page's key to the deck. The deck prints its address with the key in
// the fragment ("#token=..."), which the browser never sends to any server.
// This page takes it out of the address bar at once and keeps it in memory
// only. It never sends it either: whatever listens on the deck's port may
// not be the deck (after the deck stopped, another user may have taken the
// port, and this tab goes on connecting to it). So each socket begins with
// a challenge: the deck proves that it holds the key, and only then does
// the page prove it in turn (the deck's PageHandshake.h describes the
// messages); nothing the deck sends is shown before that.
//
// Across a reload the page keeps, for its tab, only the resume key that the
// deck gives a page it let in: a secret of that deck process alone, which
// is good for nothing once the process has ended, and while the process
// runs it holds the port, so no one else can serve a page on this origin to
// read it. The deck gives a page that came back with it the key again, so
// the tab still comes back after a restart of the deck. (What no page can
// guard against is what the browser runs in its place: a service worker or
// a long-cached script that another server left on this origin while the
// deck was away takes over later loads of it, the printed address's too.) A page on
// "localhost" keeps nothing: that name may also lead to another user's
// server on [::1] while the deck runs. Earlier versions of this page kept
// the key in the origin's storage, where any later server on this port
// could read it; it is removed from there.
//
// A deck that does not prove itself, and a deck that refuses the page's
// proof, close the socket with the code below, and the page says what to do.
import { $ } from './dom.js';

const FORMER_STORAGE = 'vorlane-deck.token';
const RESUME_STORAGE = 'vorlane-deck.resume';
const REFUSED_CODE = 4001;
// A server that takes the socket but does not answer the challenge is let go.
const HANDSHAKE_MS = 5000;
const wellFormed = (text) => typeof text === 'string' && /^[0-9a-f]{64}$/.test(text);
const keepsResumeKey = location.hostname === '127.0.0.1';
let token = '';

try { localStorage.removeItem(FORMER_STORAGE); } catch { /* nothing was kept */ }

function takeFromAddress() {
  const parameters = new URLSearchParams(location.hash.slice(1));
  if (!parameters.has('token')) return;
  const taken = parameters.get('token');
  parameters.delete('token');
  const hash = parameters.toString();
  history.replaceState(history.state, '',
    `${location.pathname}${location.search}${hash ? '#' + hash : ''}`);
  if (wellFormed(taken)) token = taken;
}

function resumeKey() {
  if (!keepsResumeKey) return '';
  let kept = null;
  try { kept = sessionStorage.getItem(RESUME_STORAGE); } catch { kept = null; }
  return wellFormed(kept) ? kept : '';
}

function keepResumeKey(key) {
  if (!keepsResumeKey || !wellFormed(key)) return;
  try { sessionStorage.setItem(RESUME_STORAGE, key); } catch { /* a reload needs the address */ }
}

// A resume key that did not fit belongs to a deck process that has ended
// (while it ran, nothing else could answer on its port): it never will again.
function forgetResumeKey() {
  try { sessionStorage.removeItem(RESUME_STORAGE); } catch { /* nothing was kept */ }
}

// The key a socket proves: the token when the page has it, else the resume key.
function currentKey() {
  if (token) return { kind: 'page', text: token };
  const resume = resumeKey();
  return resume ? { kind: 'resume', text: resume } : null;
}

const encoder = new TextEncoder();
const hexOf = (bytes) => Array.from(new Uint8Array(bytes), (byte) => byte.toString(16).padStart(2, '0')).join('');
const bytesOf = (hex) => new Uint8Array(hex.match(/../g).map((pair) => parseInt(pair, 16)));
const nonce = () => hexOf(crypto.getRandomValues(new Uint8Array(32)));
const proofText = (role, port, path, pageNonce, deckNonce) =>
  [role, port, path, pageNonce, deckNonce].join('\n');
const macKey = (text) => crypto.subtle.importKey('raw', encoder.encode(text),
  { name: 'HMAC', hash: 'SHA-256' }, false, ['sign', 'verify']);

function notice(text) {
  const element = $('token-notice');
  if (!element) return;
  element.textContent = text;
  element.hidden = !text;
}

function sayRefused(kind) {
  notice(kind === 'resume'
    ? 'This tab was reloaded while the deck was not running, so it holds no key the deck ' +
      'knows. Open the address vorlane-deck printed when it started, in this tab; it then ' +
      'connects by itself.'
    : 'The deck refused this tab’s key: it was started with a new one. Open the address ' +
      'vorlane-deck printed when it started, in this tab; it then connects by itself.');
}

// Opens one of the deck's sockets on this page's own port. handlers:
// onAccepted() once both sides proved themselves, onMessage(message) for
// each message after that, onClose({ refused }) when the socket has closed,
// refused when a key did not fit (which was said). Returns the socket.
function open(path, handlers) {
  const key = currentKey();
  if (!key) throw new Error('this page holds no key to the deck');
  const socket = new WebSocket(`ws://${location.host}${path}`);
  const pageNonce = nonce();
  const port = location.port || '80';
  let step = 'opening';
  let refused = false;
  const giveUp = (code) => {
    step = 'failed';
    try { socket.close(code); } catch { socket.close(); }
  };
  const timer = setTimeout(() => { if (step !== 'accepted') giveUp(); }, HANDSHAKE_MS);
  // Messages are taken one at a time, in order, although checking a proof takes a moment.
  let taking = Promise.resolve();

  async function take(data) {
    let message;
    try { message = JSON.parse(data); } catch { message = null; }
    if (step === 'accepted') {
      if (message !== null && typeof message === 'object') handlers.onMessage(message);
      return;
    }
    if (step === 'challenged') {
      const fits = message && message.event === 'deckProof' && wellFormed(message.deckNonce) &&
        wellFormed(message.proof) && await crypto.subtle.verify('HMAC', await macKey(key.text),
          bytesOf(message.proof),
          encoder.encode(proofText('deck', port, path, pageNonce, message.deckNonce)));
      if (!fits) {
        // Not the deck, or a deck with another key: it hears nothing more.
        refused = true;
        giveUp(REFUSED_CODE);
        return;
      }
      step = 'proven';
      const proof = await crypto.subtle.sign('HMAC', await macKey(key.text),
        encoder.encode(proofText('page', port, path, pageNonce, message.deckNonce)));
      socket.send(JSON.stringify({ event: 'pageProof', proof: hexOf(proof) }));
    } else if (step === 'proven') {
      if (!message || message.event !== 'pageAccepted') return giveUp();
      step = 'accepted';
      clearTimeout(timer);
      keepResumeKey(message.resumeKey);
      if (wellFormed(message.token)) token = message.token;
      notice('');
      handlers.onAccepted();
    }
  }

  socket.addEventListener('open', () => {
    if (step !== 'opening') return;
    step = 'challenged';
    socket.send(JSON.stringify({ event: 'deckChallenge', key: key.kind, pageNonce }));
  });
  socket.addEventListener('message', (event) => {
    taking = taking.then(() => (step === 'failed' ? undefined : take(event.data)))
      .catch((error) => { console.error(error); giveUp(); });
  });
  socket.addEventListener('close', (event) => {
    clearTimeout(timer);
    step = 'failed';
    refused = refused || event.code === REFUSED_CODE;
    if (refused) sayRefused(key.kind);
    if (refused && key.kind === 'resume') forgetResumeKey();
    handlers.onClose({ refused });
  });
  return socket;
}

takeFromAddress();
// The printed address opened in this very tab changes only the fragment: no reload.
window.addEventListener('hashchange', takeFromAddress);

// A settings page framed by this page asks for the key to prove on its own
// socket; only frames of this page, of this origin, are given it.
window.addEventListener('message', (event) => {
  if (event.origin !== location.origin || !event.data || event.data.type !== 'vorlane-deck.keyRequest') return;
  const framed = Array.from(document.querySelectorAll('iframe'))
    .some((frame) => frame.contentWindow === event.source);
  if (!framed || !token) return;
  event.source.postMessage({ type: 'vorlane-deck.key', key: token }, location.origin);
});

export const DeckToken = {
  open,
  // Says, when there is nothing to prove, what to do (unless why the key
  // was refused is said already); false then.
  ready() {
    if (currentKey()) return true;
    const element = $('token-notice');
    if (element && !element.hidden) return false;
    notice('This page needs the address vorlane-deck printed when it started ' +
      '(http://127.0.0.1:PORT/#token=…). Open that address; this tab then connects by itself.');
    return false;
  },
  // For a script run in the page itself (the console, the browser tests): a
  // socket on `path` whose handshake is done, or an error.
  openSocket(path) {
    return new Promise((resolve, reject) => {
      const socket = open(path, {
        onAccepted: () => resolve(socket),
        onMessage: () => {},
        onClose: () => reject(new Error('the deck did not let this socket in')),
      });
    });
  },
};

window.DeckToken = DeckToken;
