// What the deck page calls a key: the shot it selects, with its layer and
// position, rather than only its action and place. Read from the key's
// settings, whose format the plugin folder's shot-settings.js states (the
// build puts a copy beside this page), and from what Vorlane lists now, so a
// key that follows a shot by position is named by the shot there. Everything
// returned is plain text.
import './shot-settings.js';

const { ShotSettings } = globalThis;
const SHOT = 'net.nimbrel.vorlane.shot';
const MULTISHOT = 'net.nimbrel.vorlane.multishot';

const number = (value) => (/^-?[0-9]+$/.test(value ?? '') ? Number(value) : null);

// The name Vorlane lists at a layer's position now, or ''.
function listedName(vorlane, layer, position) {
  const info = vorlane && vorlane.answering && vorlane.state;
  const layers = info && Array.isArray(info.layers) ? info.layers : [];
  const shots = layers[layer - 1] && Array.isArray(layers[layer - 1].shots)
    ? layers[layer - 1].shots : [];
  const shot = position !== null && position >= 0 ? shots[position] : null;
  return shot && typeof shot.name === 'string' ? shot.name : '';
}

// One selected shot: {name, layer, position}; name '' when not known now.
function shot(settings, vorlane, layer, stored) {
  const position = number(stored.index);
  const byName = ShotSettings.followsName(settings);
  const name = byName ? stored.name ?? '' : listedName(vorlane, layer, position);
  return { name, layer, position, byName };
}

// The shots a key selects, one per layer it changes.
function shots(key, vorlane) {
  const settings = key.settings || {};
  if (key.action === SHOT) {
    const stored = ShotSettings.shotKey(settings);
    return [shot(settings, vorlane, number(stored.layer), stored)];
  }
  if (key.action !== MULTISHOT) return [];
  const found = [];
  for (const layer of ShotSettings.LAYERS) {
    const selected = shot(settings, vorlane, layer, ShotSettings.slot(settings, layer));
    if (selected.name || (selected.position !== null && selected.position >= 0)) {
      found.push(selected);
    }
  }
  return found;
}

const place = (selected) => (selected.position !== null && selected.position >= 0
  ? `layer ${selected.layer}, index ${selected.position}` : 'not listed now');
const quoted = (selected) => (selected.name ? `“${selected.name}”` : 'no shot listed');

// {label, tooltip}: the accessible name and the tooltip of a placed key.
export function describe(key, vorlane, where) {
  const selected = shots(key, vorlane);
  const action = key.actionName || key.action;
  if (!selected.length) {
    return { label: `${action}, ${where}`, tooltip: `${action} · ${where}` };
  }
  const parts = selected.map((one) => `${quoted(one)} (${place(one)})`);
  return {
    label: `${action}: ${parts.join(', ')}, ${where}`,
    tooltip: `${selected.map((one) => `${one.name || 'No shot listed'}\n` +
      `${place(one)[0].toUpperCase()}${place(one).slice(1)}`).join('\n')}\n${action} · ${where}`,
  };
}

// How a notice names a key: its shot's name, else its action and place.
export function short(key, vorlane, where) {
  const selected = shots(key, vorlane);
  if (key.action === SHOT && selected[0] && selected[0].name) return selected[0].name;
  return `the ${key.actionName || key.action} key at ${where}`;
}
