// The device chooser, and the dials of a device that has them, each with its part of
// the touch strip above it. A strip part is drawn from the dial's layout (the deck sends
// it resolved to its items) and the values the plugin sent; every text is put in as
// text, and pictures only from image data or the plugin's own folder.
//
// Input: the mouse wheel, a drag or the arrow keys on a focused dial turn it; a click
// (or Space/Enter) pushes it; a click on its part of the strip taps it, a press held
// half a second is a long touch. While the deck does not answer, every gesture is
// refused with the note a key press gets. In edit mode a click selects the dial and opens
// its settings, and an action dropped on it (or chosen and then clicked) is placed there.
import { $, el } from './dom.js';
import { requireOnline } from './notice.js';

const DRAG_PIXELS_PER_TICK = 24;
const LONG_TOUCH_MS = 500;
let api = null;
let dials = [];
let count = 0;  // how many dials the device has
let device = 'keypad';
// At most as many dials as a device the deck offers has.
const MOST_DIALS = 8;

const isPlaced = (dial) => !!(dial && dial.action);

export function init(deckApi) {
  api = deckApi;
  $('device-choice').addEventListener('change', (event) => {
    api.send({ type: 'device', device: event.target.value });
  });
}

// The deck sends one entry per dial the device has (none for a device of keys only).
export function show(hello) {
  device = (hello.deck && hello.deck.device) || 'keypad';
  const chooser = $('device-choice');
  if (Array.isArray(hello.devices)) {
    chooser.replaceChildren(...hello.devices.map((choice) =>
      new Option(String(choice.name), String(choice.id))));
  }
  chooser.value = device;
  dials = Array.isArray(hello.dials) ? hello.dials.slice(0, MOST_DIALS) : [];
  count = dials.length;
  build();
}

export const dialCount = () => count;

export function update(dial) {
  if (!dial || !Number.isInteger(dial.column) || dial.column < 0 || dial.column >= count) return;
  dials[dial.column] = dial;
  draw(dial.column);
}

export const dialAt = (column) => (isPlaced(dials[column]) ? dials[column] : null);

// After a change of mode too: an empty dial's hint is for edit mode only.
export { build as redraw };

function build() {
  const holder = $('dials');
  document.body.classList.toggle('device-dials', count > 0);
  holder.hidden = count === 0;
  holder.style.setProperty('--dials', String(Math.max(count, 1)));
  holder.replaceChildren();
  if (!count) return;
  const strip = el('div', 'strip');
  strip.setAttribute('aria-label', 'Touch strip');
  const row = el('div', 'dial-row');
  for (let column = 0; column < count; column++) {
    strip.append(makeStripPart(column));
    row.append(makeDial(column));
  }
  const shared = el('div', 'triggers shared');
  shared.setAttribute('aria-label', 'What the dials do');
  holder.append(strip, row, shared);
  for (let column = 0; column < count; column++) draw(column);
}

// ---- Drawing ---------------------------------------------------------------

const percent = (value, whole) => `${(Number(value) / whole) * 100}%`;

function itemValue(item, feedback) {
  const given = feedback && typeof feedback === 'object' ? feedback[item.key] : undefined;
  const merged = { ...item };
  if (given && typeof given === 'object') Object.assign(merged, given);
  return merged;
}

function drawItem(item) {
  const node = el('div', `strip-item ${item.type}`);
  node.dataset.key = String(item.key);
  const rect = Array.isArray(item.rect) ? item.rect : [0, 0, 200, 100];
  node.style.left = percent(rect[0], 200);
  node.style.top = percent(rect[1], 100);
  node.style.width = percent(rect[2], 200);
  node.style.height = percent(rect[3], 100);
  if (item.opacity !== undefined) node.style.opacity = String(Number(item.opacity));
  if (item.enabled === false) node.hidden = true;
  if (item.type === 'text') {
    node.textContent = item.value === undefined || item.value === null ? '' : String(item.value);
    if (typeof item.color === 'string') node.style.color = item.color;
    const size = item.font && Number(item.font.size) > 0 ? Number(item.font.size) : 14;
    node.style.fontSize = `calc(${size} / 200 * 100cqw)`;
    if (item.font && item.font.weight) node.style.fontWeight = String(item.font.weight);
    node.style.textAlign = ['left', 'right', 'center'].includes(item.alignment)
      ? item.alignment : 'center';
  } else if (item.type === 'pixmap') {
    const value = typeof item.value === 'string' ? item.value : '';
    if (value.startsWith('data:image/') || (value && !/^[a-z]+:/i.test(value))) {
      const image = el('img');
      image.alt = '';
      image.src = value.startsWith('data:image/') ? value : api.pluginUrl(value);
      node.append(image);
    }
  } else if (item.type === 'bar' || item.type === 'gbar') {
    const range = item.range && typeof item.range === 'object' ? item.range : {};
    const min = Number.isFinite(Number(range.min)) ? Number(range.min) : 0;
    const max = Number.isFinite(Number(range.max)) ? Number(range.max) : 100;
    const value = Number(item.value) || 0;
    const share = max > min ? Math.min(1, Math.max(0, (value - min) / (max - min))) : 0;
    if (typeof item.bar_bg_c === 'string') node.style.background = item.bar_bg_c;
    if (typeof item.bar_border_c === 'string') node.style.borderColor = item.bar_border_c;
    const fill = el('div', 'fill');
    fill.style.width = `${share * 100}%`;
    if (typeof item.bar_fill_c === 'string') fill.style.background = item.bar_fill_c;
    node.dataset.value = String(value);
    node.append(fill);
  }
  return node;
}

function draw(column) {
  const part = document.querySelector(`.strip-part[data-column="${column}"]`);
  const knob = document.querySelector(`.dial[data-column="${column}"]`);
  if (!part || !knob) return;
  const dial = dialAt(column);
  part.replaceChildren();
  part.classList.toggle('empty', !dial);
  knob.classList.toggle('empty', !dial);
  part.dataset.context = dial ? dial.context : '';
  knob.dataset.context = dial ? dial.context : '';
  const where = `dial ${column + 1}`;
  knob.setAttribute('aria-label', dial ? `${dial.actionName}, ${where}` : `empty ${where}`);
  knob.title = '';
  if (!dial) {
    part.append(el('div', 'strip-empty', api.editing() ? 'Drop a dial action here' : ''));
    drawTriggers();
    return;
  }
  const layout = dial.layout && Array.isArray(dial.layout.items) ? dial.layout : null;
  part.dataset.layout = String(dial.layoutName || '');
  if (!layout) {
    part.append(el('div', 'strip-empty', dial.layoutError || 'No layout'));
  } else {
    for (const item of layout.items) {
      if (item && typeof item === 'object') part.append(drawItem(itemValue(item, dial.feedback)));
    }
  }
  knob.title = triggerLines(dial).map(([label, text]) => `${label}: ${text}`).join('\n');
  drawTriggers();
}

const GESTURES = [['rotate', 'Turn'], ['push', 'Push'], ['touch', 'Tap'],
  ['longTouch', 'Long touch']];

// [label, description, gesture] of every gesture the dial describes.
function triggerLines(dial) {
  const descriptions = (dial && dial.triggerDescription) || {};
  return GESTURES.filter(([gesture]) =>
    typeof descriptions[gesture] === 'string' && descriptions[gesture])
    .map(([gesture, label]) => [label, descriptions[gesture], gesture]);
}

function fillTriggers(holder, lines) {
  holder.replaceChildren(...lines.map(([label, text, gesture]) => {
    const line = el('div', 'trigger');
    line.dataset.gesture = gesture;
    line.append(el('span', 'gesture', `${label}: `), el('span', '', text));
    return line;
  }));
}

// What each gesture does, written under the dials: once for all of them when every dial
// says the same (one wide block instead of the same words squeezed under each dial), else
// under each dial.
function drawTriggers() {
  const shared = $('dials').querySelector('.triggers.shared');
  if (!shared) return;
  const placed = [];
  for (let column = 0; column < count; column++) {
    if (dialAt(column)) placed.push(JSON.stringify(triggerLines(dialAt(column))));
  }
  const same = placed.length > 0 && placed.every((lines) => lines === placed[0]);
  fillTriggers(shared, same ? JSON.parse(placed[0]) : []);
  shared.hidden = !same;
  for (let column = 0; column < count; column++) {
    const own = document.querySelector(`.dial[data-column="${column}"]`)
      .parentElement.querySelector('.triggers');
    fillTriggers(own, same ? [] : triggerLines(dialAt(column)));
  }
}

// ---- Input -------------------------------------------------------------------

function placeOrSelect(column) {
  const action = api.placingAction();
  if (action) {
    api.send({ type: 'placeDial', column, action });
    api.donePlacing();
  }
  api.selectDial(column);
}

function acceptDrops(node, column) {
  node.addEventListener('dragover', (event) => {
    if (!api.editing()) return;
    event.preventDefault();
    node.classList.add('dropping');
  });
  node.addEventListener('dragleave', () => node.classList.remove('dropping'));
  node.addEventListener('drop', (event) => {
    node.classList.remove('dropping');
    if (!api.editing()) return;
    event.preventDefault();
    const data = event.dataTransfer.getData('text/plain');
    if (data.startsWith('action:')) {
      api.send({ type: 'placeDial', column, action: data.slice(7) });
      api.selectDial(column);
    }
  });
}

function makeStripPart(column) {
  const part = el('div', 'strip-part');
  part.dataset.column = String(column);
  let downAt = 0;
  part.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    if (api.editing()) {
      placeOrSelect(column);
      return;
    }
    if (!dialAt(column) || !requireOnline()) return;
    downAt = Date.now();
  });
  part.addEventListener('pointerup', (event) => {
    if (api.editing() || !downAt || !dialAt(column)) return;
    const box = part.getBoundingClientRect();
    const x = Math.round(((event.clientX - box.left) / box.width) * 200);
    const y = Math.round(((event.clientY - box.top) / box.height) * 100);
    const hold = Date.now() - downAt >= LONG_TOUCH_MS;
    downAt = 0;
    api.send({ type: 'touchTap', column, tapPos: [x, y], hold });
  });
  acceptDrops(part, column);
  return part;
}

function makeDial(column) {
  const holder = el('div', 'dial-holder');
  const knob = el('div', 'dial');
  knob.dataset.column = String(column);
  knob.tabIndex = 0;
  knob.setAttribute('role', 'button');
  knob.append(el('span', 'dial-mark'));
  holder.append(knob, el('div', 'triggers'));
  const rotate = (ticks) => {
    if (!dialAt(column) || !ticks || !requireOnline()) return;
    api.send({ type: 'dialRotate', column, ticks, pressed: false });
  };
  knob.addEventListener('wheel', (event) => {
    if (api.editing() || !dialAt(column)) return;
    event.preventDefault();
    rotate(event.deltaY > 0 ? 1 : -1);
  }, { passive: false });
  let drag = null;
  knob.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    if (api.editing()) {
      placeOrSelect(column);
      return;
    }
    if (!dialAt(column) || !requireOnline()) return;
    knob.setPointerCapture(event.pointerId);
    drag = { x: event.clientX, moved: false };
  });
  knob.addEventListener('pointermove', (event) => {
    if (!drag) return;
    const ticks = Math.trunc((event.clientX - drag.x) / DRAG_PIXELS_PER_TICK);
    if (!ticks) return;
    drag.x += ticks * DRAG_PIXELS_PER_TICK;
    drag.moved = true;
    rotate(ticks);
  });
  const release = () => {
    if (!drag) return;
    const pushed = !drag.moved;
    drag = null;
    if (pushed && requireOnline()) {
      api.send({ type: 'dialDown', column });
      api.send({ type: 'dialUp', column });
    }
  };
  knob.addEventListener('pointerup', release);
  knob.addEventListener('pointercancel', () => { drag = null; });
  let down = false;
  knob.addEventListener('keydown', (event) => {
    const placed = !!dialAt(column);
    if (event.key === 'ArrowRight' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (!api.editing()) rotate(1);
    } else if (event.key === 'ArrowLeft' || event.key === 'ArrowDown') {
      event.preventDefault();
      if (!api.editing()) rotate(-1);
    } else if (event.key === ' ' || event.key === 'Enter') {
      event.preventDefault();
      if (event.repeat) return;
      if (api.editing()) {
        placeOrSelect(column);
      } else if (placed && requireOnline()) {
        down = true;
        api.send({ type: 'dialDown', column });
      }
    } else if ((event.key === 'Delete' || event.key === 'Backspace') && api.editing() &&
               placed) {
      event.preventDefault();
      api.send({ type: 'removeDial', column });
    }
  });
  knob.addEventListener('keyup', (event) => {
    if ((event.key === ' ' || event.key === 'Enter') && down) {
      down = false;
      api.send({ type: 'dialUp', column });
    }
  });
  acceptDrops(knob, column);
  return holder;
}
