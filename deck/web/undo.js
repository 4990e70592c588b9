// Every change made to the keys here or on a settings page, and undoing it:
// placing, moving, replacing and removing a key, and a settings page
// changing a key's settings. The list is kept for this tab (sessionStorage),
// so it outlives a reload of the page.
import * as KeyNames from './key-names.js';
import { requireOnline, showNotice } from './notice.js';
import { actionName } from './palette.js';
import { select } from './settings-panel.js';
import { state, inGrid, isPlaced, keyAt, placeText, send } from './state.js';

const UNDO_STORAGE = 'vorlane-deck.undo';
const UNDO_LIMIT = 50;

let changes = [];  // {kind, text, ...what undoing needs}, latest last
// A key put back by an undo is a new key to the deck; later undos that
// name the old one find it under its new context.
let renamed = new Map();  // old context -> new context
const puttingBack = [];   // {column, row, action, context} waiting for the deck

const currentContext = (context) => {
  let current = context;
  while (renamed.has(current)) current = renamed.get(current);
  return current;
};
const keyWithContext = (context) =>
  state.keys.find((key) => isPlaced(key) && key.context === currentContext(context));

// What it takes to put a key back: its action and its settings.
const snapshot = (key) => (isPlaced(key)
  ? { action: key.action, actionName: key.actionName, context: key.context,
    settings: JSON.parse(JSON.stringify(key.settings || {})) }
  : null);

// How a notice names a key: by its shot where it has one ("Camera 2 Host").
const nameOf = (key, column, row) => KeyNames.short(key, state.vorlane, placeText(column, row));

// Every change is kept as plain data, so the list outlives a reload of the
// page: what it did, and what undoing it needs.
const undoSteps = {
  place: {
    stillApplies: (change) => isPlaced(keyAt(change.column, change.row)) &&
      keyAt(change.column, change.row).action === change.action,
    undo: (change) => (change.previous
      ? putBack(change.column, change.row, change.previous)
      : send({ type: 'remove', column: change.column, row: change.row })),
    where: (change) => change,
  },
  move: {
    stillApplies: (change) => isPlaced(keyAt(change.toColumn, change.toRow)) &&
      keyAt(change.toColumn, change.toRow).context === currentContext(change.context),
    undo: (change) => send({
      type: 'move', column: change.toColumn, row: change.toRow,
      toColumn: change.column, toRow: change.row,
    }),
    where: (change) => change,
  },
  remove: {
    stillApplies: (change) => !isPlaced(keyAt(change.column, change.row)),
    undo: (change) => putBack(change.column, change.row, change.previous),
    where: (change) => change,
  },
  settings: {
    stillApplies: (change) => !!keyWithContext(change.context),
    undo: (change) => {
      const now = keyWithContext(change.context);
      send({ type: 'settings', column: now.column, row: now.row, context: now.context,
        settings: change.before });
    },
    where: (change) => keyWithContext(change.context),
  },
};

function saveUndo() {
  try {
    sessionStorage.setItem(UNDO_STORAGE, JSON.stringify({
      undo: changes, renamed: [...renamed],
    }));
  } catch { /* kept for this page only */ }
}

// The changes made before a reload of this tab, for the same deck.
export function restoreUndo() {
  let saved = null;
  try { saved = JSON.parse(sessionStorage.getItem(UNDO_STORAGE) || 'null'); } catch {
    saved = null;
  }
  if (!saved || !Array.isArray(saved.undo) || !Array.isArray(saved.renamed)) return;
  changes = saved.undo.filter((change) => change && undoSteps[change.kind] &&
    typeof change.text === 'string').slice(-UNDO_LIMIT);
  renamed = new Map(saved.renamed.filter((pair) => Array.isArray(pair) &&
    pair.length === 2 && typeof pair[0] === 'string' && typeof pair[1] === 'string'));
}

function remember(change) {
  changes.push(change);
  if (changes.length > UNDO_LIMIT) changes.shift();
  saveUndo();
  showNotice(change.text, true);
}

function putBack(column, row, previous) {
  puttingBack.push({ column, row, action: previous.action, context: previous.context });
  send({ type: 'place', column, row, action: previous.action, settings: previous.settings });
}

export function placeAction(column, row, action) {
  if (!requireOnline()) return;
  const previous = snapshot(keyAt(column, row));
  const text = previous
    ? `Replaced ${nameOf(previous, column, row)} with ${actionName(action)}`
    : `Placed ${actionName(action)} at ${placeText(column, row)}`;
  send({ type: 'place', column, row, action });
  remember({ kind: 'place', text, column, row, action, previous });
}

export function moveKey(fromColumn, fromRow, toColumn, toRow) {
  const moved = snapshot(keyAt(fromColumn, fromRow));
  if (!moved || (fromColumn === toColumn && fromRow === toRow)) return;
  if (!requireOnline()) return;
  const other = snapshot(keyAt(toColumn, toRow));
  const movedName = nameOf(moved, fromColumn, fromRow);
  send({ type: 'move', column: fromColumn, row: fromRow, toColumn, toRow });
  select(toColumn, toRow);
  remember({
    kind: 'move',
    text: other
      ? `Swapped ${movedName} and ${nameOf(other, toColumn, toRow)}`
      : `Moved ${movedName} to ${placeText(toColumn, toRow)}`,
    column: fromColumn, row: fromRow, toColumn, toRow, context: moved.context,
  });
}

export function removeKey(column, row) {
  const previous = snapshot(keyAt(column, row));
  if (!previous) return;
  if (!requireOnline()) return;
  send({ type: 'remove', column, row });
  remember({
    kind: 'remove', text: `Removed ${nameOf(previous, column, row)}`, column, row, previous,
  });
}

// Changes of one key's settings this close together are one change: a position
// typed digit by digit is saved with each digit, and one undo takes it all back.
const TYPING_MS = 3000;

const settingsText = (before, after) => (before === after
  ? `Changed the settings of ${before}` : `Changed ${before} to ${after}`);

// A settings page filling in a new key's first settings is part of placing
// it, not a change of its own.
export function noteSettingsChange(previous, key) {
  if (!isPlaced(previous) || previous.context !== key.context ||
      Object.keys(previous.settings || {}).length === 0) {
    return;
  }
  const after = nameOf(key, key.column, key.row);
  const last = changes[changes.length - 1];
  const now = Date.now();
  if (last && last.kind === 'settings' && last.context === key.context &&
      typeof last.beforeName === 'string' && now - last.at >= 0 && now - last.at < TYPING_MS) {
    last.text = settingsText(last.beforeName, after);
    last.at = now;
    saveUndo();
    showNotice(last.text, true);
    return;
  }
  const before = nameOf(previous, key.column, key.row);
  remember({
    kind: 'settings',
    text: settingsText(before, after),
    context: key.context,
    before: JSON.parse(JSON.stringify(previous.settings)),
    beforeName: before,
    at: now,
  });
}

export function undoLast() {
  if (!requireOnline()) return;
  const change = changes.pop();
  saveUndo();
  if (!change) {
    showNotice('Nothing to undo.');
    return;
  }
  const steps = undoSteps[change.kind];
  if (!steps.stillApplies(change)) {
    showNotice(`Cannot undo “${change.text}”: the key has changed since.`,
      changes.length > 0);
    return;
  }
  steps.undo(change);
  const where = steps.where(change);
  if (where && inGrid(where.column, where.row)) select(where.column, where.row);
  showNotice(`Undone: ${change.text}`, changes.length > 0);
}

// A key the deck placed where an undo put one back: the key that was there
// before, under its new context.
export function notePutBack(key) {
  const waiting = puttingBack.findIndex((back) =>
    back.column === key.column && back.row === key.row && back.action === key.action);
  if (waiting < 0) return;
  renamed.set(puttingBack[waiting].context, key.context);
  puttingBack.splice(waiting, 1);
  saveUndo();
}
