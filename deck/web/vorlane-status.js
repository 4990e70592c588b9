// The plugin's and Vorlane's state at the top and on the right: the two
// pills, Start and Stop, the tallies, and Vorlane's layers with their shots,
// the preview and the live one marked (a word as well as a colour), and why a
// disabled layer is greyed.
import { $, el } from './dom.js';
import { drawAllKeys } from './keys.js';
import { state } from './state.js';

export function showPlugin(plugin) {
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

export function showVorlane(vorlane) {
  state.vorlane = vorlane;
  // Keys are named by the shots Vorlane lists, which may have changed.
  drawAllKeys();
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
    const disabled = layer.enabled === false;
    const row = el('div', 'layer' + (disabled ? ' disabled' : ''));
    row.dataset.layer = String(number);
    row.append(el('div', 'layer-name', `Layer ${number}`));
    const shots = el('div', 'shots');
    // Greyed alone, a layer would not say why its keys take nothing.
    if (disabled) {
      shots.append(el('p', 'layer-note',
        'Disabled in Vorlane: its shots cannot be put into preview or taken live.'));
    }
    (Array.isArray(layer.shots) ? layer.shots : []).forEach((shot, position) => {
      const name = String(shot.name);
      const chip = el('span', 'chip', name);
      if (name === 'Clear Layer') chip.classList.add('clear');
      // A shot both in preview and live shows both tags (deck.css), so neither hides the other.
      if (shot.id === layer.preview) chip.classList.add('preview');
      if (shot.id === layer.live) chip.classList.add('live');
      chip.dataset.shotId = String(shot.id);
      chip.dataset.position = String(position);
      // Long names are cut short on the chip; the whole name is here.
      chip.title = `${name}\nLayer ${number}, index ${position}` +
        (shot.id === layer.preview ? ' · preview' : '') +
        (shot.id === layer.live ? ' · live' : '');
      shots.append(chip);
    });
    row.append(shots);
    layers.append(row);
  });
}
