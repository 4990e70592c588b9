// What an operator sees on the deck page in a live show, one test per part of it: keys
// that name their shot, strips that show what is on air, nothing that looks ready while
// it is not, a page that never moves or switches under the hand, keys as large as the
// window allows, and the devices operators use. Read from what the page shows: texts,
// computed sizes and colours, what is visible.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  artifactDir, deckSession, eventually, inspector, keySelector, openSettings, picture, press,
  setMode, simCall, startDeck, storedSettings, stripLine, waitForFace,
} from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const demoProfile =
  JSON.parse(readFileSync(path.join(here, '../../deck/demo-profile.json'), 'utf8'));

const SHOT = 'net.nimbrel.vorlane.shot';
const DIAL = 'net.nimbrel.vorlane.layerdial';
const GO = 'net.nimbrel.vorlane.go';

const { withDeck } = deckSession();

const shotKey = (column, row, layer, index, context) => ({
  column, row, action: SHOT, context,
  settings: { mode: 'position', layer: String(layer), index: String(index), name: '' },
});
const dial = (column, layer) => ({
  column, action: DIAL, context: `DIAL${column}`, settings: { layer: String(layer) },
});

const title = (page, column, row) =>
  page.locator(`${keySelector(column, row)} .title`).textContent();

async function waitForTitle(page, column, row, wanted) {
  await eventually(async () => ((await title(page, column, row)) === wanted ? true : undefined),
    `the key at ${column},${row} titled ${JSON.stringify(wanted)}`);
}

const stripItem = (page, column, key) =>
  page.locator(`.strip-part[data-column="${column}"] .strip-item[data-key="${key}"]`);

async function waitForStrip(page, column, key, wanted) {
  await eventually(async () => {
    const seen = await stripItem(page, column, key).textContent();
    return (typeof wanted === 'string' ? seen === wanted : wanted.test(seen)) ? true : undefined;
  }, `${key} of dial ${column + 1} to read ${wanted}`);
}

async function settle(page) {
  await page.evaluate(() => new Promise((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// The smallest font on the strips, and whether every strip text fits its item.
const stripText = (page) => page.evaluate(() => {
  const texts = [...document.querySelectorAll('.strip-item.text')];
  return {
    smallest: Math.min(...texts.map((node) => Number.parseFloat(getComputedStyle(node).fontSize))),
    clipped: texts.filter((node) => node.scrollWidth > node.clientWidth + 1)
      .map((node) => node.textContent),
  };
});

test('1: an index key names the shot it takes and follows the list; one word and one counting everywhere',
  async (t) => {
    const profile = {
      device: 'dials',
      keys: [shotKey(0, 0, 1, 4, 'TWOSHOT'), shotKey(1, 0, 1, 9, 'NOSHOT')],
      dials: [dial(0, 1)],
    };
    const { page, vorlane, profilePath } = await withDeck(t, { profile });
    // Linked: the key shows the name of the shot at its index, as a name key would.
    await waitForTitle(page, 0, 0, 'Two\nShot');
    // An index that holds no shot keeps its layer and index.
    assert.equal(await title(page, 1, 0), 'Layer: 1\nIndex: 9');
    assert.ok(await page.locator(`${keySelector(0, 0)} .title`).isVisible());

    // The same shot is index 4 on the key's tooltip, in Vorlane's panel, on the strip and
    // on the settings page: 0 is Clear Layer, 1 the first shot.
    assert.match(await page.locator(keySelector(0, 0)).getAttribute('title'),
      /^Two Shot\nLayer 1, index 4\n/);
    const chip = page.locator('.layer[data-layer="1"] .chip[data-position="4"]');
    assert.equal(await chip.textContent(), 'Two Shot');
    assert.match(await chip.getAttribute('title'), /^Two Shot\nLayer 1, index 4/);
    await press(page, 0, 0);
    await waitForStrip(page, 0, 'preview', 'PVW 4 Two Shot');
    await openSettings(page, 0, 0);
    const settings = inspector(page);
    assert.equal(await settings.locator('label.field', { has: settings.locator('#index') })
      .locator('.label').textContent(), 'Index');
    assert.equal((await settings.locator('label', { has: settings.locator('input[value="position"]') })
      .textContent()).trim(), 'By index');
    assert.equal(await settings.locator('#by-position .hint').textContent(),
      'Index 0 is the layer’s Clear Layer shot; 1 is its first shot.');
    await settings.locator('#position-meaning',
      { hasText: 'Layer 1, index 4: “Two Shot” in Vorlane now.' }).waitFor();

    // An index typed on the settings page is saved as the note under it says, without
    // Enter; Ctrl+Z in the field takes the key and the field back together.
    await settings.locator('#index').click();
    await settings.locator('#index').press('Control+a');
    await settings.locator('#index').pressSequentially('5');
    await settings.locator('#position-meaning',
      { hasText: 'Layer 1, index 5: “Audience” in Vorlane now.' }).waitFor();
    await storedSettings(profilePath, 0, 0, (stored) => stored.index === '5');
    await waitForTitle(page, 0, 0, 'Audi\nence');
    await page.locator('#notice-text', { hasText: 'Changed Two Shot to Audience' }).waitFor();
    await settings.locator('#index').press('Control+z');
    await storedSettings(profilePath, 0, 0, (stored) => stored.index === '4');
    await eventually(async () =>
      ((await settings.locator('#index').inputValue()) === '4' ? true : undefined),
    'the field showing the undone index');
    await waitForTitle(page, 0, 0, 'Two\nShot');

    // Vorlane's list changes: the key follows, within a polling cycle.
    await simCall(vorlane.socket, 'sim.SetLayer',
      [1, ['Camera 1 Wide', 'Camera 2 Host', 'Camera 3 Guest', 'Audience', 'Two Shot']]);
    await waitForTitle(page, 0, 0, 'Audi\nence');
    // The tooltip follows what the deck sees of Vorlane, which may come a moment later.
    await eventually(async () => (/^Audience\nLayer 1, index 4\n/.test(
      await page.locator(keySelector(0, 0)).getAttribute('title')) ? true : undefined),
    'the tooltip naming the shot now at index 4');
    await page.screenshot({ path: path.join(artifactDir, 'operator-1-titles.png') });

    // Not linked: which shot sits there is not known, so the key says where it points.
    await page.locator('#vorlane-stop').click();
    await waitForTitle(page, 0, 0, 'Layer: 1\nIndex: 4');
  });

test('2: the strip shows the preview and the live shot, browsing, in readable text',
  async (t) => {
    const profile = {
      device: 'dials',
      keys: [shotKey(0, 0, 2, 1, 'OPENING'), shotKey(1, 0, 2, 2, 'INTRO'),
        { column: 2, row: 0, action: GO, context: 'GO', settings: {} }],
      dials: [dial(0, 2), dial(1, 1)],
    };
    const { page } = await withDeck(t, { profile, viewport: { width: 1024, height: 768 } });
    await waitForStrip(page, 0, 'preview', 'PVW none');
    // Intro Video live, Opening Titles in preview: both on the strip, each in its colour.
    await press(page, 1, 0);
    await waitForStrip(page, 0, 'preview', stripLine('PVW ', 2, 'Intro Video'));
    await press(page, 2, 0);
    await waitForStrip(page, 0, 'live', stripLine('LIVE ', 2, 'Intro Video'));
    await press(page, 0, 0);
    await waitForStrip(page, 0, 'preview', stripLine('PVW ', 1, 'Opening Titles'));
    assert.equal(await stripItem(page, 0, 'live').textContent(),
      stripLine('LIVE ', 2, 'Intro Video'));
    const colour = (key) => stripItem(page, 0, key).evaluate((node) => getComputedStyle(node).color);
    assert.equal(await colour('preview'), 'rgb(47, 220, 95)');
    assert.equal(await colour('live'), 'rgb(255, 59, 48)');
    assert.equal(await stripItem(page, 0, 'state').textContent(), '');

    // Browsing says so, and where a push would take the dial.
    const knob = page.locator('.dial[data-column="0"]');
    await knob.focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await waitForStrip(page, 0, 'browse', stripLine('Push: ', 3, 'Sponsor Spot'));
    assert.equal(await stripItem(page, 0, 'state').textContent(), 'browsing');
    assert.equal(await colour('state'), 'rgb(245, 166, 35)');

    // The tap is Go for every layer, and the hint under the dial says so.
    assert.equal(await page.locator('.trigger[data-gesture="touch"]').textContent(),
      'Tap: Go: every layer\'s preview goes live');
    assert.ok(await page.locator('.trigger[data-gesture="touch"]').isVisible());

    // The smallest strip text is readable at 1024 × 768 and grows with the page; no
    // line is cut off by its item.
    await settle(page);
    await page.screenshot({ path: path.join(artifactDir, 'operator-2-strip-1024.png') });
    const small = await stripText(page);
    assert.ok(small.smallest >= 11, `strip text of ${small.smallest} px at 1024 × 768`);
    assert.deepEqual(small.clipped, []);
    await page.setViewportSize({ width: 1920, height: 1080 });
    await settle(page);
    await page.screenshot({ path: path.join(artifactDir, 'operator-2-strip-1920.png') });
    const large = await stripText(page);
    assert.ok(large.smallest >= small.smallest * 1.4,
      `strip text of ${large.smallest} px at 1920 × 1080 against ${small.smallest} px`);
    assert.deepEqual(large.clipped, []);

    // Vorlane's panel: a shot both in preview and live says both.
    await press(page, 1, 0);
    const chip = page.locator('.layer[data-layer="2"] .chip.preview.live');
    await chip.waitFor();
    assert.equal(await chip.textContent(), 'Intro Video');
    assert.equal(await chip.evaluate((node) => getComputedStyle(node, '::before').content),
      '"PVW + LIVE"');
  });

test('3: go and multishot keys, strips and notes never look ready when they are not',
  async (t) => {
    const profile = {
      device: 'dials',
      keys: [{ column: 0, row: 0, action: GO, context: 'GO', settings: {} },
        { column: 1, row: 0, action: 'net.nimbrel.vorlane.multishot', context: 'MULTI',
          settings: { mode: 'position', index1: '1', index2: '-1', index3: '-1', index4: '-1',
            index5: '-1', name1: '', name2: '', name3: '', name4: '', name5: '' } }],
      dials: [dial(0, 1)],
    };
    const { page, deck, vorlane, socket, profilePath } = await withDeck(t, { profile });
    // Linked: their plain pictures; Vorlane gone: the dark "?" picture a toggle shows too.
    await waitForFace(page, 0, 0, picture('goImage'));
    await waitForFace(page, 1, 0, picture('multishotImage'));
    await page.locator('#vorlane-stop').click();
    await waitForFace(page, 0, 0, '/plugin/Images/goKey');
    await waitForFace(page, 1, 0, '/plugin/Images/multishotKey');
    await page.screenshot({ path: path.join(artifactDir, 'operator-3-not-linked.png') });
    await page.locator('#vorlane-start').click();
    await waitForFace(page, 0, 0, picture('goImage'));

    // A disabled layer says why it is grey.
    await simCall(vorlane.socket, 'sim.EnableLayer', [3, false]);
    await page.locator('.layer[data-layer="3"].disabled .layer-note',
      { hasText: 'Disabled in Vorlane' }).waitFor();
    await waitForStrip(page, 0, 'preview', /^PVW /);

    // The deck stops: the strip goes grey with the keys, and a turn or a tap is refused
    // with the note a key press gets.
    await deck.stop();
    await page.locator('body.offline').waitFor();
    const grey = await page.locator('.strip').evaluate((node) => getComputedStyle(node).filter);
    assert.match(grey, /grayscale\(1\)/);
    const refused = page.locator('#notice.refused #notice-text',
      { hasText: 'The deck is not answering, so nothing was sent.' });
    await page.locator('.dial[data-column="0"]').focus();
    await page.keyboard.press('ArrowRight');
    await refused.waitFor();
    await page.locator('#notice').evaluate((node) => { node.hidden = true; });
    await page.locator('.strip-part[data-column="0"]').click();
    await refused.waitFor();

    // It answers again: the note goes the moment the page is back.
    const again = await startDeck({ profile: profilePath, socket, port: deck.port });
    t.after(() => again.stop());
    await page.waitForFunction(() => !document.body.classList.contains('offline'), null,
      { timeout: 20000 });
    assert.equal(await page.locator('#notice').isHidden(), true);
  });

test('4: the page never switches, moves or opens anything under the operator’s hand',
  async (t) => {
    const { page, vorlane, profilePath } = await withDeck(t, { profile: demoProfile });
    await page.locator('#vorlane-status[data-answering="true"]').waitFor();
    await page.locator('body.mode-show').waitFor();
    // A stray letter leaves show mode no more; Ctrl+E (or the switch) does.
    await page.locator('#mode-hint').click();
    await page.keyboard.press('e');
    assert.equal(await page.locator('body.mode-show').count(), 1);
    await page.keyboard.press('Control+e');
    await page.locator('body.mode-edit').waitFor();
    // Left in edit mode a moment ago: a reload goes on editing; a minute later, it opens
    // ready for the show.
    await page.reload();
    await page.locator('#plugin-status[data-status="running"]').waitFor();
    assert.equal(await page.locator('body.mode-edit').count(), 1);
    await page.evaluate(() => addEventListener('pagehide', () => localStorage.setItem(
      'vorlane-deck.mode', JSON.stringify({ mode: 'edit', at: Date.now() - 61000 }))));
    await page.reload();
    await page.locator('#plugin-status[data-status="running"]').waitFor();
    assert.equal(await page.locator('body.mode-show').count(), 1);

    // Notes and banners lie over the page: the keys stay where they were.
    const keyBoxes = () => page.locator('.key').evaluateAll((nodes) =>
      nodes.map((node) => JSON.stringify(node.getBoundingClientRect())));
    const before = await keyBoxes();
    await page.evaluate(async () => {
      const { showNotice } = await import('/notice.js');
      showNotice('A long note. '.repeat(30));
      document.getElementById('offline').hidden = false;
    });
    await settle(page);
    await page.screenshot({ path: path.join(artifactDir, 'operator-4-notes.png') });
    assert.deepEqual(await keyBoxes(), before);
    await page.evaluate(() => { document.getElementById('offline').hidden = true; });

    // In show mode no corner of a key opens its settings: a click there takes the shot.
    const box = await page.locator(keySelector(3, 0)).boundingBox();
    await page.mouse.move(box.x + box.width * 0.92, box.y + box.height * 0.08);
    assert.equal(await page.locator(`${keySelector(3, 0)} .edit`).isVisible(), false);
    await page.mouse.down();
    await page.mouse.up();
    await eventually(async () => {
      const layer = (await simCall(vorlane.socket, 'sim.State')).layers[0];
      return layer.preview === layer.shots[4].id ? true : undefined;
    }, 'the corner click taking the shot');
    assert.equal(await page.locator('#inspector-frame-holder iframe').count(), 0);

    // On air, a held Broadcast key shows how long to go before it stops.
    await simCall(vorlane.socket, 'StartBroadcast');
    await page.locator('#tally-broadcast.on').waitFor();
    const onAir = await page.locator(keySelector(0, 2)).boundingBox();
    await page.mouse.move(onAir.x + onAir.width / 2, onAir.y + onAir.height / 2);
    await page.mouse.down();
    const ring = page.locator(`${keySelector(0, 2)} .hold`);
    await ring.waitFor();
    const left = Number(await ring.locator('.left').textContent());
    assert.ok(left > 0 && left <= 1, `${left} s to go`);
    await page.screenshot({ path: path.join(artifactDir, 'operator-4-hold.png') });
    await page.locator(`${keySelector(0, 2)} .hold.done`).waitFor();
    await eventually(async () => ((await simCall(vorlane.socket, 'sim.State')).broadcasting
      ? undefined : true), 'the broadcast stopped by the hold');
    await page.mouse.up();
    await ring.waitFor({ state: 'detached' });

    // Keys move by keyboard too: M picks a key up, Enter puts it down.
    await setMode(page, 'edit');
    await page.locator(keySelector(3, 1)).focus();
    await page.keyboard.press('m');
    await page.locator(`${keySelector(3, 1)}.moving`).waitFor();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await storedSettings(profilePath, 4, 2, (stored, key) => key.action === SHOT);
    await page.locator('#notice-text', { hasText: 'Moved' }).waitFor();
    assert.equal(await page.locator('.key.moving').count(), 0);
  });

// Everything that must be in view without scrolling: every key, and Vorlane's lamps.
const inView = (page) => page.evaluate(() => {
  const bottom = (node) => node.getBoundingClientRect().bottom;
  const right = (node) => node.getBoundingClientRect().right;
  const keys = [...document.querySelectorAll('.key')];
  return {
    keys: keys.every((key) => bottom(key) <= innerHeight && right(key) <= innerWidth),
    lamps: bottom(document.querySelector('.tallies')) <= innerHeight,
    sideways: document.documentElement.scrollWidth > innerWidth,
  };
});

test('5: keys grow with the window and use the screen', async (t) => {
  const { page } = await withDeck(t, { profile: demoProfile,
    viewport: { width: 1920, height: 1080 } });
  await page.locator('#vorlane-status[data-answering="true"]').waitFor();
  await settle(page);
  await page.screenshot({ path: path.join(artifactDir, 'operator-5-1920.png') });
  const large = await page.evaluate(() => {
    const box = (selector) => document.querySelector(selector).getBoundingClientRect();
    const keys = box('#keys');
    const key = document.querySelector('.key');
    return {
      key: key.getBoundingClientRect().width,
      title: Number.parseFloat(getComputedStyle(key.querySelector('.title')).fontSize),
      share: keys.width / (box('.vorlane').left - box('.palette').right),
    };
  });
  assert.ok(large.share >= 0.8, `the keys take ${Math.round(large.share * 100)} % of the room`);
  assert.ok(large.key >= 200, `keys of ${large.key} px at 1920 × 1080`);
  assert.ok(large.title >= 24, `titles of ${large.title} px at 1920 × 1080`);
  assert.deepEqual(await inView(page), { keys: true, lamps: true, sideways: false });

  await page.setViewportSize({ width: 1024, height: 768 });
  await settle(page);
  await page.screenshot({ path: path.join(artifactDir, 'operator-5-1024.png') });
  assert.deepEqual(await inView(page), { keys: true, lamps: true, sideways: false });
  const small = await page.locator('.key').first().evaluate((node) =>
    node.getBoundingClientRect().width);
  assert.ok(small >= 44 && small < large.key, `keys of ${small} px at 1024 × 768`);
  // Opening a key's settings moves no key.
  const before = await page.locator('.key').evaluateAll((nodes) =>
    nodes.map((node) => JSON.stringify(node.getBoundingClientRect())));
  await openSettings(page, 1, 1);
  await inspector(page).locator('#name').waitFor();
  await settle(page);
  assert.deepEqual(await page.locator('.key').evaluateAll((nodes) =>
    nodes.map((node) => JSON.stringify(node.getBoundingClientRect()))), before);
});

test('6: the five devices, each in view at 1024 × 768, keeping the keys and dials others cannot show',
  async (t) => {
    const corner = { column: 8, row: 3, action: GO, context: 'CORNER', settings: {} };
    const profile = { ...demoProfile, keys: [...demoProfile.keys, corner] };
    const { page, profilePath } = await withDeck(t, { profile,
      viewport: { width: 1024, height: 768 } });
    await page.locator('#vorlane-status[data-answering="true"]').waitFor();
    const names = await page.locator('#device-choice option').allTextContents();
    assert.deepEqual(names, ['15 keys', '6 keys', '32 keys', '8 keys, 4 dials and a touch strip',
      '36 keys, 6 dials and a touch strip']);
    // The demo profile has a dial for each of the five layers: the four-dial model shows
    // the first four, the six-dial model all five and an empty one.
    const devices = [
      { id: 'keypad6', keys: 6, dials: 0, placedDials: 0, corner: false },
      { id: 'keypad32', keys: 32, dials: 0, placedDials: 0, corner: false },
      { id: 'dials', keys: 8, dials: 4, placedDials: 4, corner: false },
      { id: 'dials6', keys: 36, dials: 6, placedDials: 5, corner: true },
      { id: 'keypad', keys: 15, dials: 0, placedDials: 0, corner: false },
    ];
    for (const device of devices) {
      await page.locator('#device-choice').selectOption(device.id);
      await eventually(async () => ((await page.locator('.key').count()) === device.keys &&
        (await page.locator('.dial').count()) === device.dials ? true : undefined),
      `the ${device.id} device on the page`);
      await settle(page);
      await page.screenshot({ path: path.join(artifactDir, `operator-6-${device.id}.png`) });
      assert.deepEqual(await inView(page), { keys: true, lamps: true, sideways: false },
        device.id);
      assert.equal(await page.locator(`.key[data-context="CORNER"]`).count(),
        device.corner ? 1 : 0, device.id);
      assert.equal(await page.locator('.dial:not(.empty)').count(), device.placedDials,
        device.id);
      if (device.dials) {
        await waitForStrip(page, 0, 'layer', /^Layer /);
        const strip = await stripText(page);
        assert.ok(strip.smallest >= 11, `${device.id}: strip text of ${strip.smallest} px`);
      }
      // The profile keeps every key and every dial, whichever device plays.
      await eventually(() => {
        const saved = JSON.parse(readFileSync(profilePath, 'utf8'));
        return saved.keys.length === profile.keys.length &&
          (saved.dials || []).length === profile.dials.length &&
          (saved.device || 'keypad') === device.id ? true : undefined;
      }, `the ${device.id} device and every key and dial in the profile`);
    }
  });
