// Settings of a multishot key: {"mode", "index1".."index5", "name1".."name5"},
// every value a JSON string; -1 selects nothing on that layer. All ten
// members are always written: the plugin ignores the key unless every index
// reads as a number. Each layer's slot offers only the shots of that layer:
// the press puts the slot's shot into preview on the slot's own layer.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const LAYERS = [1, 2, 3, 4, 5];
  let settings = {};
  let groups = [];
  let namesKnown = false;

  function mode() {
    return document.querySelector('input[name="mode"]:checked').value;
  }

  function build() {
    const holder = $('layers');
    for (const layer of LAYERS) {
      const row = document.createElement('div');
      row.className = 'layer-row';
      row.dataset.layer = String(layer);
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
      index.addEventListener('input', () => showMeaning(layer));
      const name = document.createElement('select');
      name.id = `name${layer}`;
      name.className = 'by-name';
      name.setAttribute('aria-label', `Shot on layer ${layer}`);
      name.addEventListener('change', save);
      const meaning = document.createElement('p');
      meaning.id = `meaning${layer}`;
      meaning.className = 'meaning';
      row.append(label, index, name, meaning);
      holder.append(row);
    }
  }

  // What the slot's choice means on its layer, shown as it is made.
  function showMeaning(layer) {
    const listed = groups.some((group) => group.layer === layer);
    let meaning = '';
    if (mode() === 'name') {
      const name = $(`name${layer}`).value;
      const found = name ? HostLink.shotsNamed(groups, name, layer) : [];
      if (found.length) meaning = `Position ${found[0].position} on layer ${layer}.`;
      else if (namesKnown && !listed) meaning = `Vorlane lists no shots on layer ${layer} now.`;
      else if (namesKnown && name) {
        meaning = `Vorlane does not list this name on layer ${layer} now.`;
      }
    } else {
      const typed = $(`index${layer}`).value.trim();
      const position = typed === '' ? -1 : HostLink.readInteger(typed, -1, 127);
      if (position !== null && position >= 0 && namesKnown) {
        const shot = HostLink.shotAt(groups, layer, position);
        if (!listed) meaning = `Vorlane lists no shots on layer ${layer} now.`;
        else if (shot) meaning = `“${shot.name}” in Vorlane now.`;
        else meaning = 'Vorlane lists no shot there now.';
      }
    }
    $(`meaning${layer}`).textContent = meaning;
  }

  function show() {
    const byName = HostLink.text(settings, 'mode', '') === 'name';
    const chosenMode = byName ? 'name' : 'position';
    document.querySelector(`input[name="mode"][value="${chosenMode}"]`).checked = true;
    for (const layer of LAYERS) {
      const index = $(`index${layer}`);
      const name = $(`name${layer}`);
      index.hidden = byName;
      name.hidden = !byName;
      if (document.activeElement !== index) {
        const value = HostLink.text(settings, `index${layer}`, '-1');
        index.value = value === '-1' ? '' : value;
      }
      const own = groups.filter((group) => group.layer === layer);
      HostLink.fillNameSelect(name, own, HostLink.text(settings, `name${layer}`, ''), {
        noneLabel: '— none —',
        missingLabel: `not listed on layer ${layer} now`,
        savedLayer: layer,
        savedPosition: Number(HostLink.text(settings, `index${layer}`, '')),
      });
      showMeaning(layer);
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
          $('problem').textContent =
            `Layer ${layer}: a whole number from 0 to 127, or empty for none.`;
          return;
        }
        index = Number(HostLink.text(settings, `index${layer}`, '-1'));
      }
      // A name brings its position on the slot's layer along, so the settings
      // say what the key selects even before the plugin looks.
      if (mode() === 'name') {
        const name = $(`name${layer}`).value;
        const found = name ? HostLink.shotsNamed(groups, name, layer)[0] : null;
        if (found) index = found.position;
        else if (!name) index = -1;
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
      groups = HostLink.groupByLayer(list);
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
