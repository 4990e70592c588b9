// The keys of the device: each key's element, what it shows (the plugin's
// picture and title, else the action's own) and what a press, a click, a
// drag or the keyboard on it does. In show mode the whole key presses (its
// settings open with a right-click or S); in edit mode it is chosen, gets
// actions dropped on it, and is moved (dragged, or picked up with M and put
// down with Enter) or removed through the edits deck.js hands in (initKeys),
// which keep them undoable.
import { $, el } from './dom.js';
import * as KeyNames from './key-names.js';
import { requireOnline, showNotice } from './notice.js';
import { markPlacing } from './palette.js';
import {
  state, editing, inGrid, isPlaced, keyAt, placeText, pluginUrl, positionIndex, send,
} from './state.js';

const BROADCAST = 'net.nimbrel.vorlane.broadcast';
const RECORD = 'net.nimbrel.vorlane.record';
// How long the plugin wants a Broadcast or Record key held before it stops.
const HOLD_TO_STOP_MS = 1000;

// What edit mode does to keys: {select, placeAction, moveKey, removeKey}.
let edits = null;

export function initKeys(keyEdits) {
  edits = keyEdits;
}

const keyNode = (column, row) => $('keys').children[positionIndex(column, row)];

export function buildKeys() {
  const holder = $('keys');
  holder.style.setProperty('--columns', String(state.columns));
  holder.style.setProperty('--rows', String(state.rows));
  $('device').setAttribute('aria-label', `Deck with ${state.columns} by ${state.rows} keys`);
  holder.replaceChildren();
  for (let row = 0; row < state.rows; row++) {
    for (let column = 0; column < state.columns; column++) {
      holder.append(makeKey(column, row));
    }
  }
}

// A key's element and its parts are made once; drawing changes only what
// they show, so focus, a pointer on the ⚙ button and a drag survive repaints.
function makeKey(column, row) {
  const node = el('div', 'key');
  node.tabIndex = 0;
  node.setAttribute('role', 'button');
  node.dataset.column = String(column);
  node.dataset.row = String(row);
  const face = el('img', 'face');
  face.alt = '';
  face.draggable = false;
  const edit = el('button', 'edit', '⚙');
  edit.type = 'button';
  // One Tab stop per key: the ⚙ is reached from its key with S (or the
  // context-menu key), and by pointer in edit mode.
  edit.tabIndex = -1;
  node.setAttribute('aria-keyshortcuts', 'S M');
  node.append(face, el('div', 'title middle'), el('div', 'placeholder', '+'), edit);
  wireKey(node, column, row, edit);
  return node;
}

export function drawAllKeys() {
  for (let row = 0; row < state.rows; row++) {
    for (let column = 0; column < state.columns; column++) drawKey(column, row);
  }
}

export function drawKey(column, row) {
  const key = keyAt(column, row);
  const node = keyNode(column, row);
  if (!node) return;
  const placed = isPlaced(key);
  node.classList.toggle('empty', !placed);
  node.dataset.context = placed ? key.context : '';
  node.dataset.action = placed ? key.action : '';
  const where = placeText(column, row);
  const names = placed ? KeyNames.describe(key, state.vorlane, where) : null;
  node.setAttribute('aria-label', placed ? names.label : `empty key, ${where}`);
  node.title = placed ? names.tooltip : `Empty key · ${where}`;
  // Only image data from the plugin, else the action's own picture.
  let source = '';
  if (placed && typeof key.image === 'string' && key.image.startsWith('data:image/')) {
    source = key.image;
  } else if (placed && key.defaultImage) {
    source = pluginUrl(key.defaultImage);
  }
  const face = node.querySelector('.face');
  if (face.getAttribute('src') !== source) {
    if (source) face.setAttribute('src', source);
    else face.removeAttribute('src');
  }
  face.hidden = !source;
  node.dataset.image = placed && key.image ? 'plugin' : 'default';
  const title = node.querySelector('.title');
  const text = placed ? String(key.title || '') : '';
  if (title.textContent !== text) title.textContent = text;
  const alignment = placed && ['top', 'bottom'].includes(key.titleAlignment)
    ? key.titleAlignment : 'middle';
  title.className = `title ${alignment}`;
  node.querySelector('.placeholder').hidden = placed;
  const edit = node.querySelector('.edit');
  // In show mode the whole key presses: no corner of it opens anything.
  edit.hidden = !placed || !editing();
  edit.title = 'Settings (drag to move)';
  edit.setAttribute('aria-label',
    placed ? `Settings of ${key.actionName}, ${where}` : 'Settings');
  node.draggable = editing() && placed;
  edit.draggable = editing() && placed;
  const selected = state.selectedKey && !state.selectedKey.dial &&
    state.selectedKey.column === column && state.selectedKey.row === row;
  node.classList.toggle('selected', !!selected);
  const moving = state.movingKey && state.movingKey.column === column &&
    state.movingKey.row === row;
  node.classList.toggle('moving', !!moving);
}

// A Broadcast or Record key whose press would stop: it must be held, and shows how
// long to go. Whether it would stop follows its settings and what Vorlane says now.
function holdsToStop(key) {
  if (!isPlaced(key) || (key.action !== BROADCAST && key.action !== RECORD)) return false;
  const settings = key.settings || {};
  if (settings.holdToStop === false) return false;
  const press = typeof settings.press === 'string' ? settings.press : 'toggle';
  if (press === 'stop') return true;
  if (press !== 'toggle') return false;
  const vorlane = state.vorlane;
  const info = vorlane && vorlane.answering && vorlane.state;
  return !!(info && info[key.action === BROADCAST ? 'broadcasting' : 'recording'] === true);
}

// A ring that fills over the hold, with the seconds to go in it.
function showHold(node) {
  const ring = el('div', 'hold');
  ring.setAttribute('role', 'img');
  ring.setAttribute('aria-label', 'Keep holding to stop');
  ring.innerHTML = '<svg viewBox="0 0 100 100" aria-hidden="true">' +
    '<circle class="track" cx="50" cy="50" r="40"/>' +
    '<circle class="fill" cx="50" cy="50" r="40" pathLength="100"/></svg>';
  const left = el('span', 'left', (HOLD_TO_STOP_MS / 1000).toFixed(1));
  ring.append(left, el('span', 'what', 'hold to stop'));
  ring.style.setProperty('--hold-ms', `${HOLD_TO_STOP_MS}ms`);
  node.append(ring);
  const start = performance.now();
  const tick = () => {
    if (!ring.isConnected) return;
    const remaining = Math.max(0, HOLD_TO_STOP_MS - (performance.now() - start));
    left.textContent = remaining > 0 ? (remaining / 1000).toFixed(1) : '✓';
    ring.classList.toggle('done', remaining === 0);
    if (remaining > 0) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

const hideHold = (node) => node.querySelectorAll('.hold').forEach((ring) => ring.remove());

// Keys picked up by keyboard: M on a key in edit mode, then Enter on its new place.
export function cancelMove() {
  if (!state.movingKey) return false;
  const { column, row } = state.movingKey;
  state.movingKey = null;
  drawKey(column, row);
  showNotice('Move cancelled.');
  return true;
}

function pickUp(column, row) {
  const before = state.movingKey;
  state.movingKey = { column, row };
  if (before) drawKey(before.column, before.row);
  drawKey(column, row);
  showNotice(`Moving ${KeyNames.short(keyAt(column, row), state.vorlane, placeText(column, row))}: ` +
    'arrow keys choose its place, Enter puts it there (swapping with a key there), Escape ' +
    'cancels.');
}

// Arrow keys move the focus between keys, row by row, as on the device.
const ARROWS = {
  ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1],
};

function focusKey(column, row) {
  if (!inGrid(column, row)) return;
  const node = keyNode(column, row);
  if (node) node.focus();
}

function wireKey(node, column, row, edit) {
  let pressed = false;
  const press = () => {
    if (!requireOnline()) return;
    pressed = true;
    node.classList.add('pressed');
    if (holdsToStop(keyAt(column, row))) showHold(node);
    send({ type: 'keyDown', column, row });
  };
  const release = () => {
    if (!pressed) return;
    pressed = false;
    node.classList.remove('pressed');
    hideHold(node);
    send({ type: 'keyUp', column, row });
  };
  // In edit mode a click chooses the key (or puts the chosen action on it, or the
  // key picked up by keyboard).
  const choose = () => {
    if (state.movingKey) {
      const from = state.movingKey;
      state.movingKey = null;
      drawKey(from.column, from.row);
      if (from.column !== column || from.row !== row) {
        edits.moveKey(from.column, from.row, column, row);
      } else {
        showNotice('Move cancelled.');
      }
      return;
    }
    if (state.placingAction) {
      edits.placeAction(column, row, state.placingAction);
      state.placingAction = '';
      markPlacing();
    }
    edits.select(column, row);
  };
  node.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || edit.contains(event.target)) return;
    if (editing()) {
      choose();
      return;
    }
    if (!isPlaced(keyAt(column, row))) return;
    if (!state.online) {
      requireOnline();
      return;
    }
    node.setPointerCapture(event.pointerId);
    press();
  });
  // A right-click opens a key's settings, in show mode too, where a click presses. A key
  // held down (a finger held on a touch screen, which also asks for a menu) is a press.
  node.addEventListener('contextmenu', (event) => {
    if (!isPlaced(keyAt(column, row))) return;
    event.preventDefault();
    if (!pressed) edits.select(column, row);
  });
  // Space or Enter on a focused key does what a click does.
  node.addEventListener('keydown', (event) => {
    if (event.target !== node) return;
    const placed = isPlaced(keyAt(column, row));
    if (event.key === ' ' || event.key === 'Enter') {
      event.preventDefault();
      if (event.repeat) return;
      if (editing()) choose();
      else if (placed) press();
    } else if ((event.key === 'Delete' || event.key === 'Backspace') && editing() && placed) {
      event.preventDefault();
      edits.removeKey(column, row);
    } else if ((event.key === 'm' || event.key === 'M') && editing() && placed &&
               !event.ctrlKey && !event.metaKey && !event.altKey) {
      event.preventDefault();
      pickUp(column, row);
    } else if (ARROWS[event.key] && !event.ctrlKey && !event.metaKey && !event.altKey) {
      event.preventDefault();
      focusKey(column + ARROWS[event.key][0], row + ARROWS[event.key][1]);
    } else if ((event.key === 's' || event.key === 'S' || event.key === 'ContextMenu') &&
               !event.ctrlKey && !event.metaKey && !event.altKey && placed) {
      event.preventDefault();
      edits.select(column, row);
    }
  });
  node.addEventListener('keyup', (event) => {
    if (event.key === ' ' || event.key === 'Enter') release();
  });
  node.addEventListener('blur', release);
  node.addEventListener('pointerup', release);
  node.addEventListener('pointercancel', release);
  node.addEventListener('lostpointercapture', release);

  edit.addEventListener('pointerdown', (event) => event.stopPropagation());
  edit.addEventListener('click', (event) => {
    event.stopPropagation();
    edits.select(column, row);
  });

  node.addEventListener('dragstart', (event) => {
    if (!editing() || !isPlaced(keyAt(column, row))) {
      event.preventDefault();
      return;
    }
    event.dataTransfer.setData('text/plain', `key:${column},${row}`);
    event.dataTransfer.effectAllowed = 'move';
  });
  node.addEventListener('dragover', (event) => {
    if (!editing()) return;
    event.preventDefault();
    node.classList.add('dropping');
  });
  node.addEventListener('dragleave', () => node.classList.remove('dropping'));
  node.addEventListener('drop', (event) => {
    node.classList.remove('dropping');
    if (!editing()) return;
    event.preventDefault();
    const data = event.dataTransfer.getData('text/plain');
    if (data.startsWith('action:')) {
      edits.placeAction(column, row, data.slice(7));
      edits.select(column, row);
    } else if (data.startsWith('key:')) {
      const [fromColumn, fromRow] = data.slice(4).split(',').map(Number);
      if (inGrid(fromColumn, fromRow)) edits.moveKey(fromColumn, fromRow, column, row);
    }
  });
}

export function flashKey(context, kind) {
  const index = state.keys.findIndex((key) => isPlaced(key) && key.context === context);
  if (index < 0) return;
  const node = $('keys').children[index];
  const ok = kind === 'ok';
  const mark = el('div', 'flash ' + (ok ? 'ok' : 'alert'), ok ? '✓' : '⚠');
  mark.setAttribute('role', 'img');
  mark.setAttribute('aria-label', ok ? 'Done' : 'Alert: the press could not act; the log says why');
  node.append(mark);
  setTimeout(() => mark.remove(), 1500);
}
