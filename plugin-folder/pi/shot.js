// Settings of a shot key: {"mode", "layer", "index", "name"}, every value a
// JSON string. The plugin reads "layer" and "index" even in name mode (and
// then writes back where the name was found), so both are always written.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  let settings = {};
  let groups = [];
  let namesKnown = false;

  function mode() {
    return document.querySelector('input[name="mode"]:checked').value;
  }

  // What the position typed so far means, before it is saved.
  function showPositionMeaning() {
    const layer = Number($('layer').value);
    const position = HostLink.readInteger($('index').value, 0, 127);
    let meaning = '';
    if (position !== null && namesKnown) {
      const shot = HostLink.shotAt(groups, layer, position);
      meaning = shot ? `Layer ${layer}, position ${position}: “${shot.name}” in Vorlane now.`
        : `Layer ${layer}, position ${position}: Vorlane lists no shot there now.`;
    }
    $('position-meaning').textContent = meaning;
  }

  // What the chosen name means: where the key will find it. A key that
  // follows a name takes the first shot of that name Vorlane lists, so a
  // later one of the same name can only be chosen by position.
  function showNameMeaning() {
    const saved = $('name').value;
    const chosen = HostLink.chosenShot($('name'));
    const sameName = saved ? HostLink.shotsNamed(groups, saved, 0) : [];
    const first = sameName[0];
    const useInstead = $('use-position');
    useInstead.hidden = true;
    let meaning = '';
    if (!saved) {
      meaning = '';
    } else if (!first) {
      meaning = namesKnown ? `Vorlane does not list “${saved}” now; the key shows no shot until it does.`
        : '';
    } else if (!chosen || chosen.layer === 0) {
      meaning = 'Vorlane lists this name now.';
    } else if (chosen.layer === first.layer && chosen.position === first.position) {
      meaning = `Layer ${first.layer}, position ${first.position} · Vorlane lists this name now.`;
      if (sameName.length > 1) {
        meaning += ` It lists ${sameName.length} shots of this name; the key takes this first one.`;
      }
    } else {
      meaning = `Vorlane lists “${saved}” more than once; a key that follows the name takes the ` +
        `first: layer ${first.layer}, position ${first.position}.`;
      useInstead.textContent = `Use layer ${chosen.layer}, position ${chosen.position} instead (by position)`;
      useInstead.dataset.layer = String(chosen.layer);
      useInstead.dataset.position = String(chosen.position);
      useInstead.hidden = false;
    }
    $('name-meaning').textContent = meaning;
  }

  function show() {
    const byName = HostLink.text(settings, 'mode', '') === 'name';
    document.querySelector(`input[name="mode"][value="${byName ? 'name' : 'position'}"]`).checked = true;
    $('by-position').hidden = byName;
    $('by-name').hidden = !byName;
    const layer = HostLink.text(settings, 'layer', '1');
    $('layer').value = ['1', '2', '3', '4', '5'].includes(layer) ? layer : '1';
    if (document.activeElement !== $('index')) $('index').value = HostLink.text(settings, 'index', '1');
    HostLink.fillNameSelect($('name'), groups, HostLink.text(settings, 'name', ''), {
      noneLabel: '— choose a shot —',
      savedLayer: Number(HostLink.text(settings, 'layer', '')),
      savedPosition: Number(HostLink.text(settings, 'index', '')),
    });
    $('names-hint').textContent = namesKnown
      ? (groups.length ? '' : 'Vorlane listed no shots.')
      : 'The names appear once Vorlane has been reached.';
    showPositionMeaning();
    showNameMeaning();
  }

  function save() {
    const index = HostLink.readInteger($('index').value, 0, 127);
    if (mode() === 'position' && index === null) {
      $('problem').textContent = 'The position is a whole number from 0 to 127.';
      return;
    }
    $('problem').textContent = '';
    const chosen = mode() === 'name' ? HostLink.chosenShot($('name')) : null;
    // In name mode the chosen shot's place goes along with its name, so the
    // settings say where the key's shot is even before the plugin looks.
    const placed = chosen && chosen.layer > 0;
    settings = {
      mode: mode(),
      layer: placed ? String(chosen.layer) : $('layer').value,
      index: placed ? String(chosen.position)
        : String(index === null ? HostLink.text(settings, 'index', '1') : index),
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
  $('layer').addEventListener('change', save);
  $('layer').addEventListener('input', showPositionMeaning);
  $('index').addEventListener('change', save);
  $('index').addEventListener('input', showPositionMeaning);
  $('name').addEventListener('change', save);
  $('use-position').addEventListener('click', () => {
    const button = $('use-position');
    document.querySelector('input[name="mode"][value="position"]').checked = true;
    $('layer').value = button.dataset.layer;
    $('index').value = button.dataset.position;
    save();
  });
  $('form').addEventListener('submit', (event) => {
    event.preventDefault();
    save();
  });
})();
