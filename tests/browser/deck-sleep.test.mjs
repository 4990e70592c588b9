// The computer sleeping under the deck: the "Sleep and wake" control blanks
// every key, holds the plugin's messages for a moment, then wakes the plugin
// with systemDidWakeUp, and every key the plugin paints shows its picture and
// title again although nothing changed in Vorlane meanwhile.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { artifactDir, deckSession, keySelector } from './support.mjs';

const SHOT = 'net.nimbrel.vorlane.shot';

const { withDeck } = deckSession();

const shotKey = (column, row, index) => ({
  column, row, action: SHOT, context: `SHOT${column}${row}`,
  settings: { mode: 'position', layer: '1', index: String(index), name: '' },
});
const key = (column, row, action) =>
  ({ column, row, action: `net.nimbrel.vorlane.${action}`, context: `${action.toUpperCase()}`, settings: {} });

// What each placed key shows: its picture's source, where it came from, its title.
const faces = (page) => page.evaluate(() =>
  [...document.querySelectorAll('.key:not(.empty)')].map((node) => ({
    where: `${node.dataset.column},${node.dataset.row}`,
    image: node.dataset.image,
    src: node.querySelector('.face').getAttribute('src'),
    title: node.querySelector('.title').textContent,
    visible: getComputedStyle(node.querySelector('.face')).visibility === 'visible',
  })));

test('after a sleep every key the plugin paints is painted again', async (t) => {
  const profile = {
    keys: [shotKey(0, 0, 1), shotKey(1, 0, 2), shotKey(2, 0, 0), key(3, 0, 'broadcast'),
      key(4, 0, 'record'), key(0, 1, 'autolive'), key(1, 1, 'go'), key(2, 1, 'multishot')],
  };
  const { page } = await withDeck(t, { profile });
  await page.locator('#vorlane-status[data-answering="true"]').waitFor();
  // Painted by the plugin: the three shot keys, the three toggles and the go key (the
  // multishot key has no settings yet, so the plugin leaves it to its action's picture).
  const painted = ['0,0', '1,0', '2,0', '3,0', '4,0', '0,1', '1,1'];
  await page.waitForFunction((count) =>
    document.querySelectorAll('.key[data-image="plugin"]').length === count, painted.length,
  { timeout: 20000 });
  // Linked, a position key is titled with the shot at its position.
  await page.locator(`${keySelector(0, 0)} .title`, { hasText: 'Camera' }).waitFor();
  const before = await faces(page);
  assert.deepEqual(before.filter((face) => face.image === 'plugin').map((face) => face.where),
    painted);

  // Times taken in the page: when the device wakes, and when a key last changed.
  await page.evaluate(() => {
    const device = document.getElementById('device');
    window.wake = { slept: false, awake: 0, lastChange: 0 };
    new MutationObserver(() => {
      if (device.classList.contains('asleep')) window.wake.slept = true;
      else if (window.wake.slept && !window.wake.awake) window.wake.awake = performance.now();
    }).observe(device, { attributes: true, attributeFilter: ['class'] });
    new MutationObserver(() => {
      if (window.wake.awake) window.wake.lastChange = performance.now();
    }).observe(document.getElementById('keys'),
      { subtree: true, attributes: true, childList: true, characterData: true });
  });
  await page.click('#sleep-wake');

  // Asleep: nothing on the keys, and the deck has forgotten the plugin's pictures.
  await page.locator('#device.asleep').waitFor();
  assert.equal(await page.locator('#sleep-wake').isDisabled(), true);
  const asleep = await faces(page);
  assert.deepEqual(asleep.filter((face) => face.visible), []);
  assert.deepEqual(asleep.filter((face) => face.image === 'plugin' || face.title), []);
  await page.screenshot({ path: path.join(artifactDir, 'deck-asleep.png') });

  // Awake: every key the plugin paints shows what it showed before the sleep.
  await page.locator('#device:not(.asleep)').waitFor({ timeout: 20000 });
  await page.waitForFunction((expected) => {
    const now = [...document.querySelectorAll('.key:not(.empty)')].map((node) => ({
      where: `${node.dataset.column},${node.dataset.row}`,
      src: node.querySelector('.face').getAttribute('src'),
      title: node.querySelector('.title').textContent,
    }));
    return JSON.stringify(now) === JSON.stringify(expected);
  }, before.map(({ where, src, title }) => ({ where, src, title })), { timeout: 20000 });
  // The last change of a key is the last picture or title the plugin sent again.
  const { awake, lastChange } = await page.evaluate(() => window.wake);
  console.log(`every key painted again ${(lastChange - awake).toFixed(1)} ms after the wake`);
  const after = await faces(page);
  assert.deepEqual(after.filter((face) => face.image === 'plugin').map((face) => face.where),
    painted);
  assert.deepEqual(after.filter((face) => !face.visible), []);
  assert.equal(await page.locator('#sleep-wake').isDisabled(), false);

  // The log says what happened on both sides.
  await page.locator('#log-lines li', { hasText: 'sent systemDidWakeUp' }).waitFor();
  await page.locator('#log-lines li', { hasText: 'System woke up' }).waitFor();
  await page.screenshot({ path: path.join(artifactDir, 'deck-awake.png') });
});
