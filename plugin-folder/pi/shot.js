// Settings of a shot key: {"mode", "layer", "index", "name"}, every value a
// JSON string. The plugin reads "layer" and "index" even in name mode (and
// then writes back where the name was found), so both are always written.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  let settings = {};
  let names = [];
  let namesKnown = false;

  function mode() {
    return document.querySelector('input[name="mode"]:checked').value;
  }

  function show() {
    const byName = HostLink.text(settings, 'mode', '') === 'name';
    document.querySelector(`input[name="mode"][value="${byName ? 'name' : 'position'}"]`).checked = true;
    $('by-position').hidden = byName;
    $('by-name').hidden = !byName;
    const layer = HostLink.text(settings, 'layer', '1');
    $('layer').value = ['1', '2', '3', '4', '5'].includes(layer) ? layer : '1';
    if (document.activeElement !== $('index')) $('index').value = HostLink.text(settings, 'index', '1');
    HostLink.fillNameSelect($('name'), names, HostLink.text(settings, 'name', ''), '— choose a shot —');
    $('names-hint').textContent = namesKnown
      ? (names.length ? '' : 'Vorlane listed no shots.')
      : 'The names appear once Vorlane has been reached.';
  }

  function save() {
    const index = HostLink.readInteger($('index').value, 0, 127);
    if (mode() === 'position' && index === null) {
      $('problem').textContent = 'The position is a whole number from 0 to 127.';
      return;
    }
    $('problem').textContent = '';
    settings = {
      mode: mode(),
      layer: $('layer').value,
      index: String(index === null ? HostLink.text(settings, 'index', '1') : index),
      name: mode() === 'name' ? $('name').value : HostLink.text(settings, 'name', ''),
    };
    link.saveSettings(settings);
    show();
  }

  const link = HostLink.open({
    onSettings(received, { initial }) {
      const empty = Object.keys(received).length === 0;
      if (!initial && !empty && HostLink.sameSettings(received, settings)) return;
      settings = received;
      // A key placed a moment ago has no settings and does nothing when
      // pressed; it starts with what this page shows, so the two agree.
      if (!initial && empty) {
        settings = { mode: 'position', layer: '1', index: '1', name: '' };
        link.saveSettings(settings);
      }
      show();
    },
    onNames(list) {
      names = list;
      namesKnown = true;
      show();
    },
    onStatus(text) {
      $('status').textContent = text;
    },
  });

  for (const radio of document.querySelectorAll('input[name="mode"]')) {
    radio.addEventListener('change', save);
  }
  $('layer').addEventListener('change', save);
  $('index').addEventListener('change', save);
  $('name').addEventListener('change', save);
  $('form').addEventListener('submit', (event) => {
    event.preventDefault();
    save();
  });
})();
