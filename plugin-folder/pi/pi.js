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
    return {
      port: query.get('port') || '',
      uuid: query.get('uuid') || '',
      registerEvent: query.get('registerEvent') || 'registerPropertyInspector',
      info: parse(query.get('info')),
      actionInfo: parse(query.get('actionInfo')),
      // A host that asks its settings pages for a key (the virtual deck)
      // says so here; the key itself comes from the page that frames this one.
      keyFrom: query.get('keyFrom') || '',
    };
  }

  function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  // ---- Proving the key without sending it ----------------------------------------
  // Whatever listens on the host's port may not be the host. The page asks it to
  // prove that it holds the key, and proves it in turn only once it has: each
  // proof is HMAC-SHA256 keyed by the key's text, over who proves, the port and
  // path, and both sides' nonces, one per line.

  const KEY_REFUSED_CODE = 4001;
  const wellFormed = (text) => typeof text === 'string' && /^[0-9a-f]{64}$/.test(text);
  const encoder = new TextEncoder();
  const hexOf = (bytes) => Array.from(new Uint8Array(bytes), (byte) => byte.toString(16).padStart(2, '0')).join('');
  const bytesOf = (hex) => new Uint8Array(hex.match(/../g).map((pair) => parseInt(pair, 16)));
  const proofText = (role, port, pageNonce, deckNonce) => [role, port, '/', pageNonce, deckNonce].join('\n');
  const macKey = (text) => crypto.subtle.importKey('raw', encoder.encode(text),
    { name: 'HMAC', hash: 'SHA-256' }, false, ['sign', 'verify']);

  // The key, from the page that frames this one (of this origin only).
  function keyFromParent() {
    return new Promise((resolve, reject) => {
      function take(event) {
        if (event.source !== window.parent || event.origin !== location.origin ||
            !isObject(event.data) || event.data.type !== 'vorlane-deck.key' ||
            !wellFormed(event.data.key)) return;
        clearTimeout(timer);
        window.removeEventListener('message', take);
        resolve(event.data.key);
      }
      const timer = setTimeout(() => {
        window.removeEventListener('message', take);
        reject(new Error('no key'));
      }, 5000);
      window.addEventListener('message', take);
      window.parent.postMessage({ type: 'vorlane-deck.keyRequest' }, location.origin);
    });
  }

  // handlers: onSettings(settings), onNames(names), onStatus(text, ok)
  function open(handlers) {
    const query = readQuery();
    const action = query.actionInfo && typeof query.actionInfo.action === 'string'
      ? query.actionInfo.action : '';
    let socket = null;
    let registered = false;
    let queued = [];

    const initial = query.actionInfo && query.actionInfo.payload &&
      isObject(query.actionInfo.payload.settings) ? query.actionInfo.payload.settings : {};
    handlers.onSettings(initial, { initial: true });

    function send(message) {
      const text = JSON.stringify(message);
      if (registered && socket.readyState === WebSocket.OPEN) socket.send(text);
      else queued.push(text);
    }

    function register() {
      registered = true;
      socket.send(JSON.stringify({ event: query.registerEvent, uuid: query.uuid }));
      socket.send(JSON.stringify({ event: 'getSettings', context: query.uuid }));
      for (const text of queued) socket.send(text);
      queued = [];
      handlers.onStatus('', true);
    }

    function receive(message) {
      if (message.event === 'didReceiveSettings' && isObject(message.payload) &&
          isObject(message.payload.settings)) {
        handlers.onSettings(message.payload.settings, { initial: false });
      } else if (message.event === 'sendToPropertyInspector' && isObject(message.payload) &&
                 Array.isArray(message.payload.names)) {
        handlers.onNames(message.payload.names.filter((name) => typeof name === 'string'));
      }
    }

    // key: the key to prove first, or none for a host that asks for none.
    function connect(key) {
      socket = new WebSocket(`ws://127.0.0.1:${query.port}/`);
      const pageNonce = hexOf(crypto.getRandomValues(new Uint8Array(32)));
      let step = key ? 'challenged' : 'registered';
      let refused = false;
      // Messages are taken in order, although checking a proof takes a moment.
      let taking = Promise.resolve();
      async function take(message) {
        if (step === 'registered') return receive(message);
        if (step === 'challenged') {
          const fits = message.event === 'deckProof' && wellFormed(message.deckNonce) &&
            wellFormed(message.proof) && await crypto.subtle.verify('HMAC', await macKey(key),
              bytesOf(message.proof), encoder.encode(proofText('deck', query.port, pageNonce, message.deckNonce)));
          if (!fits) {
            // Not the host, or one with another key: it hears nothing more.
            step = 'failed';
            refused = true;
            socket.close(KEY_REFUSED_CODE);
            return;
          }
          step = 'proven';
          const proof = await crypto.subtle.sign('HMAC', await macKey(key),
            encoder.encode(proofText('page', query.port, pageNonce, message.deckNonce)));
          socket.send(JSON.stringify({ event: 'pageProof', proof: hexOf(proof) }));
        } else if (step === 'proven' && message.event === 'pageAccepted') {
          step = 'registered';
          register();
        }
      }
      socket.addEventListener('open', () => {
        if (key) socket.send(JSON.stringify({ event: 'deckChallenge', key: 'page', pageNonce }));
        else register();
      });
      socket.addEventListener('message', (event) => {
        let message;
        try { message = JSON.parse(event.data); } catch { return; }
        if (!isObject(message)) return;
        taking = taking.then(() => (step === 'failed' ? undefined : take(message)))
          .catch(() => socket.close());
      });
      socket.addEventListener('close', (event) => {
        step = 'failed';
        handlers.onStatus(refused || event.code === KEY_REFUSED_CODE
          ? 'The host refused this page’s key; reopen this page.'
          : 'Lost the connection to the host; reopen this page.', false);
      });
    }

    if (!/^[0-9]+$/.test(query.port) || !query.uuid) {
      handlers.onStatus('This page was opened without the host’s address.', false);
    } else if (query.keyFrom === 'parent') {
      keyFromParent().then(connect, () => {
        handlers.onStatus('The page that opened this one gave it no key; reopen this page.', false);
      });
    } else {
      connect('');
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
        const saved = ShotSettings.followsName(settings) ? 'name' : 'position';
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
    open, groupByLayer, fillNameSelect, shotAt, shotsNamed,
    text, isObject, sameSettings, modeChoice, openSettingsForm,
  };
})();
