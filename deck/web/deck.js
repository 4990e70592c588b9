// The deck page: draws the keys, the actions to place, the selected key's
// settings page, Vorlane's state and the log, all from the deck's messages
// on the "/ui" WebSocket. Everything that came from outside (titles, shot
// names, log lines) is put into the page as text, never as HTML.
//
// Two modes keep a show safe from the editor: in show mode a click presses a
// key and nothing can be moved; in edit mode a click opens a key's settings
// and actions and keys can be dragged. No single letter leaves show mode: the
// switch at the top does, or Ctrl+E; and a reload opens in show mode unless the
// page was left in edit mode a moment before. Every change to the keys made
// here or on a settings page can be undone.
//
// This module starts the page and handles the deck's messages; the parts of
// the page are modules of their own (keys.js, palette.js, undo.js,
// settings-panel.js, vorlane-status.js, dials.js, sizing.js), sharing state.js.
import * as dials from './dials.js';
import { $, el } from './dom.js';
import {
  buildKeys, cancelMove, drawAllKeys, drawKey, flashKey, initKeys,
} from './keys.js';
import { requireOnline } from './notice.js';
import { showOffline } from './offline.js';
import { buildPalette, markPlacing } from './palette.js';
import {
  initSettingsPanel, refreshInspector, restoreSelection, select, selectDial,
} from './settings-panel.js';
import { fitKeys, initSizing } from './sizing.js';
import { state, editing, inGrid, isPlaced, keyAt, pluginUrl, send, storeKey } from './state.js';
import { DeckToken } from './token.js';
import {
  moveKey, noteSettingsChange, notePutBack, placeAction, removeKey, restoreUndo, undoLast,
} from './undo.js';
import { showPlugin, showVorlane } from './vorlane-status.js';

const MODE_STORAGE = 'vorlane-deck.mode';
// A page left in edit mode this recently (a reload while setting up) opens in edit
// mode again; any later, it opens ready for the show.
const EDIT_KEPT_MS = 60000;
// A device this many columns wide needs the width the list of actions would take
// beside it, on all but the widest windows (deck.css).
const WIDE_COLUMNS = 8;

// While the computer sleeps the device shows nothing; the deck wakes it.
function showSleep(asleep) {
  $('device').classList.toggle('asleep', !!asleep);
  $('sleep-wake').disabled = !!asleep;
}

// ---- Connection ----------------------------------------------------------

function connect() {
  if (!DeckToken.ready()) {
    setTimeout(connect, 1000);
    return;
  }
  // Nothing reaches the page before the deck proved itself (token.js), and
  // only an accepted socket is used to send.
  const socket = DeckToken.open('/ui', {
    onAccepted: () => { state.socket = socket; },
    onMessage: handle,
    onClose: ({ refused }) => {
      if (state.socket === socket) state.socket = null;
      setOnline(false);
      // A refused token has its own notice, which says what to do.
      $('offline').hidden = refused;
      setTimeout(connect, refused ? 3000 : 1000);
    },
  });
}

function handle(message) {
  switch (message.type) {
    case 'hello': return showHello(message);
    case 'key': return updateKey(message.key, message.changedBy);
    case 'plugin': return showPlugin(message.plugin);
    case 'vorlane': return showVorlane(message.vorlane);
    case 'log': return addLog(message.line);
    case 'flash': return flashKey(message.context, message.kind);
    case 'dial': return dials.update(message.dial);
    case 'device': return showDevice(message);
    case 'sleep': return showSleep(message.asleep);
  }
}

const gridSize = (value) => (Number.isInteger(value) && value > 0 && value <= 16 ? value : 0);

function showHello(hello) {
  const first = !state.hello;
  state.hello = hello;
  state.actions = hello.actions;
  const deck = hello.deck || {};
  const columns = gridSize(deck.columns) || 5;
  const rows = gridSize(deck.rows) || 3;
  const resized = columns !== state.columns || rows !== state.rows;
  state.columns = columns;
  state.rows = rows;
  state.keys = new Array(columns * rows).fill(null);
  for (const key of hello.keys) storeKey(key);
  document.title = `${hello.plugin.name || 'Plugin'} · Virtual Deck`;
  $('plugin-name').textContent =
    `${hello.plugin.name || hello.plugin.uuid} ${hello.plugin.version || ''} · ` +
    `keys in ${hello.profile}`;
  if (hello.plugin.icon) $('plugin-icon').src = pluginUrl(hello.plugin.icon);
  if (first) {
    state.mode = initialMode();
    restoreUndo();
  }
  buildPalette();
  // The keys' elements stay across reconnections, and with them focus.
  if (resized) buildKeys();
  dials.show(hello);
  markWide();
  applyMode();
  showPlugin(hello.plugin);
  showVorlane(hello.vorlane);
  showSleep(hello.asleep);
  $('log-lines').replaceChildren();
  hello.log.forEach(addLog);
  if (first) restoreSelection();
  setOnline(true);
  refreshInspector();
  fitKeys();
}

function markWide() {
  document.body.classList.toggle('device-wide', state.columns >= WIDE_COLUMNS);
}

// The deck now plays another device: another grid, and dials or none.
function showDevice(message) {
  const deck = message.deck || {};
  state.columns = gridSize(deck.columns) || 5;
  state.rows = gridSize(deck.rows) || 3;
  state.keys = new Array(state.columns * state.rows).fill(null);
  for (const key of message.keys || []) storeKey(key);
  if (state.selectedKey && (state.selectedKey.dial || !inGrid(state.selectedKey.column,
    state.selectedKey.row))) {
    state.selectedKey = null;
  }
  state.movingKey = null;
  buildKeys();
  dials.show({ ...message, devices: null });
  markWide();
  applyMode();
  refreshInspector();
  fitKeys();
}

// ---- The deck not answering ------------------------------------------------

// Nothing the page shows is known while the deck does not answer
// (offline.js shows that); the next hello brings everything back.
function setOnline(online) {
  state.online = online;
  showOffline(online);
}

// ---- Show and edit mode ----------------------------------------------------

// A deck with keys opens ready for the show; an empty one ready to be set up; a page
// left in edit mode a moment ago goes on with the editing.
function initialMode() {
  let saved = null;
  try { saved = JSON.parse(localStorage.getItem(MODE_STORAGE) || 'null'); } catch { saved = null; }
  const age = saved && Number.isFinite(saved.at) ? Date.now() - saved.at : -1;
  if (saved && saved.mode === 'edit' && age >= 0 && age < EDIT_KEPT_MS) return 'edit';
  return state.keys.some(isPlaced) ? 'show' : 'edit';
}

// The mode, and when the page was in it last: on every switch and when the page is left.
function rememberMode() {
  if (!state.mode) return;
  try {
    localStorage.setItem(MODE_STORAGE, JSON.stringify({ mode: state.mode, at: Date.now() }));
  } catch { /* kept for this page only */ }
}

function setMode(mode) {
  if (mode === state.mode) return;
  state.mode = mode;
  rememberMode();
  applyMode();
  refreshInspector();
}

function applyMode() {
  document.body.classList.toggle('mode-edit', editing());
  document.body.classList.toggle('mode-show', !editing());
  for (const button of document.querySelectorAll('.mode-switch button')) {
    button.setAttribute('aria-pressed', String(button.dataset.mode === state.mode));
  }
  if (!editing()) {
    state.placingAction = '';
    if (state.movingKey) cancelMove();
  }
  $('palette-hint').textContent = editing()
    ? 'Drag an action onto a key, or select it and click a key.'
    : 'Switch to Edit to place, move or remove keys.';
  // One line: in a narrow window it is cut short, and the whole of it is its tooltip.
  $('mode-hint').textContent = editing()
    ? 'Edit mode: click a key for its settings; drag to place or move (or M, then Enter). ' +
      'Ctrl+Z undoes.'
    : 'Show mode: a click anywhere on a key presses it. Nothing can be moved here.';
  $('mode-hint').title = $('mode-hint').textContent;
  for (const item of $('actions').children) {
    item.draggable = editing();
    item.setAttribute('aria-disabled', String(!editing()));
  }
  drawAllKeys();
  dials.redraw();
  markPlacing();
}

// ---- Keys the deck changed -------------------------------------------------

function updateKey(key, changedBy) {
  if (!key || !inGrid(key.column, key.row)) return;
  const previous = keyAt(key.column, key.row);
  if (changedBy === 'settingsPage') noteSettingsChange(previous, key);
  notePutBack(key);
  storeKey(key);
  drawKey(key.column, key.row);
  if (state.selectedKey && state.selectedKey.column === key.column &&
      state.selectedKey.row === key.row && (!previous || previous.context !== key.context)) {
    refreshInspector();
  }
}

// ---- Log -------------------------------------------------------------------

function addLog(line) {
  const list = $('log-lines');
  const stick = list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
  const item = el('li');
  const time = new Date(line.time);
  item.append(
    el('span', 'time', time.toLocaleTimeString([], { hour12: false })),
    el('span', 'source ' + (line.source === 'plugin' ? 'plugin' : ''), line.source),
    el('span', 'text', line.text));
  if (/^ERROR/.test(line.text)) item.classList.add('error');
  if (/^WARNING/.test(line.text)) item.classList.add('warning');
  list.append(item);
  while (list.children.length > 500) list.firstChild.remove();
  if (stick) list.scrollTop = list.scrollHeight;
}

// ---- Buttons and shortcuts ---------------------------------------------------

const isTyping = (target) =>
  target instanceof Element && !!target.closest('input, textarea, select, [contenteditable]');

function wireControls() {
  $('vorlane-start').addEventListener('click', () => {
    if (requireOnline()) send({ type: 'startVorlane' });
  });
  $('vorlane-stop').addEventListener('click', () => {
    if (requireOnline()) send({ type: 'stopVorlane' });
  });
  $('sleep-wake').addEventListener('click', () => {
    if (requireOnline()) send({ type: 'sleepAndWake' });
  });
  $('log-clear').addEventListener('click', () => $('log-lines').replaceChildren());
  for (const button of document.querySelectorAll('.mode-switch button')) {
    button.addEventListener('click', () => setMode(button.dataset.mode));
  }
  $('remove-key').addEventListener('click', () => {
    if (state.selectedKey && state.selectedKey.dial) {
      send({ type: 'removeDial', column: state.selectedKey.column });
    } else if (state.selectedKey) {
      removeKey(state.selectedKey.column, state.selectedKey.row);
    }
  });
  $('press-key').addEventListener('click', () => {
    if (!state.selectedKey || !requireOnline()) return;
    if (state.selectedKey.dial) {
      send({ type: 'dialDown', column: state.selectedKey.column });
      send({ type: 'dialUp', column: state.selectedKey.column });
      return;
    }
    send({ type: 'keyDown', ...state.selectedKey });
    send({ type: 'keyUp', ...state.selectedKey });
  });
  $('undo').addEventListener('click', undoLast);
  const trash = $('trash');
  trash.addEventListener('dragover', (event) => {
    if (!editing()) return;
    event.preventDefault();
    trash.classList.add('over');
  });
  trash.addEventListener('dragleave', () => trash.classList.remove('over'));
  trash.addEventListener('drop', (event) => {
    trash.classList.remove('over');
    if (!editing()) return;
    event.preventDefault();
    const data = event.dataTransfer.getData('text/plain');
    if (data.startsWith('key:')) {
      const [column, row] = data.slice(4).split(',').map(Number);
      if (inGrid(column, row)) removeKey(column, row);
    }
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && state.placingAction) {
      state.placingAction = '';
      markPlacing();
      return;
    }
    if (event.key === 'Escape' && cancelMove()) return;
    if (isTyping(event.target) || event.altKey) return;
    const command = event.ctrlKey || event.metaKey;
    const letter = event.key.toLowerCase();
    if (command && !event.shiftKey && letter === 'z') {
      event.preventDefault();
      undoLast();
    } else if (command && !event.shiftKey && event.code === 'KeyE' && !event.repeat) {
      // Never a letter alone: a stray key must not take the deck out of show mode.
      event.preventDefault();
      setMode(editing() ? 'show' : 'edit');
    }
  });
  addEventListener('pagehide', rememberMode);
}

initKeys({ select, placeAction, moveKey, removeKey });
initSettingsPanel(undoLast);
dials.init({
  send,
  editing,
  pluginUrl,
  selectDial,
  placingAction: () => state.placingAction,
  donePlacing: () => {
    state.placingAction = '';
    markPlacing();
  },
});
wireControls();
initSizing();
connect();
