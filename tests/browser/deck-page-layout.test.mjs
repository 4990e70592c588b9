// The deck page fits the window and the names it shows: element boxes are
// measured (never pixels) at the widths an operator uses, with the demo's
// keys on the deck and names of any length.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  artifactDir, deckSession, eventually, inspector, keySelector, openSettings, setMode, simCall,
} from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const demoProfile =
  JSON.parse(readFileSync(path.join(here, '../../deck/demo-profile.json'), 'utf8'));

const { withDeck } = deckSession();

// Boxes of everything that must fit, in page coordinates.
function measure() {
  const box = (node) => {
    const rect = node.getBoundingClientRect();
    return { left: rect.left + scrollX, right: rect.right + scrollX, top: rect.top + scrollY,
      bottom: rect.bottom + scrollY, width: rect.width, height: rect.height };
  };
  const named = (selectors) =>
    selectors.map((selector) => ({ selector, ...box(document.querySelector(selector)) }));
  const keys = [...document.querySelectorAll('.key')];
  return {
    width: innerWidth,
    scrollWidth: document.documentElement.scrollWidth,
    topbar: named(['.brand', '.mode-switch', '.status-row']),
    regions: named(['.palette', '.device', '#mode-hint', '.inspector', '.vorlane', '.log']),
    keys: keys.map(box),
    gears: keys.map((key, index) => ({ index, hidden: key.querySelector('.edit').hidden,
      ...box(key.querySelector('.edit')) })).filter((gear) => !gear.hidden),
    controls: [...document.querySelectorAll('button, .action, .key, iframe')]
      .filter((node) => node.getClientRects().length > 0).map((node) => ({
        what: node.id || node.className || node.tagName, ...box(node) })),
  };
}

const EDGE = 0.5;
const overlaps = (a, b) => a.left < b.right - EDGE && b.left < a.right - EDGE &&
  a.top < b.bottom - EDGE && b.top < a.bottom - EDGE;
const inside = (inner, outer) =>
  inner.left >= outer.left - EDGE && inner.right <= outer.right + EDGE &&
  inner.top >= outer.top - EDGE && inner.bottom <= outer.bottom + EDGE;

function assertApart(boxes, what) {
  for (let first = 0; first < boxes.length; first++) {
    for (let second = first + 1; second < boxes.length; second++) {
      assert.ok(!overlaps(boxes[first], boxes[second]),
        `${what}: ${JSON.stringify(boxes[first])} overlaps ${JSON.stringify(boxes[second])}`);
    }
  }
}

// Where the PVW and LIVE tags sit on a key picture (144 units square).
const tagOf = (key) => ({
  left: key.left + key.width * 80 / 144, right: key.left + key.width * 130 / 144,
  top: key.top + key.height * 14 / 144, bottom: key.top + key.height * 43 / 144,
});

async function settle(page) {
  await page.evaluate(() => new Promise((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

async function frameFits(page) {
  const frame = inspector(page).locator('html');
  return frame.evaluate((root) => root.scrollWidth <= root.clientWidth);
}

test('the page fits windows 1024, 768 and 390 px wide', async (t) => {
  const { page } = await withDeck(t, { profile: demoProfile });
  await page.locator('#vorlane-status[data-answering="true"]').waitFor();
  await setMode(page, 'edit');
  await openSettings(page, 1, 0);
  await inspector(page).locator('#name').waitFor();

  for (const width of [1400, 1024, 768, 390]) {
    await page.setViewportSize({ width, height: 900 });
    await settle(page);
    await page.screenshot({ path: path.join(artifactDir, `deck-${width}.png`), fullPage: true });
    const seen = await page.evaluate(measure);
    const at = `at ${width} px`;

    assert.ok(seen.scrollWidth <= seen.width,
      `${at} the page scrolls sideways: ${seen.scrollWidth}`);
    for (const control of seen.controls) {
      assert.ok(control.left >= -EDGE && control.right <= seen.width + EDGE,
        `${at} ${control.what} is out of reach: ${control.left}..${control.right}`);
    }
    assertApart(seen.topbar, `${at} top bar`);
    assertApart(seen.regions, `${at} panels`);

    // Fifteen square keys, apart from each other, on the device.
    const device = seen.regions.find((region) => region.selector === '.device');
    assert.equal(seen.keys.length, 15);
    for (const key of seen.keys) {
      assert.ok(Math.abs(key.width - key.height) <= 1,
        `${at} a key is not square: ${JSON.stringify(key)}`);
      assert.ok(key.width >= 44, `${at} keys are too small to hit: ${key.width}`);
      assert.ok(inside(key, device), `${at} a key is off the device`);
    }
    assertApart(seen.keys, `${at} keys`);
    // Each ⚙ badge stays on the device, off the other keys and off its own
    // key's PVW/LIVE tag.
    assert.equal(seen.gears.length, 14);
    for (const gear of seen.gears) {
      assert.ok(inside(gear, device), `${at} a ⚙ badge is off the device`);
      assert.ok(!overlaps(gear, tagOf(seen.keys[gear.index])), `${at} a ⚙ badge covers the tag`);
      seen.keys.forEach((key, index) => {
        if (index !== gear.index) {
          assert.ok(!overlaps(gear, key), `${at} a ⚙ badge covers another key`);
        }
      });
    }

    // From 1000 px: Vorlane beside the deck; narrower: below it; narrowest: one column.
    const region = (selector) => seen.regions.find((candidate) => candidate.selector === selector);
    if (width >= 1000) {
      assert.ok(region('.vorlane').left >= device.right);
    } else {
      assert.ok(region('.vorlane').top >= region('.inspector').bottom,
        `${at} Vorlane is not below the deck`);
    }
    if (width < 768) {
      const order = ['.device', '.inspector', '.palette', '.vorlane', '.log'].map(region);
      for (let index = 1; index < order.length; index++) {
        assert.ok(order[index].top >= order[index - 1].bottom,
          `${at} ${order[index].selector} is not below`);
      }
    }
    assert.ok(await frameFits(page), `${at} the settings page scrolls sideways`);
  }
});

test('a 5,000-character shot name stays within the page', async (t) => {
  const long = 'Camera ' + 'W'.repeat(4993);
  assert.equal(long.length, 5000);
  const profile = { keys: [{
    column: 0, row: 0, action: 'net.nimbrel.vorlane.shot', context: 'LONGNAME',
    settings: { mode: 'name', layer: '2', index: '1', name: long },
  }] };
  const { page } = await withDeck(t, {
    profile, prepare: (vorlane) => simCall(vorlane.socket, 'sim.SetLayer', [2, [long, 'Short']]),
  });
  const chip = page.locator('.layer[data-layer="2"] .chip[data-position="1"]');
  await chip.waitFor();
  assert.equal(await chip.textContent(), long);
  // The whole name, its layer and index show on hover.
  assert.equal(await chip.getAttribute('title'), `${long}\nLayer 2, index 1`);
  await page.locator(`${keySelector(0, 0)} .title`, { hasText: 'Camera' }).waitFor();
  await openSettings(page, 0, 0);
  await inspector(page).locator('#name-meaning', { hasText: 'Layer 2, index 1' }).waitFor();

  for (const width of [1400, 390]) {
    await page.setViewportSize({ width, height: 900 });
    await settle(page);
    const seen = await page.evaluate(measure);
    assert.ok(seen.scrollWidth <= seen.width,
      `at ${width} px the page scrolls sideways: ${seen.scrollWidth}`);
    // The chip is cut short with an ellipsis inside its layer's row.
    const cut = await chip.evaluate((node) => ({
      clipped: node.scrollWidth > node.clientWidth,
      ellipsis: getComputedStyle(node).textOverflow === 'ellipsis',
      within: node.getBoundingClientRect().right <=
        node.closest('.layer').getBoundingClientRect().right,
    }));
    assert.deepEqual(cut, { clipped: true, ellipsis: true, within: true });
    // The key that shows the name keeps its size.
    const [first, second] = seen.keys;
    assert.ok(Math.abs(first.width - second.width) <= 1);
    assert.ok(Math.abs(first.height - second.height) <= 1);
    assert.ok(await frameFits(page), `at ${width} px the settings page scrolls sideways`);
  }
});

test('keys follow the grid size the deck sends', async (t) => {
  const { page } = await withDeck(t, {
    profile: demoProfile,
    // The deck in front of this page says it has 4 by 2 keys.
    beforeLoad: (page) => page.routeWebSocket(/\/ui(\?|$)/, (socket) => {
      const deck = socket.connectToServer();
      deck.onMessage((text) => {
        const message = JSON.parse(text);
        if (message.type === 'hello') {
          message.deck = { columns: 4, rows: 2 };
          message.keys = message.keys.filter((key) => key.column < 4 && key.row < 2);
        }
        socket.send(JSON.stringify(message));
      });
    }),
  });
  await page.locator('.key').first().waitFor();
  const keys = await page.locator('.key').evaluateAll((nodes) => nodes.map((node) => {
    const { left, top, width, height } = node.getBoundingClientRect();
    return { left: Math.round(left), top: Math.round(top), width, height };
  }));
  assert.equal(keys.length, 8);
  assert.equal(new Set(keys.map((key) => key.left)).size, 4);
  assert.equal(new Set(keys.map((key) => key.top)).size, 2);
  for (const key of keys) assert.ok(Math.abs(key.width - key.height) <= 1);
  assert.equal(await page.locator('#device').getAttribute('aria-label'), 'Deck with 4 by 2 keys');
  assert.equal(await page.locator(keySelector(3, 1)).getAttribute('data-action'), demoProfile.keys
    .find((key) => key.column === 3 && key.row === 1)?.action ?? '');
});

test('the page finds all its files, and a disabled button looks disabled', async (t) => {
  const failed = [];
  const { page, deck } = await withDeck(t, {
    beforeLoad: (page) => page.on('response', (response) => {
      if (response.status() >= 400) failed.push(`${response.status()} ${response.url()}`);
    }),
  });
  await page.locator('#vorlane-status[data-answering="true"]').waitFor();
  const iconPath = await page.locator('link[rel="icon"]').getAttribute('href');
  const icon = await page.request.get(new URL(iconPath, deck.url).href);
  assert.equal(icon.status(), 200);
  assert.match(icon.headers()['content-type'], /^image\/svg\+xml/);
  assert.deepEqual(failed, []);

  const look = (selector) => page.locator(selector).evaluate((node) => {
    const style = getComputedStyle(node);
    return { background: style.backgroundColor, color: style.color, cursor: style.cursor };
  });
  const start = page.locator('#vorlane-start');
  assert.ok(await start.isDisabled());
  const disabled = await look('#vorlane-start');
  await page.locator('#vorlane-stop').click();
  await page.locator('#vorlane-status[data-answering="false"]').waitFor();
  assert.ok(await start.isEnabled());
  const enabled = await look('#vorlane-start');
  assert.equal(disabled.cursor, 'not-allowed');
  assert.equal(enabled.cursor, 'pointer');
  assert.notEqual(disabled.background, enabled.background);
  assert.notEqual(disabled.color, enabled.color);
  assert.equal((await look('#vorlane-stop')).cursor, 'not-allowed');
});

test('at 1024 × 768 Vorlane’s lamps and first layers are in view without scrolling', async (t) => {
  const { page } = await withDeck(t, { profile: demoProfile, viewport: { width: 1024, height: 768 } });
  await page.locator('#vorlane-status[data-answering="true"]').waitFor();
  const inView = () => page.evaluate(() => {
    const bottom = (selector) => document.querySelector(selector).getBoundingClientRect().bottom;
    const inspector = document.querySelector('.inspector');
    return {
      scrolled: scrollY,
      lamps: bottom('.tallies') <= innerHeight,
      firstLayers: bottom('.layer[data-layer="2"]') <= innerHeight,
      besideDeck: document.querySelector('.vorlane').getBoundingClientRect().left >=
        document.querySelector('.device').getBoundingClientRect().right,
      settingsBox: inspector.getClientRects().length > 0,
      sideways: document.documentElement.scrollWidth > innerWidth,
    };
  });
  // Show mode with nothing selected: the empty settings box takes no room.
  await settle(page);
  await page.screenshot({ path: path.join(artifactDir, 'deck-1024x768-show.png') });
  assert.deepEqual(await inView(), { scrolled: 0, lamps: true, firstLayers: true,
    besideDeck: true, settingsBox: false, sideways: false });

  // Edit mode with a key's settings open: still in view.
  await setMode(page, 'edit');
  await openSettings(page, 1, 1);
  await inspector(page).locator('#name').waitFor();
  await settle(page);
  await page.screenshot({ path: path.join(artifactDir, 'deck-1024x768-edit.png') });
  assert.deepEqual(await inView(), { scrolled: 0, lamps: true, firstLayers: true,
    besideDeck: true, settingsBox: true, sideways: false });
});

test('on a 390 px touch screen a tap on a key’s corner presses the key', async (t) => {
  const { page, vorlane } = await withDeck(t, { profile: demoProfile,
    viewport: { width: 390, height: 844 } });
  await page.locator('#vorlane-status[data-answering="true"]').waitFor();
  await page.locator('body.mode-show').waitFor();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
  await settle(page);

  // Nowhere in the ⚙ corner of a key does a touch land on the invisible ⚙.
  const corner = await page.locator(keySelector(3, 0)).evaluate((key) => {
    const gear = key.querySelector('.edit');
    const box = key.getBoundingClientRect();
    // The key's top right quarter, where its ⚙ sits.
    const hits = { gear: 0, key: 0 };
    let point = null;
    for (let x = Math.ceil(box.right - box.width / 4); x < box.right; x += 1) {
      for (let y = Math.ceil(box.top); y < box.top + box.height / 4; y += 1) {
        const found = document.elementFromPoint(x, y);
        if (found === gear) hits.gear += 1;
        if (found === key) {
          hits.key += 1;
          point = point || { x, y };
        }
      }
    }
    return { hits, point };
  });
  assert.equal(corner.hits.gear, 0, `the invisible ⚙ takes touches: ${JSON.stringify(corner)}`);
  assert.ok(corner.point, 'no part of the corner belongs to the key');

  // A tap there presses the key: layer 1, position 4 goes to preview.
  const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
  await touch('touchStart', [{ x: corner.point.x, y: corner.point.y }]);
  await touch('touchEnd', []);
  const state = await eventually(async () => {
    const now = await simCall(vorlane.socket, 'sim.State');
    return now.layers[0].preview === now.layers[0].shots[4].id ? now : undefined;
  }, 'the tapped key’s shot in preview');
  assert.ok(state);
  assert.equal(await page.locator('#inspector-frame-holder iframe').count(), 0);
});
