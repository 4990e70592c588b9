// The settings pages' link to the host. The host opens a page with its
// address in the query (port, uuid, registerEvent, info, actionInfo); the
// page connects to the host's WebSocket, registers, and from then on reads
// and writes its key's settings. Settings are stored by the host, never by
// the page, so every change is sent at once and nothing is kept here.
'use strict';

window.HostLink = (() => {
  function readQuery() {
    const query = new URLSearchParams(location.search);
    const parse = (text) => {
      try { return JSON.parse(text || 'null'); } catch { return null; }
    };
    // A host that asks its settings pages for a key (the virtual deck) hands
    // it over in the fragment, which no request carries; it is presented
    // only to the host's own socket.
    const fragment = new URLSearchParams(location.hash.slice(1));
    if (fragment.has('token')) history.replaceState(history.state, '', location.pathname + location.search);
    return {
      token: fragment.get('token') || '',
      port: query.get('port') || '',
      uuid: query.get('uuid') || '',
      registerEvent: query.get('registerEvent') || 'registerPropertyInspector',
      info: parse(query.get('info')),
      actionInfo: parse(query.get('actionInfo')),
    };
  }

  function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  // handlers: onSettings(settings), onNames(names), onStatus(text, ok)
  function open(handlers) {
    const query = readQuery();
    const action = query.actionInfo && typeof query.actionInfo.action === 'string'
      ? query.actionInfo.action : '';
    let socket = null;
    let queued = [];

    const initial = query.actionInfo && query.actionInfo.payload &&
      isObject(query.actionInfo.payload.settings) ? query.actionInfo.payload.settings : {};
    handlers.onSettings(initial, { initial: true });

    function send(message) {
      const text = JSON.stringify(message);
      if (socket && socket.readyState === WebSocket.OPEN) socket.send(text);
      else queued.push(text);
    }

    if (!/^[0-9]+$/.test(query.port) || !query.uuid) {
      handlers.onStatus('This page was opened without the host’s address.', false);
    } else {
      const key = query.token ? `/?token=${encodeURIComponent(query.token)}` : '';
      socket = new WebSocket(`ws://127.0.0.1:${query.port}${key}`);
      socket.addEventListener('open', () => {
        socket.send(JSON.stringify({ event: query.registerEvent, uuid: query.uuid }));
        socket.send(JSON.stringify({ event: 'getSettings', context: query.uuid }));
        for (const text of queued) socket.send(text);
        queued = [];
        handlers.onStatus('', true);
      });
      socket.addEventListener('message', (event) => {
        let message;
        try { message = JSON.parse(event.data); } catch { return; }
        if (!isObject(message)) return;
        if (message.event === 'didReceiveSettings' && isObject(message.payload) &&
            isObject(message.payload.settings)) {
          handlers.onSettings(message.payload.settings, { initial: false });
        } else if (message.event === 'sendToPropertyInspector' && isObject(message.payload) &&
                   Array.isArray(message.payload.names)) {
          handlers.onNames(message.payload.names.filter((name) => typeof name === 'string'));
        }
      });
      socket.addEventListener('close', () => {
        handlers.onStatus('Lost the connection to the host; reopen this page.', false);
      });
    }

    return {
      action,
      context: query.uuid,
      saveSettings(settings) {
        send({ event: 'setSettings', context: query.uuid, payload: settings });
      },
      sendToPlugin(payload) {
        send({ event: 'sendToPlugin', action, context: query.uuid, payload });
      },
    };
  }

  // The plugin sends one flat list, layer 1 first, in which every layer's
  // shots start with its "Clear Layer N" entry; a layer Vorlane does not offer
  // has no entry at all. Grouped here by layer, each shot with its position
  // (the Clear Layer entry is position 0). Names before any Clear Layer entry
  // belong to no known layer (layer 0, no position).
  function groupByLayer(names) {
    const groups = [];
    let current = null;
    for (const name of names) {
      const match = /^Clear Layer ([1-5])$/.exec(name);
      const layer = match ? Number(match[1]) : 0;
      if (layer && (!current || layer > current.layer)) {
        current = { layer, shots: [] };
        groups.push(current);
      } else if (!current) {
        current = { layer: 0, shots: [] };
        groups.push(current);
      }
      current.shots.push({
        name, layer: current.layer, position: current.layer ? current.shots.length : null,
      });
    }
    return groups;
  }

  const layerTitle = (layer) => (layer ? `Layer ${layer}` : 'Other shots');

  // Fills a <select> with shot names as text, one option group per layer.
  // Each option carries its layer and position, so two shots of the same name
  // stay apart. A saved name that is not offered is kept as the first choice,
  // so opening the page never loses it. The option chosen is the saved name at
  // the saved place, else the first of that name.
  function fillNameSelect(select, groups, saved, options) {
    const { noneLabel, missingLabel, savedLayer, savedPosition } = options;
    select.replaceChildren();
    if (noneLabel !== undefined) select.append(new Option(noneLabel, ''));
    const offered = groups.some((group) => group.shots.some((shot) => shot.name === saved));
    if (saved && !offered) {
      const why = missingLabel || 'not listed by Vorlane now';
      const missing = new Option(`${saved} (${why})`, saved);
      missing.dataset.missing = 'true';
      select.append(missing);
    }
    let chosen = null;
    for (const group of groups) {
      const holder = document.createElement('optgroup');
      holder.label = layerTitle(group.layer);
      holder.dataset.layer = String(group.layer);
      for (const shot of group.shots) {
        const option = new Option(shot.name, shot.name);
        option.dataset.layer = String(shot.layer);
        option.dataset.position = shot.position === null ? '' : String(shot.position);
        option.title = shot.position === null ? shot.name
          : `${shot.name}\nLayer ${shot.layer}, index ${shot.position}`;
        holder.append(option);
        if (shot.name !== saved) continue;
        const atSavedPlace = shot.layer === savedLayer && shot.position === savedPosition;
        if (!chosen || (atSavedPlace && !chosen.atSavedPlace)) chosen = { option, atSavedPlace };
      }
      select.append(holder);
    }
    select.value = saved || '';
    if (chosen) chosen.option.selected = true;
  }

  // The shot at a layer's position, or null.
  function shotAt(groups, layer, position) {
    const group = groups.find((candidate) => candidate.layer === layer);
    return group && position >= 0 && position < group.shots.length ? group.shots[position] : null;
  }

  // Every listed shot of that name, on any layer (layer 0: on the given layer only).
  function shotsNamed(groups, name, layer) {
    const found = [];
    for (const group of groups) {
      if (layer && group.layer !== layer) continue;
      for (const shot of group.shots) if (shot.name === name) found.push(shot);
    }
    return found;
  }

  // A decimal integer in [low, high] as typed, or null.
  function readInteger(text, low, high) {
    const trimmed = String(text).trim();
    if (!/^-?[0-9]+$/.test(trimmed)) return null;
    const value = Number(trimmed);
    return value >= low && value <= high ? value : null;
  }

  function text(settings, key, fallback) {
    return typeof settings[key] === 'string' ? settings[key] : fallback;
  }

  // Whether two settings objects hold the same members and values, in any
  // order: the plugin writes name-mode settings back every second, and a
  // page that redrew itself each time would close a list the user has open.
  function sameSettings(a, b) {
    const canonical = (value) => JSON.stringify(Object.keys(value).sort().map((key) => [key, value[key]]));
    return isObject(a) && isObject(b) && canonical(a) === canonical(b);
  }

  // ---- What the shot and multishot pages share ---------------------------------

  // The "By index" and "By name" radio buttons. A mode chosen there but
  // not saved yet is pending ("By name" before the key's shot has a name);
  // the key keeps working with its saved settings meanwhile.
  function modeChoice(onChange) {
    const choice = {
      pending: '',
      checked: () => document.querySelector('input[name="mode"]:checked').value,
      // Checks and returns the mode to show: the pending one, else the saved
      // one. A pending mode the saved settings now hold is pending no more.
      show(settings) {
        const saved = text(settings, 'mode', '') === 'name' ? 'name' : 'position';
        if (choice.pending === saved) choice.pending = '';
        const shown = choice.pending || saved;
        document.querySelector(`input[name="mode"][value="${shown}"]`).checked = true;
        return shown;
      },
    };
    for (const radio of document.querySelectorAll('input[name="mode"]')) {
      radio.addEventListener('change', onChange);
    }
    return choice;
  }

  // Opens the link for a page whose #form saves its choice and whose #status
  // says how the link is. handlers: current() the settings the page has,
  // defaults() those a new key starts with, keep(settings) to have and show
  // them, onNames(names), save().
  function openSettingsForm(handlers) {
    const link = open({
      onSettings(received, { initial }) {
        const empty = Object.keys(received).length === 0;
        if (!initial && !empty && sameSettings(received, handlers.current())) return;
        // A key placed a moment ago has no settings and does nothing when
        // pressed; it starts with what the page shows, so the two agree.
        if (!initial && empty) {
          const settings = handlers.defaults();
          link.saveSettings(settings);
          handlers.keep(settings);
          return;
        }
        handlers.keep(received);
      },
      onNames: handlers.onNames,
      onStatus(message) {
        document.getElementById('status').textContent = message;
      },
    });
    document.getElementById('form').addEventListener('submit', (event) => {
      event.preventDefault();
      handlers.save();
    });
    return link;
  }

  return {
    open, groupByLayer, fillNameSelect, shotAt, shotsNamed, readInteger,
    text, isObject, sameSettings, modeChoice, openSettingsForm,
  };
})();
