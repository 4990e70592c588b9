// The four-dial device on the deck page, with the real plugin and a simulated Vorlane:
// browsing, pushing and tapping a layer dial, the strip's tally, the device chosen in the
// page and kept in the profile, and the strip's layout at the page widths.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { artifactDir, deckSession, eventually, simCall, stripLine } from './support.mjs';

const { withDeck } = deckSession();

const DIAL = 'net.nimbrel.vorlane.layerdial';
const profile = {
  device: 'dials',
  keys: [{ column: 0, row: 0, action: 'net.nimbrel.vorlane.go', context: 'B0000000000000000000000000000001' }],
  dials: [0, 1, 2, 3].map((column) => ({
    column, action: DIAL, context: `D000000000000000000000000000000${column}`,
    settings: { layer: String(column + 1) },
  })),
};

const item = (page, column, key) =>
  page.locator(`.strip-part[data-column="${column}"] .strip-item[data-key="${key}"]`);
const text = (page, column, key) => item(page, column, key).textContent();

async function waitForText(page, column, key, wanted) {
  return eventually(async () => {
    const seen = await text(page, column, key);
    return (typeof wanted === 'string' ? seen === wanted : wanted.test(seen)) ? seen : undefined;
  }, `${key} of dial ${column} to read ${wanted}`);
}

test('a layer dial browses, pushes into preview, and a tap on the strip is Go', async (t) => {
  const { page, vorlane } = await withDeck(t, { profile });
  // Nothing in preview yet: the dial rests on Clear Layer, which a push would take.
  await waitForText(page, 0, 'preview', 'PVW none');
  assert.equal(await text(page, 0, 'live'), 'LIVE none');
  assert.equal(await text(page, 0, 'browse'), 'Push: 0 Clear');
  assert.equal(await text(page, 0, 'layer'), 'Layer 1');
  const shots = (await simCall(vorlane.socket, 'sim.State')).layers[0].shots;
  const count = shots.length;
  assert.ok(count >= 4, `layer 1 of the sample show has ${count} shots`);
  const browsingTo = (position) =>
    waitForText(page, 0, 'browse', stripLine('Push: ', position, shots[position].name));

  // Arrow keys on the focused dial: back to the start, then two shots on.
  const dial = page.locator('.dial[data-column="0"]');
  await dial.focus();
  for (let tick = 0; tick < count; tick++) await page.keyboard.press('ArrowLeft');
  await waitForText(page, 0, 'state', 'browsing');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await browsingTo(2);

  // The wheel turns it too.
  await dial.hover();
  await page.mouse.wheel(0, 120);
  await browsingTo(3);
  await page.mouse.wheel(0, -120);
  await browsingTo(2);
  // So does a drag, 24 pixels a shot.
  const knob = await dial.boundingBox();
  await page.mouse.move(knob.x + knob.width / 2, knob.y + knob.height / 2);
  await page.mouse.down();
  await page.mouse.move(knob.x + knob.width / 2 + 50, knob.y + knob.height / 2, { steps: 5 });
  await page.mouse.up();
  await browsingTo(4);
  await dial.focus();
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await browsingTo(2);

  // A click pushes: the browsed shot goes into preview, the strip says so in green, and
  // the dial rests there.
  await dial.click();
  await waitForText(page, 0, 'preview', stripLine('PVW ', 2, shots[2].name));
  await eventually(async () => ((await simCall(vorlane.socket, 'sim.State')).layers[0].preview ===
    shots[2].id ? true : undefined), 'the shot in preview');
  const colour = (key) => item(page, 0, key).evaluate((node) => getComputedStyle(node).color);
  assert.equal(await colour('preview'), 'rgb(47, 220, 95)');
  await waitForText(page, 0, 'browse', '');
  assert.equal(await text(page, 0, 'state'), '');

  // A tap on the dial's part of the strip is Go: the shot is live, in red.
  await page.locator('.strip-part[data-column="0"]').click();
  await waitForText(page, 0, 'live', stripLine('LIVE ', 2, shots[2].name));
  assert.equal((await simCall(vorlane.socket, 'sim.State')).layers[0].live, shots[2].id);
  assert.equal(await colour('live'), 'rgb(255, 59, 48)');

  // The trigger descriptions stand under the dials: once, since all four say the same.
  assert.equal(await page.locator('.dial-holder .trigger').count(), 0);
  const triggers = await page.locator('.triggers.shared .trigger').allTextContents();
  assert.deepEqual(triggers, ['Turn: Browse the layer\'s shots', 'Push: Put the shot into preview',
    'Tap: Go: every layer\'s preview goes live', 'Long touch: Nothing']);
  await page.screenshot({ path: path.join(artifactDir, 'deck-dials.png'), fullPage: true });
});

test('the device is chosen in the page and kept in the profile', async (t) => {
  const { page, profilePath } = await withDeck(t, { profile });
  assert.equal(await page.locator('.key').count(), 8);
  await page.locator('#device-choice').selectOption('keypad');
  await page.locator('#dials[hidden]').waitFor({ state: 'attached' });
  assert.equal(await page.locator('.key').count(), 15);
  await eventually(() => (JSON.parse(readFileSync(profilePath, 'utf8')).device === 'keypad'
    ? true : undefined), 'the device in the profile');
  await page.locator('#device-choice').selectOption('dials');
  await page.locator('.dial[data-column="3"]').waitFor();
  assert.equal(await page.locator('.key').count(), 8);
  const saved = JSON.parse(readFileSync(profilePath, 'utf8'));
  assert.equal(saved.dials.length, 4);
  assert.equal(saved.keys.length, 1);
});

test('the strip and the dials fit the page at 1024, 768 and 390 px', async (t) => {
  const { page } = await withDeck(t, { profile });
  await waitForText(page, 3, 'preview', /^PVW /);
  for (const width of [1024, 768, 390]) {
    await page.setViewportSize({ width, height: 900 });
    await page.evaluate(() => new Promise((resolve) =>
      requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await page.screenshot({ path: path.join(artifactDir, `deck-dials-${width}.png`), fullPage: true });
    const seen = await page.evaluate(() => {
      const box = (node) => node.getBoundingClientRect().toJSON();
      return {
        scrollWidth: document.documentElement.scrollWidth,
        device: box(document.querySelector('.device')),
        keys: [...document.querySelectorAll('.key')].map(box),
        parts: [...document.querySelectorAll('.strip-part')].map((part) => ({
          ...box(part), items: [...part.querySelectorAll('.strip-item')].map(box) })),
        dials: [...document.querySelectorAll('.dial')].map(box),
      };
    });
    const at = `at ${width} px`;
    assert.ok(seen.scrollWidth <= width, `${at} the page scrolls sideways`);
    assert.equal(seen.parts.length, 4);
    const inside = (inner, outer) => inner.left >= outer.left - 0.5 &&
      inner.right <= outer.right + 0.5 && inner.top >= outer.top - 0.5 &&
      inner.bottom <= outer.bottom + 0.5;
    for (const [index, part] of seen.parts.entries()) {
      assert.ok(Math.abs(part.width - 2 * part.height) <= 2, `${at} part ${index} is not 2:1`);
      assert.ok(inside(part, seen.device), `${at} part ${index} is off the device`);
      assert.equal(part.items.length, 5, `${at} part ${index} lacks items of its layout`);
      for (const box of part.items) assert.ok(inside(box, part), `${at} an item leaves its part`);
      if (index > 0) assert.ok(part.left >= seen.parts[index - 1].right - 0.5, `${at} parts overlap`);
    }
    // The strip is as wide as the four columns of keys above it, and the dials sit under
    // their parts.
    assert.equal(seen.keys.length, 8);
    assert.ok(Math.abs(seen.parts[0].left - seen.keys[0].left) <= 1, `${at} strip and keys differ`);
    assert.ok(Math.abs(seen.parts[3].right - seen.keys[3].right) <= 1, `${at} strip and keys differ`);
    for (const [index, dial] of seen.dials.entries()) {
      assert.ok(inside(dial, seen.device), `${at} dial ${index} is off the device`);
      assert.ok(dial.left >= seen.parts[index].left - 0.5 && dial.right <= seen.parts[index].right + 0.5,
        `${at} dial ${index} is not under its part of the strip`);
      assert.ok(dial.width >= 40, `${at} dial ${index} is too small to turn`);
    }
  }
});
