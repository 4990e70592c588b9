// The deck page and the settings pages in Debian's chromium, used as an
// operator uses them: place a key, choose its shot, press it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import {
  artifactDir, deckSession, inspector, keySelector, openSettings, picture, placeKey, press,
  setMode, simCall, waitForFace, waitForSettingsPage,
} from './support.mjs';

const SHOT = 'net.nimbrel.vorlane.shot';
const HOSTILE = '<img src=x onerror=alert(1)>';

const { withDeck } = deckSession();

const offered = (page, name) =>
  waitForSettingsPage(page, (settings) => settings.locator('#name option', { hasText: name }));

test('an operator places a shot key, picks a shot by name and presses it', async (t) => {
  const { page, vorlane, profilePath, dialogs } = await withDeck(t);
  await page.locator('#vorlane-status[data-answering="true"]').waitFor();

  await placeKey(page, SHOT, 2, 0);
  const settings = inspector(page);
  await settings.locator('label', { hasText: 'By name' }).click();
  await offered(page, 'Camera 2 Host');
  await settings.locator('#name').selectOption({ label: 'Camera 2 Host' });

  // The plugin finds the shot and paints the key with its layer's picture.
  await waitForFace(page, 2, 0, picture('layer1'));
  await page.locator(`${keySelector(2, 0)} .title`, { hasText: 'Camera' }).waitFor();

  // Set up, the deck goes back to show mode, where a click presses a key.
  await setMode(page, 'show');
  await press(page, 2, 0);
  await waitForFace(page, 2, 0, picture('layer1Preview'));
  const state = await simCall(vorlane.socket, 'sim.State');
  const chosen = state.layers[0].shots.find((shot) => shot.name === 'Camera 2 Host');
  assert.equal(state.layers[0].preview, chosen.id);
  // Vorlane's own view beside the deck shows the shot in preview.
  await page.locator('.layer[data-layer="1"] .chip.preview', { hasText: 'Camera 2 Host' }).waitFor();

  await page.screenshot({ path: path.join(artifactDir, 'deck-shot-in-preview.png') });

  // Stored exactly in the plugin's format: every value a string.
  const stored = JSON.parse(readFileSync(profilePath, 'utf8')).keys
    .find((key) => key.column === 2 && key.row === 0).settings;
  assert.deepEqual(stored, { mode: 'name', layer: '1', index: '2', name: 'Camera 2 Host' });
  assert.deepEqual(dialogs, []);
});

test('shot names are shown as text, never run as HTML', async (t) => {
  // The show has the name before the plugin first reads it: a settings page
  // gets the names the plugin had when the page opened.
  const { page, dialogs } = await withDeck(t, {
    prepare: (vorlane) => simCall(vorlane.socket, 'sim.SetLayer', [2, [HOSTILE, 'Plain']]),
  });
  await placeKey(page, SHOT, 0, 2);
  const settings = inspector(page);
  await settings.locator('label', { hasText: 'By name' }).click();
  // The settings page lists the name as the characters it is made of.
  const option = await offered(page, HOSTILE);
  assert.equal(await option.first().textContent(), HOSTILE);
  await settings.locator('#name').selectOption({ label: HOSTILE });
  // So does Vorlane's view on the deck page.
  const chip = page.locator('.layer[data-layer="2"] .chip', { hasText: HOSTILE });
  await chip.waitFor();
  assert.equal(await chip.textContent(), HOSTILE);
  await setMode(page, 'show');
  await press(page, 0, 2);
  await page.locator('.layer[data-layer="2"] .chip.preview', { hasText: HOSTILE }).waitFor();

  assert.equal(await page.locator('img[src="x"]').count(), 0);
  assert.equal(await settings.locator('img[src="x"]').count(), 0);
  assert.deepEqual(dialogs, []);
});

test('settings pages show saved choices, even names Vorlane does not list now', async (t) => {
  const profile = {
    keys: [
      { column: 0, row: 0, action: SHOT, context: 'SHOTKEY',
        settings: { mode: 'name', layer: '1', index: '0', name: 'Gone Shot' } },
      { column: 1, row: 0, action: 'net.nimbrel.vorlane.multishot', context: 'MULTIKEY',
        settings: { mode: 'position', index1: '2', index2: '-1', index3: '0', index4: '-1',
          index5: '4', name1: 'Gone Shot', name2: '', name3: '', name4: '', name5: '' } },
    ],
  };
  // Vorlane is absent: the plugin has no names to offer.
  const { page, profilePath } = await withDeck(t, { simulator: false, profile });

  await openSettings(page, 0, 0);
  let settings = inspector(page);
  await settings.locator('#by-name:not([hidden])').waitFor();
  assert.equal(await settings.locator('#name').inputValue(), 'Gone Shot');
  assert.match(await settings.locator('#name option:checked').textContent(), /^Gone Shot \(not listed/);

  await openSettings(page, 1, 0);
  settings = inspector(page);
  await settings.locator('#index1:not([hidden])').waitFor();
  assert.equal(await settings.locator('#index1').inputValue(), '2');
  assert.equal(await settings.locator('#index2').inputValue(), '');
  assert.equal(await settings.locator('#index3').inputValue(), '0');
  assert.equal(await settings.locator('#index5').inputValue(), '4');

  // A change writes all eleven members, as strings, and keeps the rest.
  await settings.locator('#index2').fill('3');
  await settings.locator('#index2').press('Tab');
  const expected = { mode: 'position', index1: '2', index2: '3', index3: '0', index4: '-1',
    index5: '4', name1: 'Gone Shot', name2: '', name3: '', name4: '', name5: '' };
  let stored;
  for (let attempt = 0; attempt < 100; attempt++) {
    stored = JSON.parse(readFileSync(profilePath, 'utf8')).keys.find((key) => key.context === 'MULTIKEY').settings;
    if (stored.index2 === '3') break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.deepEqual(stored, expected);

  // A position that is not a whole number is refused with a message, not stored.
  await settings.locator('#index4').fill('1.5');
  await settings.locator('#index4').press('Tab');
  await settings.locator('#problem', { hasText: 'Layer 4' }).waitFor();
  const after = JSON.parse(readFileSync(profilePath, 'utf8')).keys.find((key) => key.context === 'MULTIKEY').settings;
  assert.equal(after.index4, '-1');
});

test('the page says to open the printed address until it has the token, which it keeps out of the address bar and cookies', async (t) => {
  // A fresh page first asks for the bare address, as another user would: the page loads,
  // holds no state, and says what to do.
  const openBareAddress = async (page, deck) => {
    const bare = await page.goto(deck.bare);
    assert.equal(bare.status(), 200);
    await page.locator('#token-notice', { hasText: 'needs the address vorlane-deck printed' })
      .waitFor();
    assert.equal(await page.locator('#plugin-status').getAttribute('data-status'), null);
  };
  const { page, deck } = await withDeck(t, { simulator: false, beforeLoad: openBareAddress });

  // withDeck opened the printed address: the token left the address bar at once, no cookie
  // holds it, and the bare address works from then on.
  assert.equal(page.url(), deck.bare);
  assert.equal(await page.evaluate(() => document.cookie), '');
  assert.equal(await page.locator('#token-notice').isHidden(), true);
  const again = await page.goto(deck.bare);
  assert.equal(again.status(), 200);
  await page.locator('#plugin-status[data-status="running"]').waitFor();
});
