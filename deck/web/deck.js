// The deck page: draws the keys, the actions to place, the selected key's
// settings page, Vorlane's state and the log, all from the deck's messages
// on the "/ui" WebSocket. Everything that came from outside (titles, shot
// names, log lines) is put into the page as text, never as HTML.
'use strict';

(() => {
  const state = {
    socket: null,
    hello: null,
    keys: [],           // row-major, 15 entries
    actions: [],
    selectedKey: null,  // {column, row}
    placingAction: '',  // action chosen in the palette, waiting for a key
    inspectorContext: '',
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

  function send(message) {
    if (state.socket && state.socket.readyState === WebSocket.OPEN) {
      state.socket.send(JSON.stringify(message));
    }
  }

  // ---- Connection ----------------------------------------------------------

  function connect() {
    const socket = new WebSocket(`ws://${location.host}/ui`);
    state.socket = socket;
    socket.addEventListener('open', () => { $('offline').hidden = true; });
    socket.addEventListener('message', (event) => {
      let message;
      try { message = JSON.parse(event.data); } catch { return; }
      handle(message);
    });
    socket.addEventListener('close', () => {
      $('offline').hidden = false;
      setTimeout(connect, 1000);
    });
  }

  function handle(message) {
    switch (message.type) {
      case 'hello': return showHello(message);
      case 'key': return updateKey(message.key);
      case 'plugin': return showPlugin(message.plugin);
      case 'vorlane': return showVorlane(message.vorlane);
      case 'log': return addLog(message.line);
      case 'flash': return flashKey(message.context, message.kind);
    }
  }

  function showHello(hello) {
    state.hello = hello;
    state.actions = hello.actions;
    state.keys = hello.keys;
    document.title = `${hello.plugin.name || 'Plugin'} · Virtual Deck`;
    $('plugin-name').textContent =
      `${hello.plugin.name || hello.plugin.uuid} ${hello.plugin.version || ''} · keys in ${hello.profile}`;
    if (hello.plugin.icon) $('plugin-icon').src = pluginUrl(hello.plugin.icon);
    buildPalette();
    buildKeys();
    showPlugin(hello.plugin);
    showVorlane(hello.vorlane);
    $('log-lines').replaceChildren();
    hello.log.forEach(addLog);
    refreshInspector();
  }

  // ---- Palette -------------------------------------------------------------

  function buildPalette() {
    const list = $('actions');
    list.replaceChildren();
    for (const action of state.actions) {
      const item = el('li', 'action');
      item.draggable = true;
      item.dataset.action = action.uuid;
      item.title = action.tooltip || action.name;
      const icon = el('img');
      icon.alt = '';
      if (action.icon) icon.src = pluginUrl(action.icon);
      item.append(icon, el('span', '', action.name));
      item.addEventListener('click', () => {
        state.placingAction = state.placingAction === action.uuid ? '' : action.uuid;
        markPlacing();
      });
      item.addEventListener('dragstart', (event) => {
        event.dataTransfer.setData('text/plain', 'action:' + action.uuid);
        event.dataTransfer.effectAllowed = 'copy';
      });
      list.append(item);
    }
    markPlacing();
  }

  function markPlacing() {
    for (const item of $('actions').children) {
      item.classList.toggle('selected', item.dataset.action === state.placingAction);
    }
    for (const node of $('keys').children) node.classList.toggle('placing', !!state.placingAction);
  }

  // ---- Keys ----------------------------------------------------------------

  const keyAt = (column, row) => state.keys[row * 5 + column];
  const keyNode = (column, row) => $('keys').children[row * 5 + column];

  function buildKeys() {
    const holder = $('keys');
    holder.replaceChildren();
    for (let row = 0; row < 3; row++) {
      for (let column = 0; column < 5; column++) {
        const node = el('div', 'key');
        node.tabIndex = 0;
        node.setAttribute('role', 'button');
        node.dataset.column = column;
        node.dataset.row = row;
        wireKey(node, column, row);
        holder.append(node);
        drawKey(column, row);
      }
    }
    markPlacing();
  }

  function drawKey(column, row) {
    const key = keyAt(column, row);
    const node = keyNode(column, row);
    node.replaceChildren();
    const placed = key && key.action;
    node.classList.toggle('empty', !placed);
    node.dataset.context = placed ? key.context : '';
    node.dataset.action = placed ? key.action : '';
    node.setAttribute('aria-label',
      placed ? `${key.actionName}, row ${row + 1}, column ${column + 1}` : `empty key, row ${row + 1}, column ${column + 1}`);
    if (!placed) {
      node.append(el('div', 'placeholder', '+'));
    } else {
      const face = el('img', 'face');
      face.alt = '';
      // Only image data from the plugin, else the action's own picture.
      if (typeof key.image === 'string' && key.image.startsWith('data:image/')) face.src = key.image;
      else if (key.defaultImage) face.src = pluginUrl(key.defaultImage);
      node.dataset.image = key.image ? 'plugin' : 'default';
      const title = el('div', 'title ' + (key.titleAlignment || 'middle'), key.title || '');
      node.append(face, title);
      const edit = el('button', 'edit', '⚙');
      edit.type = 'button';
      edit.title = 'Settings (drag to move)';
      edit.draggable = true;
      edit.addEventListener('pointerdown', (event) => event.stopPropagation());
      edit.addEventListener('click', (event) => {
        event.stopPropagation();
        select(column, row);
      });
      edit.addEventListener('dragstart', (event) => {
        event.dataTransfer.setData('text/plain', `key:${column},${row}`);
        event.dataTransfer.effectAllowed = 'move';
      });
      node.append(edit);
    }
    const selected = state.selectedKey &&
      state.selectedKey.column === column && state.selectedKey.row === row;
    node.classList.toggle('selected', !!selected);
  }

  function wireKey(node, column, row) {
    let pressed = false;
    const release = () => {
      if (!pressed) return;
      pressed = false;
      node.classList.remove('pressed');
      send({ type: 'keyUp', column, row });
    };
    node.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      if (state.placingAction) {
        send({ type: 'place', column, row, action: state.placingAction });
        state.placingAction = '';
        markPlacing();
        select(column, row);
        return;
      }
      const key = keyAt(column, row);
      if (!key || !key.action) {
        select(column, row);
        return;
      }
      pressed = true;
      node.classList.add('pressed');
      node.setPointerCapture(event.pointerId);
      send({ type: 'keyDown', column, row });
    });
    // Space or Enter on a focused key presses it, as the mouse does.
    node.addEventListener('keydown', (event) => {
      if ((event.key !== ' ' && event.key !== 'Enter') || event.target !== node || event.repeat) return;
      const key = keyAt(column, row);
      if (!key || !key.action || state.placingAction) return;
      event.preventDefault();
      pressed = true;
      node.classList.add('pressed');
      send({ type: 'keyDown', column, row });
    });
    node.addEventListener('keyup', (event) => {
      if (event.key === ' ' || event.key === 'Enter') release();
    });
    node.addEventListener('blur', release);
    node.addEventListener('pointerup', release);
    node.addEventListener('pointercancel', release);
    node.addEventListener('lostpointercapture', release);

    node.addEventListener('dragover', (event) => {
      event.preventDefault();
      node.classList.add('dropping');
    });
    node.addEventListener('dragleave', () => node.classList.remove('dropping'));
    node.addEventListener('drop', (event) => {
      event.preventDefault();
      node.classList.remove('dropping');
      const data = event.dataTransfer.getData('text/plain');
      if (data.startsWith('action:')) {
        send({ type: 'place', column, row, action: data.slice(7) });
        select(column, row);
      } else if (data.startsWith('key:')) {
        const [fromColumn, fromRow] = data.slice(4).split(',').map(Number);
        send({ type: 'move', column: fromColumn, row: fromRow, toColumn: column, toRow: row });
        select(column, row);
      }
    });
  }

  function updateKey(key) {
    const previous = keyAt(key.column, key.row);
    state.keys[key.row * 5 + key.column] = key;
    drawKey(key.column, key.row);
    if (state.selectedKey && state.selectedKey.column === key.column &&
        state.selectedKey.row === key.row && (!previous || previous.context !== key.context)) {
      refreshInspector();
    }
  }

  function flashKey(context, kind) {
    const index = state.keys.findIndex((key) => key.context === context);
    if (index < 0) return;
    const node = $('keys').children[index];
    const mark = el('div', 'flash ' + (kind === 'ok' ? 'ok' : 'alert'), kind === 'ok' ? '✓' : '⚠');
    node.append(mark);
    setTimeout(() => mark.remove(), 1500);
  }

  // ---- Selection and the settings page --------------------------------------

  function select(column, row) {
    const before = state.selectedKey;
    state.selectedKey = { column, row };
    if (before) drawKey(before.column, before.row);
    drawKey(column, row);
    refreshInspector();
  }

  function refreshInspector() {
    const holder = $('inspector-frame-holder');
    const selected = state.selectedKey;
    const key = selected ? keyAt(selected.column, selected.row) : null;
    const context = key && key.action ? key.context : '';
    $('remove-key').hidden = !context;
    if (!selected) {
      $('inspector-title').textContent = 'Key settings';
      $('inspector-empty').textContent = 'Select a key with its ⚙ corner to see its settings.';
    } else if (!context) {
      $('inspector-title').textContent = `Empty key · row ${selected.row + 1}, column ${selected.column + 1}`;
      $('inspector-empty').textContent =
        'Drag an action here from the left, or select an action and click this key.';
    } else {
      $('inspector-title').textContent =
        `${key.actionName} · row ${selected.row + 1}, column ${selected.column + 1}`;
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
    frame.src = `${pluginUrl(key.inspector)}?${query}`;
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
        : 'Vorlane is not running. Start the simulated Vorlane to see its layers and shots here; the keys show it too.'));
      return;
    }
    info.layers.forEach((layer, index) => {
      const row = el('div', 'layer' + (layer.enabled === false ? ' disabled' : ''));
      row.dataset.layer = String(index + 1);
      row.append(el('div', 'layer-name', `Layer ${index + 1}`));
      const shots = el('div', 'shots');
      for (const shot of Array.isArray(layer.shots) ? layer.shots : []) {
        const chip = el('span', 'chip', String(shot.name));
        if (shot.name === 'Clear Layer') chip.classList.add('clear');
        if (shot.id === layer.preview) chip.classList.add('preview');
        if (shot.id === layer.live) chip.classList.add('live');
        chip.dataset.shotId = String(shot.id);
        chip.title = `shot ${shot.id}` + (shot.id === layer.preview ? ' · preview' : '') +
          (shot.id === layer.live ? ' · live' : '');
        shots.append(chip);
      }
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
    list.append(item);
    while (list.children.length > 500) list.firstChild.remove();
    if (stick) list.scrollTop = list.scrollHeight;
  }

  // ---- Buttons -----------------------------------------------------------------

  function wireControls() {
    $('vorlane-start').addEventListener('click', () => send({ type: 'startVorlane' }));
    $('vorlane-stop').addEventListener('click', () => send({ type: 'stopVorlane' }));
    $('log-clear').addEventListener('click', () => $('log-lines').replaceChildren());
    $('remove-key').addEventListener('click', () => {
      if (state.selectedKey) send({ type: 'remove', ...state.selectedKey });
    });
    const trash = $('trash');
    trash.addEventListener('dragover', (event) => { event.preventDefault(); trash.classList.add('over'); });
    trash.addEventListener('dragleave', () => trash.classList.remove('over'));
    trash.addEventListener('drop', (event) => {
      event.preventDefault();
      trash.classList.remove('over');
      const data = event.dataTransfer.getData('text/plain');
      if (data.startsWith('key:')) {
        const [column, row] = data.slice(4).split(',').map(Number);
        send({ type: 'remove', column, row });
      }
    });
    document.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && state.placingAction) {
        state.placingAction = '';
        markPlacing();
      }
    });
  }

  wireControls();
  connect();
})();
