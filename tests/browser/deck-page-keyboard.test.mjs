// The deck page by keyboard and by name: every action reached with Tab and
// placed with Enter, arrow keys between keys, one Tab stop per key; keys
// named by their shots; notices that say what changed, and an undo list that
// outlives a reload of the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { deckSession, inspector, keySelector, setMode, storedSettings } from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const demoProfile =
  JSON.parse(readFileSync(path.join(here, '../../deck/demo-profile.json'), 'utf8'));
const GO = 'net.nimbrel.vorlane.go';

const { withDeck } = deckSession();

const focused = (page) => page.evaluate(() => {
  const node = document.activeElement;
  return node.dataset.action && node.classList.contains('action') ? `action ${node.dataset.action}`
    : node.classList.contains('key') ? `key ${node.dataset.column},${node.dataset.row}`
      : node.id || node.tagName;
});

test('keys are named by their shots, with layer and index', async (t) => {
  const { page } = await withDeck(t, { profile: demoProfile });
  await page.locator('#vorlane-status[data-answering="true"]').waitFor();
  const named = async (column, row) => {
    const key = page.locator(keySelector(column, row));
    return [await key.getAttribute('aria-label'), await key.getAttribute('title')];
  };
  // By name; by index, named by what Vorlane lists there; several shots.
  await page.locator(`${keySelector(3, 0)}[aria-label*="Two Shot"]`).waitFor();
  assert.deepEqual(await named(1, 1), [
    'Shot: “Lower Third Host” (layer 3, index 1), row 2, column 2',
    'Lower Third Host\nLayer 3, index 1\nShot · row 2, column 2']);
  assert.deepEqual(await named(3, 0), [
    'Shot: “Two Shot” (layer 1, index 4), row 1, column 4',
    'Two Shot\nLayer 1, index 4\nShot · row 1, column 4']);
  assert.equal((await named(4, 1))[0],
    'Multishot: “Camera 1 Wide” (layer 1, index 1), “Lower Third Host” (layer 3, ' +
    'index 1), “Station Logo” (layer 4, index 1), row 2, column 5');
  assert.deepEqual(await named(4, 0), ['Go, row 1, column 5', 'Go · row 1, column 5']);
  assert.equal((await named(4, 2))[0], 'empty key, row 3, column 5');
});

test('an action is placed by keyboard alone, and the ⚙ is reached from its key', async (t) => {
  const { page, profilePath } = await withDeck(t, { profile: demoProfile });
  await setMode(page, 'edit');

  // One Tab stop per key: the ⚙ buttons are not in the Tab order.
  assert.equal(await page.locator('.key .edit[tabindex="0"], .key .edit:not([tabindex])').count(),
    0);
  await page.locator(keySelector(0, 0)).focus();
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'key 1,0');

  // Tab reaches the actions; Enter chooses one.
  await page.locator('#mode-edit').focus();
  let stops = 0;
  while (await focused(page) !== `action ${GO}` && stops++ < 40) await page.keyboard.press('Tab');
  assert.equal(await focused(page), `action ${GO}`);
  await page.keyboard.press('Enter');
  await page.locator(`.action[data-action="${GO}"][aria-pressed="true"]`).waitFor();

  // Arrow keys walk the deck to the empty key at the bottom right; Enter
  // places the action there.
  await page.locator(keySelector(0, 0)).focus();
  for (const step of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowRight', 'ArrowRight',
    'ArrowRight', 'ArrowRight', 'ArrowRight']) {
    await page.keyboard.press(step);
  }
  assert.equal(await focused(page), 'key 4,2');
  await page.keyboard.press('Enter');
  await page.locator(`${keySelector(4, 2)}[data-action="${GO}"]`).waitFor();
  await storedSettings(profilePath, 4, 2, (stored, key) => key.action === GO);
  await page.locator('#notice-text', { hasText: 'Placed Go at row 3, column 5' }).waitFor();

  // S on a key opens its settings, as its ⚙ does.
  await page.locator(keySelector(1, 1)).focus();
  await page.keyboard.press('s');
  await page.locator(`${keySelector(1, 1)}.selected`).waitFor();
  await inspector(page).locator('#name').waitFor();
});

test('notices name the shots, and undo outlives a reload', async (t) => {
  const { page, profilePath } = await withDeck(t, { profile: demoProfile });
  await page.locator('#vorlane-status[data-answering="true"]').waitFor();
  await setMode(page, 'edit');
  await page.locator(keySelector(1, 0)).dragTo(page.locator(keySelector(1, 1)));
  await page.locator('#notice-text',
    { hasText: 'Swapped Camera 2 Host and Lower Third Host' }).waitFor();
  await storedSettings(profilePath, 1, 1, (stored) => stored.name === 'Camera 2 Host');

  await page.reload();
  await page.locator('#plugin-status[data-status="running"]').waitFor();
  await page.locator('#mode-hint').click();
  await page.keyboard.press('Control+z');
  await page.locator('#notice-text',
    { hasText: 'Undone: Swapped Camera 2 Host and Lower Third Host' }).waitFor();
  await storedSettings(profilePath, 1, 1, (stored) => stored.name === 'Lower Third Host');
  await storedSettings(profilePath, 1, 0, (stored) => stored.name === 'Camera 2 Host');
});
