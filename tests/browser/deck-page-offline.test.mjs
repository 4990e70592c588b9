// The deck page when the deck itself stops answering: nothing it shows is
// known any more, so it stops pretending. Pills turn red, keys and Vorlane's
// panel grey without their tallies, and a press is refused with a note
// instead of being dropped without a word.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { deckSession, keySelector, press, simCall } from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const demoProfile =
  JSON.parse(readFileSync(path.join(here, '../../deck/demo-profile.json'), 'utf8'));

const { withDeck } = deckSession();

// What an operator sees of the page's state, read from the elements.
const seen = (page) => page.evaluate(() => {
  const style = (selector) => getComputedStyle(document.querySelector(selector));
  const face = document.querySelector('.key[data-column="0"][data-row="0"] img.face');
  return {
    offline: document.body.classList.contains('offline'),
    banner: !document.querySelector('#offline').hidden,
    pills: [...document.querySelectorAll('.status-row .pill')]
      .map((pill) => [pill.classList.contains('bad'), pill.textContent]),
    keyGrey: style('.key[data-column="0"][data-row="0"]').filter.includes('grayscale'),
    faceShown: getComputedStyle(face).visibility === 'visible',
    vorlaneGrey: style('.vorlane').filter.includes('grayscale'),
    lampsLit: [...document.querySelectorAll('.tally .lamp')]
      .filter((lamp) => getComputedStyle(lamp).boxShadow !== 'none').length,
    chipsLit: [...document.querySelectorAll('.chip.preview, .chip.live')]
      .filter((chip) => getComputedStyle(chip).borderColor !== 'rgba(0, 0, 0, 0)').length,
  };
});

test('a deck that stops answering shows the page offline and refuses presses', async (t) => {
  const { page, deck, vorlane } = await withDeck(t, { profile: demoProfile });
  await page.locator('#vorlane-status[data-answering="true"]').waitFor();
  // Something on air and in preview, so there are tallies to hide.
  await simCall(vorlane.socket, 'StartBroadcast');
  await press(page, 0, 0);
  await page.locator('#tally-broadcast.on').waitFor();
  await page.locator('.chip.preview').first().waitFor();

  const before = await seen(page);
  assert.deepEqual(before, {
    offline: false, banner: false,
    pills: [[false, before.pills[0][1]], [false, 'Vorlane answering']],
    keyGrey: false, faceShown: true, vorlaneGrey: false, lampsLit: 1,
    chipsLit: before.chipsLit,
  });
  assert.ok(before.chipsLit >= 1);

  await deck.stop();
  await page.locator('body.offline').waitFor();
  assert.deepEqual(await seen(page), {
    offline: true, banner: true,
    pills: [[true, 'Plugin: unknown'], [true, 'Vorlane: unknown']],
    keyGrey: true, faceShown: false, vorlaneGrey: true, lampsLit: 0, chipsLit: 0,
  });
  assert.equal(await page.locator(keySelector(0, 0)).getAttribute('aria-disabled'), 'true');
  assert.ok(await page.locator('#vorlane-start').isDisabled());
  assert.ok(await page.locator('#vorlane-stop').isDisabled());

  // A click, and Enter on a focused key, are refused where the operator looks.
  const refused = page.locator('#notice.refused #notice-text',
    { hasText: 'The deck is not answering, so nothing was sent.' });
  await press(page, 1, 0);
  await refused.waitFor();
  assert.equal(await page.locator(`${keySelector(1, 0)}.pressed`).count(), 0);
  await page.locator('#notice').evaluate((node) => { node.hidden = true; });
  await page.locator(keySelector(2, 0)).focus();
  await page.keyboard.press('Enter');
  await refused.waitFor();
  // Undo has nothing to send either.
  await page.keyboard.press('Control+z');
  await refused.waitFor();
});
