// The deck page: draws the keys, the actions to place, the selected key's
// settings page, Vorlane's state and the log, all from the deck's messages
// on the "/ui" WebSocket. Everything that came from outside (titles, shot
// names, log lines) is put into the page as text, never as HTML.
//
// Two modes keep a show safe from the editor: in show mode a click presses a
// key and nothing can be moved; in edit mode a click opens a key's settings
// and actions and keys can be dragged. Every change to the keys made here or
// on a settings page can be undone.
'use strict';

(() => {
  const MODE_STORAGE = 'vorlane-deck.mode';
  const UNDO_STORAGE = 'vorlane-deck.undo';
  const UNDO_LIMIT = 50;

  const state = {
    socket: null,
    hello: null,
    columns: 0,
    rows: 0,
    keys: [],           // row-major, columns × rows entries
    actions: [],
    selectedKey: null,  // {column, row}
    placingAction: '',  // action chosen in the palette, waiting for a key
    inspectorContext: '',
    mode: '',           // 'show' or 'edit'
    undo: [],           // {text, stillApplies(), undo(), where}, latest last
    // A key put back by an undo is a new key to the deck; later undos that
    // name the old one find it under its new context.
    renamed: new Map(),  // old context -> new context
    puttingBack: [],     // {column, row, action, context} waiting for the deck
    vorlane: null,       // what the deck last said of Vorlane
    online: false,       // the deck answers on the "/ui" socket
  };

  const $ = (id) => document.getElementById(id);
  const el = (tag, className, text) => {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  };
  const pluginUrl = (path) =>
    '/plugin/' + String(path).split('/').map(encodeURIComponent).join('/');
  const placeText = (column, row) => `row ${row + 1}, column ${column + 1}`;
  const editing = () => state.mode === 'edit';

  function send(message) {
    if (state.online && state.socket && state.socket.readyState === WebSocket.OPEN) {
      state.socket.send(JSON.stringify(message));
      return true;
    }
    return false;
  }

  // Nothing reaches the deck while it does not answer: say so rather than
  // drop a press or a change without a word.
  function requireOnline() {
    if (state.online) return true;
    showNotice('The deck is not answering, so nothing was sent. The page reconnects by ' +
      'itself; try again once the keys show their pictures.');
    $('notice').classList.add('refused');
    return false;
  }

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
    const socket = new WebSocket(DeckToken.socketUrl('/ui'));
    state.socket = socket;
    socket.addEventListener('open', () => DeckToken.accepted());
    socket.addEventListener('message', (event) => {
      let message;
      try { message = JSON.parse(event.data); } catch { return; }
      handle(message);
    });
    socket.addEventListener('close', (event) => {
      const refused = DeckToken.refused(event);
      setOnline(false);
      // A refused token has its own notice, which says what to do.
      $('offline').hidden = refused;
      setTimeout(connect, refused ? 3000 : 1000);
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
      case 'dial': return window.DeckDials.update(message.dial);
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
    window.DeckDials.show(hello);
    applyMode();
    showPlugin(hello.plugin);
    showVorlane(hello.vorlane);
    showSleep(hello.asleep);
    $('log-lines').replaceChildren();
    hello.log.forEach(addLog);
    if (first) restoreSelection();
    setOnline(true);
    refreshInspector();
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
    buildKeys();
    window.DeckDials.show({ ...message, devices: null });
    applyMode();
    refreshInspector();
  }

  // ---- The deck not answering ------------------------------------------------

  // Nothing the page shows is known while the deck does not answer
  // (offline.js shows that); the next hello brings everything back.
  function setOnline(online) {
    state.online = online;
    DeckOffline.show(online);
  }

  // ---- Show and edit mode ----------------------------------------------------

  // A deck with keys opens ready for the show; an empty one ready to be set up.
  function initialMode() {
    let saved = null;
    try { saved = localStorage.getItem(MODE_STORAGE); } catch { saved = null; }
    if (saved === 'show' || saved === 'edit') return saved;
    return state.keys.some((key) => key && key.action) ? 'show' : 'edit';
  }

  function setMode(mode) {
    if (mode === state.mode) return;
    state.mode = mode;
    try { localStorage.setItem(MODE_STORAGE, mode); } catch { /* kept for this page only */ }
    applyMode();
    refreshInspector();
  }

  function applyMode() {
    document.body.classList.toggle('mode-edit', editing());
    document.body.classList.toggle('mode-show', !editing());
    for (const button of document.querySelectorAll('.mode-switch button')) {
      button.setAttribute('aria-pressed', String(button.dataset.mode === state.mode));
    }
    if (!editing()) state.placingAction = '';
    $('palette-hint').textContent = editing()
      ? 'Drag an action onto a key, or select it and click a key.'
      : 'Switch to Edit to place, move or remove keys.';
    $('mode-hint').textContent = editing()
      ? 'Edit mode: a click opens a key’s settings; drag actions onto keys, and keys to ' +
        'move them. Ctrl+Z undoes.'
      : 'Show mode: a click presses a key. Nothing can be moved here.';
    for (const item of $('actions').children) {
      item.draggable = editing();
      item.setAttribute('aria-disabled', String(!editing()));
    }
    drawAllKeys();
    window.DeckDials.redraw();
    markPlacing();
  }

  // ---- Palette -------------------------------------------------------------

  function buildPalette() {
    const list = $('actions');
    list.replaceChildren();
    for (const action of state.actions) {
      const item = el('li', 'action');
      item.dataset.action = action.uuid;
      // Reached with Tab and chosen with Enter or Space, then placed with
      // Enter on a key, as a click and a click do.
      item.tabIndex = 0;
      item.setAttribute('role', 'button');
      item.setAttribute('aria-pressed', 'false');
      item.title = action.tooltip || action.name;
      const icon = el('img');
      icon.alt = '';
      icon.draggable = false;
      if (action.icon) icon.src = pluginUrl(action.icon);
      item.append(icon, el('span', '', action.name));
      const choose = () => {
        if (!editing()) {
          showNotice('Switch to Edit (E) to place keys.');
          return;
        }
        state.placingAction = state.placingAction === action.uuid ? '' : action.uuid;
        markPlacing();
        if (state.placingAction) {
          showNotice(`${action.name} chosen: press Enter on a key (arrow keys move between ` +
            'keys) or click it to place it there. Escape cancels.');
        }
      };
      item.addEventListener('click', choose);
      item.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter' && event.key !== ' ') return;
        event.preventDefault();
        if (!event.repeat) choose();
      });
      item.addEventListener('dragstart', (event) => {
        if (!editing()) {
          event.preventDefault();
          return;
        }
        event.dataTransfer.setData('text/plain', 'action:' + action.uuid);
        event.dataTransfer.effectAllowed = 'copy';
      });
      list.append(item);
    }
  }

  function markPlacing() {
    for (const item of $('actions').children) {
      const chosen = item.dataset.action === state.placingAction;
      item.classList.toggle('selected', chosen);
      item.setAttribute('aria-pressed', String(chosen));
    }
    for (const node of $('keys').children) node.classList.toggle('placing', !!state.placingAction);
  }

  const actionName = (uuid) => {
    const action = state.actions.find((candidate) => candidate.uuid === uuid);
    return action ? action.name : uuid;
  };

  // ---- Keys ----------------------------------------------------------------

  const positionIndex = (column, row) => row * state.columns + column;
  const inGrid = (column, row) =>
    Number.isInteger(column) && Number.isInteger(row) && column >= 0 && row >= 0 &&
    column < state.columns && row < state.rows;
  const keyAt = (column, row) => state.keys[positionIndex(column, row)];
  const keyNode = (column, row) => $('keys').children[positionIndex(column, row)];
  const isPlaced = (key) => !!(key && key.action);
  const currentContext = (context) => {
    let current = context;
    while (state.renamed.has(current)) current = state.renamed.get(current);
    return current;
  };
  const keyWithContext = (context) =>
    state.keys.find((key) => isPlaced(key) && key.context === currentContext(context));

  function storeKey(key) {
    if (key && inGrid(key.column, key.row)) state.keys[positionIndex(key.column, key.row)] = key;
  }

  function buildKeys() {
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
    // context-menu key), and by pointer.
    edit.tabIndex = -1;
    node.setAttribute('aria-keyshortcuts', 'S');
    node.append(face, el('div', 'title middle'), el('div', 'placeholder', '+'), edit);
    wireKey(node, column, row, edit);
    return node;
  }

  function drawAllKeys() {
    for (let row = 0; row < state.rows; row++) {
      for (let column = 0; column < state.columns; column++) drawKey(column, row);
    }
  }

  function drawKey(column, row) {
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
    edit.hidden = !placed;
    edit.title = editing() ? 'Settings (drag to move)' : 'Settings';
    edit.setAttribute('aria-label',
      placed ? `Settings of ${key.actionName}, ${where}` : 'Settings');
    node.draggable = editing() && placed;
    edit.draggable = editing() && placed;
    const selected = state.selectedKey && !state.selectedKey.dial &&
      state.selectedKey.column === column && state.selectedKey.row === row;
    node.classList.toggle('selected', !!selected);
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
      send({ type: 'keyDown', column, row });
    };
    const release = () => {
      if (!pressed) return;
      pressed = false;
      node.classList.remove('pressed');
      send({ type: 'keyUp', column, row });
    };
    // In edit mode a click chooses the key (or puts the chosen action on it).
    const choose = () => {
      if (state.placingAction) {
        placeAction(column, row, state.placingAction);
        state.placingAction = '';
        markPlacing();
      }
      select(column, row);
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
        removeKey(column, row);
      } else if (ARROWS[event.key] && !event.ctrlKey && !event.metaKey && !event.altKey) {
        event.preventDefault();
        focusKey(column + ARROWS[event.key][0], row + ARROWS[event.key][1]);
      } else if ((event.key === 's' || event.key === 'S' || event.key === 'ContextMenu') &&
                 !event.ctrlKey && !event.metaKey && !event.altKey && placed) {
        event.preventDefault();
        select(column, row);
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
      select(column, row);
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
        placeAction(column, row, data.slice(7));
        select(column, row);
      } else if (data.startsWith('key:')) {
        const [fromColumn, fromRow] = data.slice(4).split(',').map(Number);
        if (inGrid(fromColumn, fromRow)) moveKey(fromColumn, fromRow, column, row);
      }
    });
  }

  function updateKey(key, changedBy) {
    if (!key || !inGrid(key.column, key.row)) return;
    const previous = keyAt(key.column, key.row);
    if (changedBy === 'settingsPage') noteSettingsChange(previous, key);
    const waiting = state.puttingBack.findIndex((back) =>
      back.column === key.column && back.row === key.row && back.action === key.action);
    if (waiting >= 0) {
      state.renamed.set(state.puttingBack[waiting].context, key.context);
      state.puttingBack.splice(waiting, 1);
      saveUndo();
    }
    storeKey(key);
    drawKey(key.column, key.row);
    if (state.selectedKey && state.selectedKey.column === key.column &&
        state.selectedKey.row === key.row && (!previous || previous.context !== key.context)) {
      refreshInspector();
    }
  }

  function flashKey(context, kind) {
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

  // ---- Changes to the keys, and undoing them -----------------------------------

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
        undo: state.undo, renamed: [...state.renamed],
      }));
    } catch { /* kept for this page only */ }
  }

  // The changes made before a reload of this tab, for the same deck.
  function restoreUndo() {
    let saved = null;
    try { saved = JSON.parse(sessionStorage.getItem(UNDO_STORAGE) || 'null'); } catch {
      saved = null;
    }
    if (!saved || !Array.isArray(saved.undo) || !Array.isArray(saved.renamed)) return;
    state.undo = saved.undo.filter((change) => change && undoSteps[change.kind] &&
      typeof change.text === 'string').slice(-UNDO_LIMIT);
    state.renamed = new Map(saved.renamed.filter((pair) => Array.isArray(pair) &&
      pair.length === 2 && typeof pair[0] === 'string' && typeof pair[1] === 'string'));
  }

  function remember(change) {
    state.undo.push(change);
    if (state.undo.length > UNDO_LIMIT) state.undo.shift();
    saveUndo();
    showNotice(change.text, true);
  }

  function putBack(column, row, previous) {
    state.puttingBack.push({ column, row, action: previous.action, context: previous.context });
    send({ type: 'place', column, row, action: previous.action, settings: previous.settings });
  }

  function placeAction(column, row, action) {
    if (!requireOnline()) return;
    const previous = snapshot(keyAt(column, row));
    const text = previous
      ? `Replaced ${nameOf(previous, column, row)} with ${actionName(action)}`
      : `Placed ${actionName(action)} at ${placeText(column, row)}`;
    send({ type: 'place', column, row, action });
    remember({ kind: 'place', text, column, row, action, previous });
  }

  function moveKey(fromColumn, fromRow, toColumn, toRow) {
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

  function removeKey(column, row) {
    const previous = snapshot(keyAt(column, row));
    if (!previous) return;
    if (!requireOnline()) return;
    send({ type: 'remove', column, row });
    remember({
      kind: 'remove', text: `Removed ${nameOf(previous, column, row)}`, column, row, previous,
    });
  }

  // A settings page filling in a new key's first settings is part of placing
  // it, not a change of its own.
  function noteSettingsChange(previous, key) {
    if (!isPlaced(previous) || previous.context !== key.context ||
        Object.keys(previous.settings || {}).length === 0) {
      return;
    }
    const before = nameOf(previous, key.column, key.row);
    const after = nameOf(key, key.column, key.row);
    remember({
      kind: 'settings',
      text: before === after ? `Changed the settings of ${before}`
        : `Changed ${before} to ${after}`,
      context: key.context,
      before: JSON.parse(JSON.stringify(previous.settings)),
    });
  }

  function undoLast() {
    if (!requireOnline()) return;
    const change = state.undo.pop();
    saveUndo();
    if (!change) {
      showNotice('Nothing to undo.');
      return;
    }
    const steps = undoSteps[change.kind];
    if (!steps.stillApplies(change)) {
      showNotice(`Cannot undo “${change.text}”: the key has changed since.`,
        state.undo.length > 0);
      return;
    }
    steps.undo(change);
    const where = steps.where(change);
    if (where && inGrid(where.column, where.row)) select(where.column, where.row);
    showNotice(`Undone: ${change.text}`, state.undo.length > 0);
  }

  function showNotice(text, undoable = false) {
    $('notice').hidden = false;
    $('notice').classList.remove('refused');
    $('notice-text').textContent = text;
    $('undo').hidden = !undoable;
    $('undo').textContent = 'Undo (Ctrl+Z)';
  }

  // ---- Selection and the settings page --------------------------------------

  function select(column, row) {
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

  function restoreSelection() {
    const saved = new URLSearchParams(location.hash.slice(1)).get('key') || '';
    const wanted = /^([0-9]+),([0-9]+)$/.exec(saved);
    if (!wanted) return;
    const column = Number(wanted[1]);
    const row = Number(wanted[2]);
    if (inGrid(column, row)) select(column, row);
  }

  // A dial is selected as {column, dial: true}; its settings open like a key's.
  function selectDial(column) {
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

  function refreshInspector() {
    const holder = $('inspector-frame-holder');
    const selected = state.selectedKey;
    let key = selected ? keyAt(selected.column, selected.row) : null;
    if (selected && selected.dial) key = window.DeckDials.dialAt(selected.column);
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
        : 'Point at a key and use its ⚙ corner, or switch to Edit, to see its settings.';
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
    if (context === state.inspectorContext) return;
    state.inspectorContext = context;
    holder.replaceChildren();
    if (!context || !key.inspector) return;
    // The settings page learns how to reach the deck from its address, as the
    // host would hand it over when it opens the page.
    const query = new URLSearchParams({
      port: String(state.hello.port),
      uuid: key.context,
      registerEvent: state.hello.inspector.registerEvent,
      info: JSON.stringify(state.hello.inspector.info),
      actionInfo: JSON.stringify(key.actionInfo),
    });
    const frame = el('iframe');
    frame.title = `Settings of ${key.actionName}`;
    frame.name = 'inspector';
    frame.src = `${pluginUrl(key.inspector)}?${query}${DeckToken.fragment()}`;
    frame.addEventListener('load', () => listenForUndo(frame));
    holder.append(frame);
  }

  // Ctrl+Z in a settings page undoes the deck's last change, as it does on
  // the deck, unless it is meant for a text field being edited there. The
  // page is the deck's own (same origin), so its keys can be heard here.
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

  const TEXT_INPUTS = ['text', 'number', 'search', 'email', 'url', 'tel', 'password'];
  const isEditingText = (target) => !!target && typeof target.closest === 'function' && (
    !!target.closest('textarea, [contenteditable]') ||
    (target.tagName === 'INPUT' && TEXT_INPUTS.includes(target.type)));

  // ---- Plugin and Vorlane status ---------------------------------------------

  function showPlugin(plugin) {
    const pill = $('plugin-status');
    pill.className = 'pill';
    if (plugin.connected) {
      pill.classList.add('good');
      pill.textContent = `Plugin running · pid ${plugin.pid}`;
    } else if (plugin.status === 'restarting') {
      pill.classList.add('warn');
      pill.textContent = `Plugin restarting in ${plugin.restartDelayMs} ms`;
    } else if (plugin.status === 'starting') {
      pill.classList.add('warn');
      pill.textContent = 'Plugin starting';
    } else {
      pill.classList.add('bad');
      pill.textContent = 'Plugin stopped';
    }
    pill.title = plugin.detail || `restarts: ${plugin.restarts}`;
    pill.dataset.status = plugin.connected ? 'running' : plugin.status;
  }

  function showVorlane(vorlane) {
    state.vorlane = vorlane;
    // Keys are named by the shots Vorlane lists, which may have changed.
    drawAllKeys();
    const pill = $('vorlane-status');
    pill.className = 'pill ' + (vorlane.answering ? 'good' : 'bad');
    pill.textContent = vorlane.answering ? 'Vorlane answering' : 'Vorlane not running';
    pill.dataset.answering = String(vorlane.answering);
    $('vorlane-start').disabled = vorlane.answering;
    $('vorlane-stop').disabled = !vorlane.answering;
    const info = vorlane.state && typeof vorlane.state === 'object' ? vorlane.state : null;
    const tallies = [['tally-broadcast', 'broadcasting'], ['tally-record', 'recording'],
      ['tally-autolive', 'autoLive']];
    for (const [id, member] of tallies) {
      const on = !!(vorlane.answering && info && info[member] === true);
      $(id).classList.toggle('on', on);
      $(id).dataset.on = String(on);
    }
    const layers = $('layers');
    layers.replaceChildren();
    if (!vorlane.answering || !info || !Array.isArray(info.layers)) {
      layers.append(el('p', 'vorlane-off', vorlane.answering
        ? 'Vorlane answers but does not describe its shots.'
        : 'Vorlane is not running. Start the simulated Vorlane to see its layers and shots ' +
          'here; the keys show it too.'));
      return;
    }
    info.layers.forEach((layer, index) => {
      const number = index + 1;
      const row = el('div', 'layer' + (layer.enabled === false ? ' disabled' : ''));
      row.dataset.layer = String(number);
      row.append(el('div', 'layer-name', `Layer ${number}`));
      const shots = el('div', 'shots');
      (Array.isArray(layer.shots) ? layer.shots : []).forEach((shot, position) => {
        const name = String(shot.name);
        const chip = el('span', 'chip', name);
        if (name === 'Clear Layer') chip.classList.add('clear');
        if (shot.id === layer.preview) chip.classList.add('preview');
        if (shot.id === layer.live) chip.classList.add('live');
        chip.dataset.shotId = String(shot.id);
        chip.dataset.position = String(position);
        // Long names are cut short on the chip; the whole name is here.
        chip.title = `${name}\nLayer ${number}, position ${position}` +
          (shot.id === layer.preview ? ' · preview' : '') +
          (shot.id === layer.live ? ' · live' : '');
        shots.append(chip);
      });
      row.append(shots);
      layers.append(row);
    });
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
      if (isTyping(event.target) || event.altKey) return;
      const command = event.ctrlKey || event.metaKey;
      const letter = event.key.toLowerCase();
      if (command && !event.shiftKey && letter === 'z') {
        event.preventDefault();
        undoLast();
      } else if (!command && letter === 'e' && !event.repeat) {
        event.preventDefault();
        setMode(editing() ? 'show' : 'edit');
      }
    });
  }

  window.DeckDials.init({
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
  connect();
})();
