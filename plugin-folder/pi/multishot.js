// Settings of a multishot key: {"mode", "index1".."index5", "name1".."name5"},
// every value a JSON string; -1 selects nothing on that layer. All ten
// members are always written: the plugin ignores the key unless every index
// reads as a number.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const LAYERS = [1, 2, 3, 4, 5];
  let settings = {};
  let names = [];
  let namesKnown = false;

  function mode() {
    return document.querySelector('input[name="mode"]:checked').value;
  }

  function build() {
    const holder = $('layers');
    for (const layer of LAYERS) {
      const row = document.createElement('div');
      row.className = 'layer-row';
      const label = document.createElement('label');
      label.className = 'label';
      label.htmlFor = `index${layer}`;
      label.textContent = `Layer ${layer}`;
      const index = document.createElement('input');
      index.type = 'number';
      index.min = '-1';
      index.max = '127';
      index.step = '1';
      index.id = `index${layer}`;
      index.placeholder = 'none';
      index.className = 'by-position';
      index.addEventListener('change', save);
      const name = document.createElement('select');
      name.id = `name${layer}`;
      name.className = 'by-name';
      name.setAttribute('aria-label', `Shot on layer ${layer}`);
      name.addEventListener('change', save);
      row.append(label, index, name);
      holder.append(row);
    }
  }

  function show() {
    const byName = HostLink.text(settings, 'mode', '') === 'name';
    document.querySelector(`input[name="mode"][value="${byName ? 'name' : 'position'}"]`).checked = true;
    for (const layer of LAYERS) {
      const index = $(`index${layer}`);
      const name = $(`name${layer}`);
      index.hidden = byName;
      name.hidden = !byName;
      if (document.activeElement !== index) {
        const value = HostLink.text(settings, `index${layer}`, '-1');
        index.value = value === '-1' ? '' : value;
      }
      HostLink.fillNameSelect(name, names, HostLink.text(settings, `name${layer}`, ''), '— none —');
    }
    $('mode-hint').textContent = byName
      ? (namesKnown ? 'Pick a shot for each layer that should change; leave the rest at none.'
                    : 'The names appear once Vorlane has been reached.')
      : 'Position 0 is a layer’s Clear Layer shot; leave a layer empty to leave it alone.';
  }

  function save() {
    const next = { mode: mode() };
    for (const layer of LAYERS) {
      const typed = $(`index${layer}`).value.trim();
      let index = typed === '' ? -1 : HostLink.readInteger(typed, -1, 127);
      if (index === null) {
        if (mode() === 'position') {
          $('problem').textContent = `Layer ${layer}: a whole number from 0 to 127, or empty for none.`;
          return;
        }
        index = Number(HostLink.text(settings, `index${layer}`, '-1'));
      }
      next[`index${layer}`] = String(index);
    }
    for (const layer of LAYERS) {
      next[`name${layer}`] = mode() === 'name'
        ? $(`name${layer}`).value : HostLink.text(settings, `name${layer}`, '');
    }
    $('problem').textContent = '';
    settings = next;
    link.saveSettings(settings);
    show();
  }

  build();
  const link = HostLink.open({
    onSettings(received, { initial }) {
      const empty = Object.keys(received).length === 0;
      if (!initial && !empty && HostLink.sameSettings(received, settings)) return;
      settings = received;
      if (!initial && empty) {
        settings = { mode: 'position' };
        for (const layer of LAYERS) {
          settings[`index${layer}`] = '-1';
          settings[`name${layer}`] = '';
        }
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
  $('form').addEventListener('submit', (event) => {
    event.preventDefault();
    save();
  });
})();
