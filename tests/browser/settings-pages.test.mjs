// The settings pages of shot and multishot keys, as an operator picks shots:
// names grouped by layer, each multishot slot offering its own layer only,
// and every choice saying what it means before and after it is saved.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  deckSession, eventually, inspector, openSettings, press, setMode, simCall, storedSettings,
  waitForSettingsPage,
} from './support.mjs';

const SHOT = 'net.nimbrel.vorlane.shot';
const MULTISHOT = 'net.nimbrel.vorlane.multishot';

const { withDeck } = deckSession();

// "Camera" is on layers 1 and 3; layer 4 is switched off, so Vorlane lists
// nothing for it.
async function prepareShow(vorlane) {
  await simCall(vorlane.socket, 'sim.SetLayer', [1, ['Camera', 'Host']]);
  await simCall(vorlane.socket, 'sim.SetLayer', [2, ['Titles']]);
  await simCall(vorlane.socket, 'sim.SetLayer', [3, ['Camera', 'Slides']]);
  await simCall(vorlane.socket, 'sim.EnableLayer', [4, false]);
  await simCall(vorlane.socket, 'sim.SetLayer', [5, ['Music']]);
}

function multishotSettings(mode, names = {}, indexes = {}) {
  const settings = { mode };
  for (const layer of [1, 2, 3, 4, 5]) {
    settings[`index${layer}`] = indexes[layer] ?? '-1';
    settings[`name${layer}`] = names[layer] ?? '';
  }
  return settings;
}

const shotId = (state, layer, name) =>
  state.layers[layer - 1].shots.find((shot) => shot.name === name).id;

// Vorlane's state once the layer has a shot in preview.
const previewOn = (vorlane, layer) => eventually(async () => {
  const state = await simCall(vorlane.socket, 'sim.State');
  return state.layers[layer - 1].preview ? state : undefined;
}, `a shot in preview on layer ${layer}`);

// The options of a list, as [group label or '', option text] pairs in order.
const optionsOf = (select) => select.evaluate((list) =>
  [...list.options].map((option) => [option.parentElement.label || '', option.textContent]));

test('a shot key lists the names by layer and tells same names apart', async (t) => {
  const profile = { keys: [{ column: 0, row: 0, action: SHOT, context: 'SHOTKEY',
    settings: { mode: 'name', layer: '1', index: '1', name: 'Camera' } }] };
  const { page, vorlane, profilePath } = await withDeck(t, { profile, prepare: prepareShow });
  await openSettings(page, 0, 0);
  await waitForSettingsPage(page,
    (settings) => settings.locator('#name optgroup[label="Layer 5"]'));
  const settings = inspector(page);

  assert.deepEqual(await optionsOf(settings.locator('#name')), [
    ['', '— choose a shot —'],
    ['Layer 1', 'Clear Layer 1'], ['Layer 1', 'Camera'], ['Layer 1', 'Host'],
    ['Layer 2', 'Clear Layer 2'], ['Layer 2', 'Titles'],
    ['Layer 3', 'Clear Layer 3'], ['Layer 3', 'Camera'], ['Layer 3', 'Slides'],
    ['Layer 5', 'Clear Layer 5'], ['Layer 5', 'Music'],
  ]);
  // The saved name is the layer 1 shot, and the page says where it is.
  assert.equal(await settings.locator('#name option:checked').getAttribute('data-layer'), '1');
  const meaning = settings.locator('#name-meaning');
  assert.match(await meaning.textContent(),
    /^Layer 1, index 1 · Vorlane lists this name now\. It lists “Camera” 2 times/);

  // A key that follows a name takes the first shot of that name: the page
  // offers the layer 3 one by index, and that is what the press selects.
  await settings.locator('#name').selectOption({ index: 7 });
  await storedSettings(profilePath, 0, 0,
    (stored) => stored.mode === 'name' && stored.layer === '1');
  await settings.getByRole('button', { name: 'Use layer 3, index 1 instead (by index)' })
    .click();
  assert.deepEqual(await storedSettings(profilePath, 0, 0, (stored) => stored.mode === 'position'),
    { mode: 'position', layer: '3', index: '1', name: 'Camera' });
  await settings.locator('#position-meaning',
    { hasText: 'Layer 3, index 1: “Camera” in Vorlane now.' }).waitFor();

  await setMode(page, 'show');
  await press(page, 0, 0);
  const state = await previewOn(vorlane, 3);
  assert.equal(state.layers[2].preview, shotId(state, 3, 'Camera'));
  assert.equal(state.layers[0].preview, 0);
});

test('each multishot slot offers only the shots of its own layer', async (t) => {
  const profile = { keys: [{ column: 1, row: 0, action: MULTISHOT, context: 'MULTIKEY',
    // "Host" is on layer 1 only: saved for layer 3, it stays and says so.
    settings: multishotSettings('name', { 3: 'Host' }) }] };
  const { page, vorlane, profilePath } = await withDeck(t, { profile, prepare: prepareShow });
  await openSettings(page, 1, 0);
  await waitForSettingsPage(page,
    (settings) => settings.locator('#name5 option', { hasText: 'Music' }));
  const settings = inspector(page);

  const expected = {
    1: ['Clear Layer 1', 'Camera', 'Host'],
    2: ['Clear Layer 2', 'Titles'],
    3: ['Host (not listed on layer 3 now)', 'Clear Layer 3', 'Camera', 'Slides'],
    4: [],
    5: ['Clear Layer 5', 'Music'],
  };
  for (const [layer, names] of Object.entries(expected)) {
    const offered = (await optionsOf(settings.locator(`#name${layer}`))).map(([, name]) => name);
    assert.deepEqual(offered, ['— none —', ...names], `layer ${layer}`);
  }
  assert.equal(await settings.locator('#name3').inputValue(), 'Host');
  const meaning = (layer) => settings.locator(`#meaning${layer}`).textContent();
  assert.equal(await meaning(3), 'Vorlane does not list this name on layer 3 now.');
  assert.equal(await meaning(4), 'Vorlane lists no shots on layer 4 now.');

  await settings.locator('#name3').selectOption({ label: 'Slides' });
  await settings.locator('#meaning3', { hasText: 'Index 2 on layer 3.' }).waitFor();
  await settings.locator('#name1').selectOption({ label: 'Camera' });
  assert.deepEqual(await storedSettings(profilePath, 1, 0, (stored) => stored.name1 === 'Camera'),
    multishotSettings('name', { 1: 'Camera', 3: 'Slides' }, { 1: '1', 3: '2' }));

  await setMode(page, 'show');
  await press(page, 1, 0);
  const state = await previewOn(vorlane, 3);
  assert.equal(state.layers[0].preview, shotId(state, 1, 'Camera'));
  assert.equal(state.layers[2].preview, shotId(state, 3, 'Slides'));
});

test('an index says which shot it means before it is saved', async (t) => {
  const profile = { keys: [
    { column: 0, row: 0, action: SHOT, context: 'SHOTKEY',
      settings: { mode: 'position', layer: '3', index: '1', name: '' } },
    { column: 1, row: 0, action: MULTISHOT, context: 'MULTIKEY',
      settings: multishotSettings('position') },
  ] };
  const { page, profilePath } = await withDeck(t, { profile, prepare: prepareShow });
  await openSettings(page, 0, 0);
  await waitForSettingsPage(page, (settings) =>
    settings.locator('#position-meaning', { hasText: '“Camera” in Vorlane now' }));
  const settings = inspector(page);

  await settings.locator('#index').fill('2');
  const meaning = () => settings.locator('#position-meaning').textContent();
  assert.equal(await meaning(), 'Layer 3, index 2: “Slides” in Vorlane now.');
  await settings.locator('#index').fill('9');
  assert.equal(await meaning(), 'Layer 3, index 9: Vorlane lists no shot there now.');
  // What the note says is what the key does: a whole number is saved as it is typed.
  await storedSettings(profilePath, 0, 0, (stored) => stored.index === '9');

  await openSettings(page, 1, 0);
  const slot = await waitForSettingsPage(page, (frame) => frame.locator('#index3'));
  // The multishot page uses the word and the counting of the shot page.
  assert.equal(await inspector(page).locator('#mode-hint').textContent(),
    'Index 0 is a layer’s Clear Layer shot; leave a layer empty to leave it alone.');
  assert.equal((await inspector(page).locator('label', {
    has: inspector(page).locator('input[value="position"]') }).textContent()).trim(), 'By index');
  await slot.fill('2');
  await inspector(page).locator('#meaning3', { hasText: '“Slides” in Vorlane now.' }).waitFor();
  // A multishot slot too is saved as it is typed.
  await storedSettings(profilePath, 1, 0, (stored) => stored.index3 === '2');
  await inspector(page).locator('#index4').fill('1');
  await inspector(page).locator('#meaning4', { hasText: 'Vorlane lists no shots on layer 4 now.' })
    .waitFor();
  await storedSettings(profilePath, 1, 0, (stored) => stored.index4 === '1');
});

test('switching to "By name" keeps the key working, by keyboard and with visible focus',
  async (t) => {
    const profile = { keys: [
      { column: 0, row: 0, action: SHOT, context: 'SHOTKEY',
        settings: { mode: 'position', layer: '1', index: '2', name: '' } },
      { column: 1, row: 0, action: SHOT, context: 'NOSHOT',
        settings: { mode: 'position', layer: '2', index: '5', name: '' } },
      { column: 2, row: 0, action: MULTISHOT, context: 'MULTIKEY',
        settings: multishotSettings('position', {}, { 1: '1', 3: '2' }) },
    ] };
    const { page, vorlane, profilePath } = await withDeck(t, { profile, prepare: prepareShow });
    await openSettings(page, 0, 0);
    await waitForSettingsPage(page, (settings) =>
      settings.locator('#position-meaning', { hasText: '“Host” in Vorlane now' }));
    const settings = inspector(page);

    // The Index/Name control shows where the keyboard is.
    await settings.locator('.label').first().click();
    await page.keyboard.press('Tab');
    const outline = await settings.locator('.segmented label:has(input:focus)').evaluate((label) =>
      ({ style: getComputedStyle(label).outlineStyle, width: getComputedStyle(label).outlineWidth }));
    assert.deepEqual(outline, { style: 'solid', width: '2px' });

    // Arrow keys switch to "By name": the key keeps its shot, now by its name.
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(await storedSettings(profilePath, 0, 0, (stored) => stored.mode === 'name'),
      { mode: 'name', layer: '1', index: '2', name: 'Host' });
    assert.equal(await settings.locator('#name').inputValue(), 'Host');
    // Never an empty name on the way.
    const stored = JSON.parse(readFileSync(profilePath, 'utf8')).keys[0].settings;
    assert.notEqual(stored.name, '');
    await setMode(page, 'show');
    await press(page, 0, 0);
    const state = await previewOn(vorlane, 1);
    assert.equal(state.layers[0].preview, shotId(state, 1, 'Host'));

    // Ctrl+Z in the settings page undoes the deck's last change, which puts
    // the key back to its position; in the position field too, since what is
    // typed there is saved as it is typed.
    await setMode(page, 'edit');
    await openSettings(page, 0, 0);
    await inspector(page).locator('input[name="mode"][value="name"]:checked').waitFor();
    await inspector(page).locator('input[name="mode"][value="name"]').focus();
    await page.keyboard.press('Control+z');
    await storedSettings(profilePath, 0, 0, (now) => now.mode === 'position');
    await page.locator('#notice-text', { hasText: 'Undone: Changed the settings of Host' })
      .waitFor();
    await inspector(page).locator('input[name="mode"][value="position"]:checked').waitFor();
    await inspector(page).locator('#index').fill('1');
    await storedSettings(profilePath, 0, 0, (now) => now.index === '1');
    await page.locator('#notice-text', { hasText: 'Changed Host to Camera' }).waitFor();
    await inspector(page).locator('#index').press('Control+z');
    await page.locator('#notice-text', { hasText: 'Undone: Changed Host to Camera' }).waitFor();
    assert.deepEqual(await storedSettings(profilePath, 0, 0, (now) => now.index === '2'),
      { mode: 'position', layer: '1', index: '2', name: '' });
    await eventually(async () =>
      ((await inspector(page).locator('#index').inputValue()) === '2' ? true : undefined),
    'the field showing the position undone');

    // A key whose position holds no shot has no name to keep: nothing is
    // saved until one is chosen.
    await openSettings(page, 1, 0);
    await waitForSettingsPage(page, (frame) =>
      frame.locator('#position-meaning', { hasText: 'Vorlane lists no shot there now' }));
    await inspector(page).locator('label', { hasText: 'By name' }).click();
    await inspector(page).locator('#pending', { hasText: 'Until then it keeps its shot' })
      .waitFor();
    assert.equal((await storedSettings(profilePath, 1, 0)).mode, 'position');
    await inspector(page).locator('#name').selectOption({ label: 'Titles' });
    assert.deepEqual(await storedSettings(profilePath, 1, 0, (now) => now.mode === 'name'),
      { mode: 'name', layer: '2', index: '1', name: 'Titles' });

    // A multishot key keeps every slot's shot by name.
    await openSettings(page, 2, 0);
    await waitForSettingsPage(page, (frame) =>
      frame.locator('#meaning3', { hasText: '“Slides” in Vorlane now.' }));
    await inspector(page).locator('label', { hasText: 'By name' }).click();
    assert.deepEqual(await storedSettings(profilePath, 2, 0, (now) => now.mode === 'name'),
      multishotSettings('name', { 1: 'Camera', 3: 'Slides' }, { 1: '1', 3: '2' }));
  });
