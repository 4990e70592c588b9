// The settings page of a multishot key. Its settings' format is
// ShotSettings's (shot-settings.js): every member is always written, since the
// plugin ignores the key unless every index reads as a number. Each layer's
// slot offers only the shots of that layer: the press puts the slot's shot into
// preview on the slot's own layer.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const { LAYERS } = ShotSettings;
  let settings = {};
  let groups = [];
  let namesKnown = false;
  // "By name" stays pending until every slot's shot has a name.
  const modes = HostLink.modeChoice(switchMode);
  // Slots whose name was chosen here while "By name" was pending: "none"
  // chosen on purpose is a complete choice too.
  const chosenWhilePending = new Set();

  // The name of the shot a slot selects now: its saved name in name mode,
  // else the name Vorlane lists at its saved position ('' for none).
  function currentName(layer) {
    const stored = ShotSettings.slot(settings, layer);
    if (ShotSettings.followsName(settings)) return stored.name ?? '';
    const position = ShotSettings.readIndex(stored.index ?? '', 0);
    const shot = position === null ? null : HostLink.shotAt(groups, layer, position);
    return shot ? shot.name : '';
  }

  // Every slot that selects a shot by position has a name to follow.
  function namesComplete() {
    return LAYERS.every((layer) => {
      const position = ShotSettings.readIndex(ShotSettings.slot(settings, layer).index ?? '', 0);
      return position === null || $(`name${layer}`).value !== '' || chosenWhilePending.has(layer);
    });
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
      // Saved as it is typed, as soon as it is a position: the key does what the note under
      // it says. Something not yet a position waits for the field to be left.
      index.addEventListener('input', () => {
        showMeaning(layer);
        if (typedPosition(layer) !== null) save();
      });
      const name = document.createElement('select');
      name.id = `name${layer}`;
      name.className = 'by-name';
      name.setAttribute('aria-label', `Shot on layer ${layer}`);
      name.addEventListener('change', () => {
        if (modes.pending) chosenWhilePending.add(layer);
        save();
      });
      const meaning = document.createElement('p');
      meaning.id = `meaning${layer}`;
      meaning.className = 'meaning';
      row.append(label, index, name, meaning);
      holder.append(row);
    }
  }

  // The position typed in a slot: -1 for none (empty), null for no whole number 0..127.
  function typedPosition(layer) {
    const typed = $(`index${layer}`).value.trim();
    return typed === '' ? -1 : ShotSettings.readIndex(typed, -1);
  }

  // What the slot's choice means on its layer, shown as it is made.
  function showMeaning(layer) {
    const listed = groups.some((group) => group.layer === layer);
    let meaning = '';
    if (modes.checked() === 'name') {
      const name = $(`name${layer}`).value;
      const found = name ? HostLink.shotsNamed(groups, name, layer) : [];
      if (found.length) meaning = `Index ${found[0].position} on layer ${layer}.`;
      else if (namesKnown && !listed) meaning = `Vorlane lists no shots on layer ${layer} now.`;
      else if (namesKnown && name) {
        meaning = `Vorlane does not list this name on layer ${layer} now.`;
      }
    } else {
      const typed = $(`index${layer}`).value.trim();
      const position = typed === '' ? -1 : ShotSettings.readIndex(typed, -1);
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
    const byName = modes.show(settings) === 'name';
    for (const layer of LAYERS) {
      const index = $(`index${layer}`);
      const name = $(`name${layer}`);
      index.hidden = byName;
      name.hidden = !byName;
      // A field being typed in keeps its text while it says what is saved; settings that
      // say otherwise (an undo) are shown in it.
      const stored = ShotSettings.slot(settings, layer);
      const value = stored.index ?? '-1';
      if (document.activeElement !== index || typedPosition(layer) !== Number(value)) {
        index.value = value === '-1' ? '' : value;
      }
      const own = groups.filter((group) => group.layer === layer);
      const shown = chosenWhilePending.has(layer) ? name.value : currentName(layer);
      HostLink.fillNameSelect(name, own, byName ? shown : '', {
        noneLabel: '— none —',
        missingLabel: `not listed on layer ${layer} now`,
        savedLayer: layer,
        savedPosition: Number(stored.index ?? ''),
      });
      showMeaning(layer);
    }
    $('mode-hint').textContent = byName
      ? (namesKnown ? 'Pick a shot for each layer that should change; leave the rest at none.'
                    : 'The names appear once Vorlane has been reached.')
      : 'Index 0 is a layer’s Clear Layer shot; leave a layer empty to leave it alone.';
    if (modes.pending === 'name') {
      $('mode-hint').textContent = 'Choose the shot of every layer this key changes. Until ' +
        'then it keeps its shots by index.';
    }
  }

  // Switching to "By name" keeps the key's shots: each slot gets the name of
  // the shot it selects now, and the choice is saved once every slot has one.
  function switchMode() {
    if (modes.checked() === 'name' && !ShotSettings.followsName(settings)) {
      modes.pending = 'name';
      show();
      if (namesComplete()) save();
      return;
    }
    modes.pending = '';
    save();
  }

  function save() {
    const mode = modes.checked();
    if (modes.pending === 'name' && mode === 'name' && !namesComplete()) {
      show();
      return;
    }
    const slots = [];
    for (const layer of LAYERS) {
      const stored = ShotSettings.slot(settings, layer);
      const typed = $(`index${layer}`).value.trim();
      let index = typed === '' ? -1 : ShotSettings.readIndex(typed, -1);
      if (index === null) {
        if (mode === 'position') {
          $('problem').textContent =
            `Layer ${layer}: a whole number from 0 to 127, or empty for none.`;
          return;
        }
        index = Number(stored.index ?? '-1');
      }
      // A name brings its position on the slot's layer along, so the settings
      // say what the key selects even before the plugin looks.
      if (mode === 'name') {
        const name = $(`name${layer}`).value;
        const found = name ? HostLink.shotsNamed(groups, name, layer)[0] : null;
        if (found) index = found.position;
        else if (!name) index = -1;
      }
      slots.push({ index, name: mode === 'name' ? $(`name${layer}`).value : (stored.name ?? '') });
    }
    $('problem').textContent = '';
    modes.pending = '';
    chosenWhilePending.clear();
    settings = ShotSettings.multiShotSettings(mode, slots);
    link.saveSettings(settings);
    show();
  }

  build();
  const link = HostLink.openSettingsForm({
    current: () => settings,
    defaults: ShotSettings.newMultiShotKey,
    keep(received) {
      settings = received;
      show();
    },
    onNames(list) {
      groups = HostLink.groupByLayer(list);
      namesKnown = true;
      show();
      if (modes.pending === 'name' && namesComplete()) save();
    },
    save,
  });
})();
