// What the deck page knows of the deck, shared by the page's modules, and the
// questions about it that every part asks: where a key is, whether it holds
// an action, whether the page is in edit mode. The deck's own messages fill it
// in (deck.js); nothing here touches the page.
export const state = {
  socket: null,
  hello: null,
  columns: 0,
  rows: 0,
  keys: [],           // row-major, columns × rows entries
  actions: [],
  selectedKey: null,  // {column, row}, or {column, row: 0, dial: true}
  placingAction: '',  // action chosen in the palette, waiting for a key
  movingKey: null,    // {column, row} of a key picked up by keyboard, waiting for its place
  mode: '',           // 'show' or 'edit'
  vorlane: null,      // what the deck last said of Vorlane
  online: false,      // the deck answers on the "/ui" socket
};

export const pluginUrl = (path) =>
  '/plugin/' + String(path).split('/').map(encodeURIComponent).join('/');
export const placeText = (column, row) => `row ${row + 1}, column ${column + 1}`;
export const editing = () => state.mode === 'edit';

export function send(message) {
  if (state.online && state.socket && state.socket.readyState === WebSocket.OPEN) {
    state.socket.send(JSON.stringify(message));
    return true;
  }
  return false;
}

export const positionIndex = (column, row) => row * state.columns + column;
export const inGrid = (column, row) =>
  Number.isInteger(column) && Number.isInteger(row) && column >= 0 && row >= 0 &&
  column < state.columns && row < state.rows;
export const keyAt = (column, row) => state.keys[positionIndex(column, row)];
export const isPlaced = (key) => !!(key && key.action);

export function storeKey(key) {
  if (key && inGrid(key.column, key.row)) state.keys[positionIndex(key.column, key.row)] = key;
}
