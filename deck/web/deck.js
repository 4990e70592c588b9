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
    if (state.socket && state.socket.readyState === WebSocket.OPEN) {
      state.socket.send(JSON.stringify(message));
    }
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
    socket.addEventListener('open', () => {
      $('offline').hidden = true;
      DeckToken.accepted();
    });
    socket.addEventListener('message', (event) => {
      let message;
      try { message = JSON.parse(event.data); } catch { return; }
      handle(message);
    });
    socket.addEventListener('close', (event) => {
      const refused = DeckToken.refused(event);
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
    if (first) state.mode = initialMode();
    buildPalette();
    // The keys' elements stay across reconnections, and with them focus.
    if (resized) buildKeys();
    applyMode();
    showPlugin(hello.plugin);
    showVorlane(hello.vorlane);
    showSleep(hello.asleep);
    $('log-lines').replaceChildren();
    hello.log.forEach(addLog);
    if (first) restoreSelection();
    refreshInspector();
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
    markPlacing();
  }

  // ---- Palette -------------------------------------------------------------

  function buildPalette() {
    const list = $('actions');
    list.replaceChildren();
    for (const action of state.actions) {
      const item = el('li', 'action');
      item.dataset.action = action.uuid;
      item.title = action.tooltip || action.name;
      const icon = el('img');
      icon.alt = '';
      icon.draggable = false;
      if (action.icon) icon.src = pluginUrl(action.icon);
      item.append(icon, el('span', '', action.name));
      item.addEventListener('click', () => {
        if (!editing()) {
          showNotice('Switch to Edit (E) to place keys.');
          return;
        }
        state.placingAction = state.placingAction === action.uuid ? '' : action.uuid;
        markPlacing();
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
      item.classList.toggle('selected', item.dataset.action === state.placingAction);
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
    node.setAttribute('aria-label', placed ? `${key.actionName}, ${where}` : `empty key, ${where}`);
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
    const selected = state.selectedKey &&
      state.selectedKey.column === column && state.selectedKey.row === row;
    node.classList.toggle('selected', !!selected);
  }

  function wireKey(node, column, row, edit) {
    let pressed = false;
    const press = () => {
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
    node.append(mark);
    setTimeout(() => mark.remove(), 1500);
  }

  // ---- Changes to the keys, and undoing them -----------------------------------

  // What it takes to put a key back: its action and its settings.
  const snapshot = (key) => (isPlaced(key)
    ? { action: key.action, actionName: key.actionName, context: key.context,
      settings: JSON.parse(JSON.stringify(key.settings || {})) }
    : null);

  function remember(change) {
    state.undo.push(change);
    if (state.undo.length > UNDO_LIMIT) state.undo.shift();
    showNotice(change.text, true);
  }

  function putBack(column, row, previous) {
    state.puttingBack.push({ column, row, action: previous.action, context: previous.context });
    send({ type: 'place', column, row, action: previous.action, settings: previous.settings });
  }

  function placeAction(column, row, action) {
    const previous = snapshot(keyAt(column, row));
    send({ type: 'place', column, row, action });
    const stillApplies = () => isPlaced(keyAt(column, row)) && keyAt(column, row).action === action;
    if (previous) {
      remember({
        text: `Replaced the ${previous.actionName} key at ${placeText(column, row)} ` +
          `with ${actionName(action)}.`,
        stillApplies,
        undo: () => putBack(column, row, previous),
        where: { column, row },
      });
    } else {
      remember({
        text: `Placed ${actionName(action)} at ${placeText(column, row)}.`,
        stillApplies,
        undo: () => send({ type: 'remove', column, row }),
        where: { column, row },
      });
    }
  }

  function moveKey(fromColumn, fromRow, toColumn, toRow) {
    const moved = snapshot(keyAt(fromColumn, fromRow));
    if (!moved || (fromColumn === toColumn && fromRow === toRow)) return;
    const other = snapshot(keyAt(toColumn, toRow));
    send({ type: 'move', column: fromColumn, row: fromRow, toColumn, toRow });
    select(toColumn, toRow);
    remember({
      text: other
        ? `Swapped the ${moved.actionName} key and the ${other.actionName} key.`
        : `Moved the ${moved.actionName} key to ${placeText(toColumn, toRow)}.`,
      stillApplies: () => isPlaced(keyAt(toColumn, toRow)) &&
        keyAt(toColumn, toRow).context === currentContext(moved.context),
      undo: () => send({
        type: 'move', column: toColumn, row: toRow, toColumn: fromColumn, toRow: fromRow,
      }),
      where: { column: fromColumn, row: fromRow },
    });
  }

  function removeKey(column, row) {
    const previous = snapshot(keyAt(column, row));
    if (!previous) return;
    send({ type: 'remove', column, row });
    remember({
      text: `Removed the ${previous.actionName} key from ${placeText(column, row)}.`,
      stillApplies: () => !isPlaced(keyAt(column, row)),
      undo: () => putBack(column, row, previous),
      where: { column, row },
    });
  }

  // A settings page filling in a new key's first settings is part of placing
  // it, not a change of its own.
  function noteSettingsChange(previous, key) {
    if (!isPlaced(previous) || previous.context !== key.context ||
        Object.keys(previous.settings || {}).length === 0) {
      return;
    }
    const before = JSON.parse(JSON.stringify(previous.settings));
    const context = key.context;
    remember({
      text: `Changed the settings of the ${key.actionName} key ` +
        `at ${placeText(key.column, key.row)}.`,
      stillApplies: () => !!keyWithContext(context),
      undo: () => {
        const now = keyWithContext(context);
        const { column, row } = now;
        send({ type: 'settings', column, row, context: now.context, settings: before });
      },
      where: () => keyWithContext(context),
    });
  }

  function undoLast() {
    const change = state.undo.pop();
    if (!change) {
      showNotice('Nothing to undo.');
      return;
    }
    if (!change.stillApplies()) {
      showNotice(`Cannot undo “${change.text}”: the key has changed since.`,
        state.undo.length > 0);
      return;
    }
    change.undo();
    const where = typeof change.where === 'function' ? change.where() : change.where;
    if (where && inGrid(where.column, where.row)) select(where.column, where.row);
    showNotice(`Undone: ${change.text}`, state.undo.length > 0);
  }

  function showNotice(text, undoable = false) {
    $('notice').hidden = false;
    $('notice-text').textContent = text;
    $('undo').hidden = !undoable;
    $('undo').textContent = 'Undo (Ctrl+Z)';
  }

  // ---- Selection and the settings page --------------------------------------

  function select(column, row) {
    const before = state.selectedKey;
    state.selectedKey = { column, row };
    if (before && inGrid(before.column, before.row)) drawKey(before.column, before.row);
    drawKey(column, row);
    rememberSelection();
    refreshInspector();
  }

  // The selected key is kept in the page's address, so a reload (or a
  // bookmark) opens the same key's settings again.
  function rememberSelection() {
    const parameters = new URLSearchParams(location.hash.slice(1));
    const selected = state.selectedKey;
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

  function refreshInspector() {
    const holder = $('inspector-frame-holder');
    const selected = state.selectedKey;
    const key = selected ? keyAt(selected.column, selected.row) : null;
    const context = isPlaced(key) ? key.context : '';
    $('remove-key').hidden = !context || !editing();
    $('press-key').hidden = !context || !editing();
    if (!selected) {
      $('inspector-title').textContent = 'Key settings';
      $('inspector-empty').textContent = editing()
        ? 'Click a key to see its settings.'
        : 'Point at a key and use its ⚙ corner, or switch to Edit, to see its settings.';
    } else if (!context) {
      $('inspector-title').textContent = `Empty key · ${placeText(selected.column, selected.row)}`;
      $('inspector-empty').textContent = editing()
        ? 'Drag an action here from the left, or select an action and click this key.'
        : 'Switch to Edit to place an action on this key.';
    } else {
      $('inspector-title').textContent =
        `${key.actionName} · ${placeText(selected.column, selected.row)}`;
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
    holder.append(frame);
  }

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
    $('vorlane-start').addEventListener('click', () => send({ type: 'startVorlane' }));
    $('vorlane-stop').addEventListener('click', () => send({ type: 'stopVorlane' }));
    $('sleep-wake').addEventListener('click', () => send({ type: 'sleepAndWake' }));
    $('log-clear').addEventListener('click', () => $('log-lines').replaceChildren());
    for (const button of document.querySelectorAll('.mode-switch button')) {
      button.addEventListener('click', () => setMode(button.dataset.mode));
    }
    $('remove-key').addEventListener('click', () => {
      if (state.selectedKey) removeKey(state.selectedKey.column, state.selectedKey.row);
    });
    $('press-key').addEventListener('click', () => {
      if (!state.selectedKey) return;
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

  wireControls();
  connect();
})();
