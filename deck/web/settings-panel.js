// The selected key or dial and the box with its settings page under the
// deck. The settings page is the plugin's own, framed with the address the
// host would open it with; the selected key is kept in the page's address.
import { $, el } from './dom.js';
import * as dials from './dials.js';
import { drawKey } from './keys.js';
import { state, editing, inGrid, isPlaced, keyAt, placeText, pluginUrl } from './state.js';

let inspectorContext = '';  // the key whose settings page is open, or ''
// Undoes the deck's last change: Ctrl+Z in a settings page asks for it.
let undoLast = () => {};

export function initSettingsPanel(undo) {
  undoLast = undo;
}

export function select(column, row) {
  const before = state.selectedKey;
  state.selectedKey = { column, row };
  for (const node of document.querySelectorAll('.dial.selected')) node.classList.remove('selected');
  if (before && inGrid(before.column, before.row)) drawKey(before.column, before.row);
  drawKey(column, row);
  rememberSelection();
  refreshInspector();
}

// The selected key is kept in the page's address, so a reload (or a
// bookmark) opens the same key's settings again.
function rememberSelection() {
  const parameters = new URLSearchParams(location.hash.slice(1));
  const selected = state.selectedKey && !state.selectedKey.dial ? state.selectedKey : null;
  if (selected) parameters.set('key', `${selected.column},${selected.row}`);
  else parameters.delete('key');
  const hash = parameters.toString().replace(/%2C/g, ',');
  const address = `${location.pathname}${location.search}${hash ? '#' + hash : ''}`;
  history.replaceState(history.state, '', address);
}

export function restoreSelection() {
  const saved = new URLSearchParams(location.hash.slice(1)).get('key') || '';
  const wanted = /^([0-9]+),([0-9]+)$/.exec(saved);
  if (!wanted) return;
  const column = Number(wanted[1]);
  const row = Number(wanted[2]);
  if (inGrid(column, row)) select(column, row);
}

// A dial is selected as {column, dial: true}; its settings open like a key's.
export function selectDial(column) {
  const before = state.selectedKey;
  state.selectedKey = { column, row: 0, dial: true };
  if (before && !before.dial && inGrid(before.column, before.row)) {
    drawKey(before.column, before.row);
  }
  for (const node of document.querySelectorAll('.dial')) {
    node.classList.toggle('selected', node.dataset.column === String(column));
  }
  refreshInspector();
}

export function refreshInspector() {
  const holder = $('inspector-frame-holder');
  const selected = state.selectedKey;
  let key = selected ? keyAt(selected.column, selected.row) : null;
  if (selected && selected.dial) key = dials.dialAt(selected.column);
  const placeOf = (where) => (where.dial ? `dial ${where.column + 1}`
    : placeText(where.column, where.row));
  const context = isPlaced(key) ? key.context : '';
  $('remove-key').hidden = !context || !editing();
  $('press-key').hidden = !context || !editing();
  // In show mode a settings box with nothing in it gives its room back.
  document.querySelector('.inspector').classList.toggle('idle', !selected);
  if (!selected) {
    $('inspector-title').textContent = 'Key settings';
    $('inspector-empty').textContent = editing()
      ? 'Click a key to see its settings.'
      : 'Right-click a key (or press S on it), or switch to Edit, to see its settings.';
  } else if (!context) {
    $('inspector-title').textContent = `Empty ${selected.dial ? 'dial' : 'key'} · ${placeOf(selected)}`;
    $('inspector-empty').textContent = editing()
      ? 'Drag an action here from the left, or select an action and click this key.'
      : 'Switch to Edit to place an action on this key.';
  } else {
    $('inspector-title').textContent =
      `${key.actionName} · ${placeOf(selected)}`;
    $('inspector-empty').textContent = key.inspector ? '' : 'This action has no settings.';
  }
  $('inspector-empty').hidden = !!(context && key.inspector);
  if (context === inspectorContext) return;
  inspectorContext = context;
  holder.replaceChildren();
  if (!context || !key.inspector) return;
  // The settings page learns how to reach the deck from its address, as the
  // host would hand it over when it opens the page; the key to prove on its
  // socket it asks this page for (token.js), so no address ever holds it.
  const query = new URLSearchParams({
    port: String(state.hello.port),
    uuid: key.context,
    registerEvent: state.hello.inspector.registerEvent,
    info: JSON.stringify(state.hello.inspector.info),
    actionInfo: JSON.stringify(key.actionInfo),
    keyFrom: 'parent',
  });
  const frame = el('iframe');
  frame.title = `Settings of ${key.actionName}`;
  frame.name = 'inspector';
  frame.src = `${pluginUrl(key.inspector)}?${query}`;
  frame.addEventListener('load', () => listenForUndo(frame));
  holder.append(frame);
}

// Ctrl+Z in a settings page undoes the deck's last change, as it does on
// the deck, unless it is meant for a text field being edited there. A number
// field saves what is typed as it is typed, so its undo is the deck's too:
// the key and the field go back together. The page is the deck's own (same
// origin), so its keys can be heard here.
function listenForUndo(frame) {
  let inner = null;
  try { inner = frame.contentDocument; } catch { inner = null; }
  if (!inner) return;
  inner.addEventListener('keydown', (event) => {
    const command = event.ctrlKey || event.metaKey;
    if (!command || event.shiftKey || event.altKey || event.key.toLowerCase() !== 'z') return;
    if (isEditingText(event.target)) return;
    event.preventDefault();
    undoLast();
  });
}

const TEXT_INPUTS = ['text', 'search', 'email', 'url', 'tel', 'password'];
const isEditingText = (target) => !!target && typeof target.closest === 'function' && (
  !!target.closest('textarea, [contenteditable]') ||
  (target.tagName === 'INPUT' && TEXT_INPUTS.includes(target.type)));
