// The settings of shot and multishot keys, stated once for the settings pages,
// which write them, and the virtual deck, which reads them to name its keys
// (the plugin states the same format in C++, in its ShotSettings type):
//   a shot key:      {"mode", "layer", "index", "name"}
//   a multishot key: {"mode", "index1", "name1", ... one index and one name for
//                     each of the LAYER_COUNT layers}
// Every value is a string. "mode" "name" follows each shot by its name; any
// other mode selects by layer and index. An index is a shot's place on its
// layer counted from 0, the layer's Clear Layer shot; -1 leaves a multishot
// key's layer alone. The plugin reads a key whose numbers are not all numbers
// as a key without settings, and writes a key's settings back in name mode,
// with where it found each name, so every member is always written.
//
// A plain script, so that a settings page opened from the plugin folder loads
// it as it loads its others; it defines the global ShotSettings, which the
// deck's page, an ES module, imports this file for.
'use strict';

(function defineShotSettings(global) {
  const LAYER_COUNT = 5;
  const LAYERS = Array.from({ length: LAYER_COUNT }, (_, slot) => slot + 1);
  // A key keeps its index in a signed byte.
  const HIGHEST_INDEX = 127;

  // A member's text; null when it is missing or not a string.
  const text = (settings, member) => (settings !== null && typeof settings === 'object' &&
    typeof settings[member] === 'string' ? settings[member] : null);

  const indexMember = (layer) => `index${layer}`;
  const nameMember = (layer) => `name${layer}`;

  // A whole number from `lowest` to HIGHEST_INDEX as typed or stored, or null.
  function readIndex(typed, lowest) {
    const trimmed = String(typed).trim();
    if (!/^-?[0-9]+$/.test(trimmed)) return null;
    const value = Number(trimmed);
    return value >= lowest && value <= HIGHEST_INDEX ? value : null;
  }

  // A multishot key's settings from one {index, name} slot per layer, layer 1
  // first; the indices as strings.
  function multiShotSettings(mode, slots) {
    const settings = { mode };
    LAYERS.forEach((layer, slot) => { settings[indexMember(layer)] = String(slots[slot].index); });
    LAYERS.forEach((layer, slot) => { settings[nameMember(layer)] = slots[slot].name; });
    return settings;
  }

  global.ShotSettings = Object.freeze({
    LAYER_COUNT,
    LAYERS,
    HIGHEST_INDEX,
    indexMember,
    nameMember,
    readIndex,
    multiShotSettings,
    // The key follows its shots by name.
    followsName: (settings) => text(settings, 'mode') === 'name',
    // A shot key's members as stored, each null when missing.
    shotKey: (settings) => ({
      layer: text(settings, 'layer'), index: text(settings, 'index'), name: text(settings, 'name'),
    }),
    // One layer's slot of a multishot key as stored, each null when missing.
    slot: (settings, layer) => ({
      index: text(settings, indexMember(layer)), name: text(settings, nameMember(layer)),
    }),
    // A shot key's settings; the numbers as strings.
    shotKeySettings: (mode, layer, index, name) => ({
      mode, layer: String(layer), index: String(index), name,
    }),
    // What a key placed a moment ago starts with: the first shot of layer 1,
    // and a multishot key that leaves every layer alone.
    newShotKey: () => ({ mode: 'position', layer: '1', index: '1', name: '' }),
    newMultiShotKey: () => multiShotSettings('position', LAYERS.map(() => ({ index: -1, name: '' }))),
  });
}(globalThis));
