// How big the keys are: as big as the window lets them be, so that a large screen
// shows large keys and large titles, and a small one still shows every key
// without scrolling. The strip and the dials under the keys grow with them,
// since they take the keys' width. Sizes are set once per change of the window
// or the device, never while the operator works, so nothing moves under the
// hand (a settings page opening below the deck changes nothing above it).
import { $ } from './dom.js';
import { state } from './state.js';

// Smaller than this a key is hard to hit; a device too wide for the window may
// still go below it, down to SMALLEST, rather than make the page scroll sideways.
const SMALLEST_TO_HIT = 44;
const SMALLEST = 24;
const LARGEST = 320;
// Room left under what must be in view.
const MARGIN = 8;

const number = (text) => Number.parseFloat(text) || 0;

// The page coordinate of the lowest thing that must be in view without scrolling: the
// device, and the room under it where notes appear (a note that says why a press did
// nothing must be seen). Vorlane's lamps are at the top of its panel, beside the deck
// or, in narrow windows, far below it.
function lowestInView() {
  return $('status-area').getBoundingClientRect().bottom + scrollY;
}

function apply(size) {
  $('keys').style.setProperty('--key', `${size.toFixed(2)}px`);
}

export function fitKeys() {
  const keys = $('keys');
  const device = $('device');
  const columns = state.columns;
  const rows = state.rows;
  if (!columns || !rows || !device.parentElement) return;
  const style = getComputedStyle(device);
  const gap = number(getComputedStyle(keys).columnGap);
  const room = device.parentElement.clientWidth - number(style.paddingLeft) -
    number(style.paddingRight);
  const byWidth = Math.max(SMALLEST, (room - (columns - 1) * gap) / columns);
  let size = Math.min(LARGEST, byWidth);
  apply(size);
  // How much the height of what must be in view grows per pixel of key: the rows of
  // keys, and the strip, whose parts are 2:1 and share the keys' width.
  const dials = $('dials').hidden ? 0 : $('dials').querySelectorAll('.strip-part').length;
  const perPixel = rows + (dials ? columns / (2 * dials) : 0);
  const floor = Math.min(byWidth, SMALLEST_TO_HIT);
  for (let attempt = 0; attempt < 3; attempt++) {
    const over = lowestInView() - (innerHeight - MARGIN);
    if (over <= 0.5 || size <= floor) break;
    size = Math.max(floor, size - over / perPixel);
    apply(size);
  }
}

// Fits the keys again whenever the window, or the width left for the deck (a scroll bar
// coming or going), changes; once per frame at most.
export function initSizing() {
  let waiting = false;
  const later = () => {
    if (waiting) return;
    waiting = true;
    requestAnimationFrame(() => {
      waiting = false;
      fitKeys();
    });
  };
  addEventListener('resize', later);
  let width = 0;
  new ResizeObserver(([entry]) => {
    if (Math.abs(entry.contentRect.width - width) < 0.5) return;
    width = entry.contentRect.width;
    later();
  }).observe(document.querySelector('.centre'));
  if (document.fonts && document.fonts.ready) document.fonts.ready.then(fitKeys);
}
