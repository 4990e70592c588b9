// The settings page of a shot key. Its settings' format is ShotSettings's
// (shot-settings.js): the plugin reads "layer" and "index" even in name mode
// (and then writes back where the name was found), so both are always written.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  let settings = {};
  let groups = [];
  let namesKnown = false;
  const modes = HostLink.modeChoice(switchMode);

  // The name of the shot the key selects now: its saved name, else the name
  // Vorlane lists at its saved layer and position.
  function currentShotName() {
    const stored = ShotSettings.shotKey(settings);
    if (ShotSettings.followsName(settings)) return stored.name ?? '';
    const layer = Number(stored.layer ?? '');
    const position = ShotSettings.readIndex(stored.index ?? '', 0);
    const shot = position === null ? null : HostLink.shotAt(groups, layer, position);
    return shot ? shot.name : '';
  }

  // What the position typed so far means, before it is saved.
  function showPositionMeaning() {
    const layer = Number($('layer').value);
    const position = ShotSettings.readIndex($('index').value, 0);
    let meaning = '';
    if (position !== null && namesKnown) {
      const shot = HostLink.shotAt(groups, layer, position);
      meaning = shot ? `Layer ${layer}, index ${position}: “${shot.name}” in Vorlane now.`
        : `Layer ${layer}, index ${position}: Vorlane lists no shot there now.`;
    }
    $('position-meaning').textContent = meaning;
  }

  // What the chosen name means: where the key will find it. A key that
  // follows a name takes the first shot of that name Vorlane lists, so the
  // others of the same name are offered by position.
  function showNameMeaning() {
    const name = $('name').value;
    const sameName = name ? HostLink.shotsNamed(groups, name, 0) : [];
    const first = sameName[0];
    let meaning = '';
    if (first && first.layer === 0) {
      meaning = 'Vorlane lists this name now.';
    } else if (first) {
      meaning = `Layer ${first.layer}, index ${first.position} · Vorlane lists this name now.`;
      if (sameName.length > 1) {
        meaning += ` It lists “${name}” ${sameName.length} times; a key that follows the ` +
          'name always takes the first.';
      }
    } else if (name && namesKnown) {
      meaning = `Vorlane does not list “${name}” now; the key shows no shot until it does.`;
    }
    $('name-meaning').textContent = meaning;
    const others = $('other-places');
    others.replaceChildren();
    for (const shot of sameName.slice(1, 9)) {
      if (shot.layer === 0) continue;
      const choose = document.createElement('button');
      choose.type = 'button';
      choose.className = 'link';
      choose.textContent =
        `Use layer ${shot.layer}, index ${shot.position} instead (by index)`;
      choose.addEventListener('click', () => {
        document.querySelector('input[name="mode"][value="position"]').checked = true;
        $('layer').value = String(shot.layer);
        $('index').value = String(shot.position);
        save();
      });
      others.append(choose);
    }
  }

  function show() {
    const byName = modes.show(settings) === 'name';
    $('by-position').hidden = byName;
    $('by-name').hidden = !byName;
    const stored = ShotSettings.shotKey(settings);
    const layer = stored.layer ?? '1';
    $('layer').value = ShotSettings.LAYERS.map(String).includes(layer) ? layer : '1';
    // A field being typed in keeps its text while it says what is saved; settings that
    // say otherwise (an undo) are shown in it.
    const saved = stored.index ?? '1';
    if (document.activeElement !== $('index') ||
        ShotSettings.readIndex($('index').value, 0) !== Number(saved)) {
      $('index').value = saved;
    }
    HostLink.fillNameSelect($('name'), groups, byName ? currentShotName() : '', {
      noneLabel: '— choose a shot —',
      savedLayer: Number(stored.layer ?? ''),
      savedPosition: Number(stored.index ?? ''),
    });
    $('names-hint').textContent = namesKnown
      ? (groups.length ? '' : 'Vorlane listed no shots.')
      : 'The names appear once Vorlane has been reached.';
    showPositionMeaning();
    showNameMeaning();
    $('pending').textContent = modes.pending === 'name'
      ? 'Choose the shot this key follows by name. Until then it keeps its shot by index.'
      : '';
  }

  function save() {
    const mode = modes.checked();
    const index = ShotSettings.readIndex($('index').value, 0);
    if (mode === 'position' && index === null) {
      $('problem').textContent = 'The index is a whole number from 0 to 127.';
      return;
    }
    $('problem').textContent = '';
    // In name mode the place where the key will find its shot goes along
    // with the name, so the settings say what the key selects even before
    // the plugin looks.
    const name = $('name').value;
    // A key that follows no name selects nothing: only a complete choice is
    // saved, and the key keeps what it had until then.
    if (mode === 'name' && !name) {
      modes.pending = 'name';
      show();
      return;
    }
    modes.pending = '';
    const found = mode === 'name' && name ? HostLink.shotsNamed(groups, name, 0)[0] : null;
    const placed = found && found.layer > 0;
    const stored = ShotSettings.shotKey(settings);
    settings = ShotSettings.shotKeySettings(
      mode,
      placed ? found.layer : $('layer').value,
      placed ? found.position : (index ?? stored.index ?? '1'),
      mode === 'name' ? name : (stored.name ?? ''),
    );
    link.saveSettings(settings);
    show();
  }

  const link = HostLink.openSettingsForm({
    current: () => settings,
    defaults: ShotSettings.newShotKey,
    keep(received) {
      settings = received;
      show();
    },
    onNames(list) {
      groups = HostLink.groupByLayer(list);
      namesKnown = true;
      show();
      // "By name" chosen before the names came: the key's shot is known now.
      if (modes.pending === 'name' && $('name').value) save();
    },
    save,
  });

  // Switching to "By name" keeps the key's shot: the name of the shot it
  // selects now is chosen, and saved only when there is one.
  function switchMode() {
    if (modes.checked() === 'name') {
      modes.pending = 'name';
      show();
      if ($('name').value) save();
      return;
    }
    modes.pending = '';
    save();
  }

  $('layer').addEventListener('change', save);
  $('layer').addEventListener('input', showPositionMeaning);
  $('index').addEventListener('change', save);
  // Saved as it is typed, as soon as it is a position: the key does what the note under it
  // says. Something not yet a position waits for the field to be left.
  $('index').addEventListener('input', () => {
    showPositionMeaning();
    if (ShotSettings.readIndex($('index').value, 0) !== null) save();
  });
  $('name').addEventListener('change', save);
})();
