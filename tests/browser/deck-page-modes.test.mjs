// The deck page in use: show mode presses keys, edit mode sets them up, keys
// survive the plugin repainting them, changes can be undone, and the page
// shows what the host would for a key the plugin leaves to its action.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  deckSession, eventually, inspector, keySelector, openSettings, picture, placeKey, press,
  setMode, simCall, storedSettings, waitForFace,
} from './support.mjs';

const SHOT = 'net.nimbrel.vorlane.shot';
const GO = 'net.nimbrel.vorlane.go';
const BROADCAST = 'net.nimbrel.vorlane.broadcast';

const { withDeck } = deckSession();

const shotKey = (column, row, index, context) => ({
  column, row, action: SHOT, context,
  settings: { mode: 'position', layer: '1', index: String(index), name: '' },
});

// The sample show's layer 1 shot at a position, once it is in preview.
const previewIs = (vorlane, position) => eventually(async () => {
  const state = await simCall(vorlane.socket, 'sim.State');
  const layer = state.layers[0];
  return layer.preview === layer.shots[position].id ? state : undefined;
}, `shot ${position} of layer 1 in preview`);

const activations = (calls) => calls.filter((call) => call.op === 'SetActiveShot').length;

test('show mode presses keys, edit mode selects them, the page remembers the mode', async (t) => {
  const profile = { keys: [shotKey(0, 0, 2, 'KEYA'), shotKey(1, 0, 3, 'KEYB')] };
  const { page, vorlane } = await withDeck(t, { profile });
  await page.locator('#vorlane-status[data-answering="true"]').waitFor();

  // A deck with keys opens in show mode: a click presses, nothing moves.
  await page.locator('body.mode-show').waitFor();
  assert.equal(await page.locator('#mode-show').getAttribute('aria-pressed'), 'true');
  assert.equal(await page.locator(keySelector(0, 0)).getAttribute('draggable'), 'false');
  const goAction = page.locator(`.action[data-action="${GO}"]`);
  assert.equal(await goAction.getAttribute('aria-disabled'), 'true');
  assert.equal(await page.locator('#trash').isVisible(), false);
  await simCall(vorlane.socket, 'sim.Calls');
  await press(page, 0, 0);
  await previewIs(vorlane, 2);
  assert.equal(await page.locator('#inspector-frame-holder iframe').count(), 0);

  // Ctrl+E switches to edit mode, where a click opens the key's settings.
  await page.keyboard.press('Control+e');
  await page.locator('body.mode-edit').waitFor();
  await press(page, 0, 0);
  await page.locator(`${keySelector(0, 0)}.selected`).waitFor();
  await inspector(page).locator('#index').waitFor();
  assert.equal(await page.locator('#inspector-title').textContent(), 'Shot · row 1, column 1');
  assert.equal(await page.locator(keySelector(0, 0)).getAttribute('draggable'), 'true');

  // Back in show mode, the other key's press is the only other one Vorlane saw.
  await setMode(page, 'show');
  await press(page, 1, 0);
  await previewIs(vorlane, 3);
  assert.equal(activations(await simCall(vorlane.socket, 'sim.Calls')), 2);

  // The choice outlives a reload, whatever the profile holds.
  await setMode(page, 'edit');
  await page.reload();
  await page.locator('#plugin-status[data-status="running"]').waitFor();
  assert.equal(await page.locator('body').getAttribute('class'), 'mode-edit');
});

test('the ⚙ button and keyboard focus survive 20 repaints', async (t) => {
  const profile = { keys: [shotKey(1, 0, 1, 'REPAINTED')] };
  const { page } = await withDeck(t, { profile });
  await setMode(page, 'edit');
  const key = page.locator(keySelector(1, 0));
  const edit = key.locator('.edit');
  await page.locator(`${keySelector(1, 0)} .title`, { hasText: 'Camera' }).waitFor();
  await edit.focus();
  const keyBefore = await key.elementHandle();
  const editBefore = await edit.elementHandle();
  await page.evaluate(() => {
    window.repaints = 0;
    window.gearClicks = 0;
    const node = document.querySelector('.key[data-column="1"][data-row="0"]');
    new MutationObserver((changes) => { window.repaints += changes.length; })
      .observe(node.querySelector('.title'),
        { childList: true, characterData: true, subtree: true });
    node.querySelector('.edit').addEventListener('click', () => { window.gearClicks += 1; });
  });

  // The key's settings change 20 times, as from its settings page; each
  // change repaints the key, and the plugin repaints it again.
  const repainting = page.evaluate(async () => {
    const socket = await DeckToken.openSocket('/');
    socket.send(JSON.stringify({ event: 'registerPropertyInspector', uuid: 'REPAINTED' }));
    for (let index = 2; index <= 21; index++) {
      socket.send(JSON.stringify({ event: 'setSettings', context: 'REPAINTED',
        payload: { mode: 'position', layer: '1', index: String(index), name: '' } }));
      await new Promise((wait) => setTimeout(wait, 40));
    }
  });
  // Meanwhile the operator clicks the ⚙ button ten times.
  for (let click = 0; click < 10; click++) await edit.click();
  await repainting;
  await page.locator(`${keySelector(1, 0)} .title`, { hasText: 'Index: 21' }).waitFor();

  assert.ok(await page.evaluate(() => window.repaints) >= 20);
  assert.equal(await page.evaluate(() => window.gearClicks), 10);
  const keyNow = await key.elementHandle();
  assert.ok(await keyBefore.evaluate((node, current) => node === current, keyNow));
  assert.ok(await editBefore.evaluate((node) =>
    node.isConnected && document.activeElement === node));
  assert.equal(await editBefore.evaluate((node) => getComputedStyle(node).opacity), '1');
  await inspector(page).locator('#index').waitFor();
});

test('a key replaced by dropping an action on it comes back with Ctrl+Z', async (t) => {
  const { page, profilePath } = await withDeck(t);
  // An empty deck opens ready to be set up.
  await page.locator('body.mode-edit').waitFor();

  await placeKey(page, SHOT, 0, 0);
  await storedSettings(profilePath, 0, 0, (stored) => stored.index === '1');
  const settings = inspector(page);
  await settings.locator('#index').fill('3');
  await settings.locator('#index').press('Tab');
  await storedSettings(profilePath, 0, 0, (stored) => stored.index === '3');
  const notice = (text) => page.locator('#notice-text', { hasText: text }).waitFor();
  await notice('Changed Camera 1 Wide to Camera 3 Guest');

  await page.locator(`.action[data-action="${GO}"]`).dragTo(page.locator(keySelector(0, 0)));
  await page.locator(`${keySelector(0, 0)}[data-action="${GO}"]`).waitFor();
  await notice('Replaced Camera 3 Guest with Go');
  assert.equal(await page.locator('#undo').textContent(), 'Undo (Ctrl+Z)');

  await page.locator('#mode-hint').click();
  await page.keyboard.press('Control+z');
  await page.locator(`${keySelector(0, 0)}[data-action="${SHOT}"]`).waitFor();
  assert.deepEqual(await storedSettings(profilePath, 0, 0, (stored, key) => key.action === SHOT),
    { mode: 'position', layer: '1', index: '3', name: '' });
  await notice('Undone: Replaced Camera 3 Guest');
  assert.equal(await inspector(page).locator('#index').inputValue(), '3');

  // The settings change before it is next, on the key that came back.
  await page.keyboard.press('Control+z');
  await storedSettings(profilePath, 0, 0, (stored) => stored.index === '1');
  await eventually(
    async () => (await inspector(page).locator('#index').inputValue()) === '1' || undefined,
    'the settings page showing the undone position');

  // A moved key goes back too; the undo button does what Ctrl+Z does.
  await page.locator(keySelector(0, 0)).dragTo(page.locator(keySelector(2, 1)));
  await page.locator(`${keySelector(2, 1)}[data-action="${SHOT}"]`).waitFor();
  await page.locator('#undo').click();
  await page.locator(`${keySelector(0, 0)}[data-action="${SHOT}"]`).waitFor();
  await page.locator(`${keySelector(2, 1)}.empty`).waitFor();

  // In show mode a drop changes nothing. A later placement in edit mode is a
  // point by which the deck would have seen the drop.
  await setMode(page, 'show');
  await page.locator(`.action[data-action="${GO}"]`).dragTo(page.locator(keySelector(0, 0)));
  await setMode(page, 'edit');
  await placeKey(page, GO, 4, 2);
  const keys = JSON.parse(readFileSync(profilePath, 'utf8')).keys
    .map((key) => [key.column, key.row, key.action]);
  assert.deepEqual(keys.sort(), [[0, 0, SHOT], [4, 2, GO]]);
});

test('a key the plugin leaves to its action shows the action picture', async (t) => {
  const profile =
    { keys: [{ column: 2, row: 0, action: BROADCAST, context: 'ONAIR', settings: {} }] };
  const { page } = await withDeck(t, { profile });
  // While Vorlane answers, the plugin paints the key off air.
  await waitForFace(page, 2, 0, picture('broadcastImageOFF'));
  // Vorlane stops: its state is unknown, and the plugin sends an empty image,
  // which shows the action's own picture from the manifest.
  await page.locator('#vorlane-stop').click();
  await page.locator('#vorlane-status[data-answering="false"]').waitFor();
  await waitForFace(page, 2, 0, '/plugin/Images/broadcastKey');
  assert.equal(await page.locator(keySelector(2, 0)).getAttribute('data-image'), 'default');
  await page.waitForFunction(
    (selector) => document.querySelector(`${selector} img.face`).naturalWidth > 0,
    keySelector(2, 0));

  // That neutral picture is no brighter than the toggle's off picture, on
  // average or at its brightest, so an operator never reads it as "on".
  const brightness = (source) => page.evaluate(async (url) => {
    const image = new Image();
    image.src = url;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    let sum = 0;
    let peak = 0;
    for (let at = 0; at < data.length; at += 4) {
      const light = (0.2126 * data[at] + 0.7152 * data[at + 1] + 0.0722 * data[at + 2]) *
        data[at + 3] / 255;
      sum += light;
      peak = Math.max(peak, light);
    }
    return { mean: sum / (data.length / 4), peak };
  }, source);
  for (const toggle of ['broadcast', 'record', 'autoLive']) {
    const neutral = await brightness(`/plugin/Images/${toggle}Key@2x.png`);
    const off = await brightness(`/plugin/Images/${toggle}ImageOFF@2x.png`);
    assert.ok(neutral.mean <= off.mean && neutral.peak <= off.peak,
      `${toggle}: neutral ${JSON.stringify(neutral)} against off ${JSON.stringify(off)}`);
  }
});

test('the selected key is kept in the address across a reload', async (t) => {
  const profile = { keys: [shotKey(0, 0, 1, 'FIRST'), shotKey(3, 2, 2, 'SECOND')] };
  const { page } = await withDeck(t, { profile });
  await openSettings(page, 3, 2);
  assert.match(page.url(), /#key=3,2$/);
  await page.reload();
  await page.locator(`${keySelector(3, 2)}.selected`).waitFor();
  assert.equal(await page.locator('#inspector-title').textContent(), 'Shot · row 3, column 4');
  await inspector(page).locator('#index').waitFor();
  assert.equal(await inspector(page).locator('#index').inputValue(), '2');
});
