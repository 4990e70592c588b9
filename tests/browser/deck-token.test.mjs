// The page's token in a real browser: it reaches no other server of this machine, not even
// one of another user that takes the port of a stopped deck, which can neither let itself in
// with what it receives or finds in the origin's storage nor show anything in the tab; a deck
// started again on its profile accepts the tabs that had it, and a tab whose token is
// refused says so and what to do.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, statSync, unlinkSync } from 'node:fs';
import net from 'node:net';
import {
  deckSession, holdPortAsAnotherUser, placeKey, startDeck, tryDeckHandshake,
} from './support.mjs';

const { withDeck } = deckSession();
const asAnotherUser = process.getuid() === 0 ? {} : { skip: 'playing another user needs root (setpriv)' };
const running = (page) => page.locator('#plugin-status[data-status="running"]').waitFor();
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A plain web server on another port of 127.0.0.1, as another user could run: it keeps every
// byte it receives and answers with a page that asks for more of its own.
async function recordingServer(t) {
  let received = '';
  const server = net.createServer((connection) => {
    connection.on('data', (chunk) => {
      received += chunk.toString('latin1');
      const body = '<!DOCTYPE html><img src="/picture.png"><script src="/script.js"></script>';
      connection.end('HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n' +
        `Content-Length: ${body.length}\r\n\r\n${body}`);
    });
    connection.on('error', () => {});
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => server.close(resolve)));
  return { port: server.address().port, received: () => received };
}

test('after the page was opened, another server on 127.0.0.1 receives nothing of the token', async (t) => {
  const { page, deck, browser } = await withDeck(t, { simulator: false });
  const other = await recordingServer(t);
  // The operator visits the other server, in a tab of its own and in the deck's tab.
  const tab = await browser.newPage();
  t.after(() => tab.close());
  await tab.goto(`http://127.0.0.1:${other.port}/`);
  await tab.goto(`http://localhost:${other.port}/again`);
  await page.goto(`http://127.0.0.1:${other.port}/from-the-deck-tab`);
  await page.goBack();
  await page.locator('#plugin-status[data-status="running"]').waitFor();
  assert.match(other.received(), /GET \/from-the-deck-tab/);
  assert.equal(other.received().includes(deck.token), false, other.received());
  assert.doesNotMatch(other.received(), /vorlane-deck/i);
});

// The deck stops; its tab goes on trying the same port, where another user now listens: one
// that answers as a deck would with made-up proof (and a log line of its own), and one that
// passes everything on to the same deck, started again on another port with the same kept
// token. Every byte the other user receives is looked at, frames unmasked.
test('another user on the port of a stopped deck receives nothing from its tab that lets it in, and shows nothing there', asAnotherUser, async (t) => {
  const { page, deck, profilePath, socket } = await withDeck(t, { simulator: false });
  // Reloaded once while the deck runs, the tab holds what it keeps across a reload too.
  await page.reload();
  await running(page);
  await deck.stop();
  await page.locator('#offline').waitFor();
  const moved = await startDeck({ profile: profilePath, socket });
  t.after(() => moved.stop());
  assert.equal(moved.token, deck.token);

  for (const mode of ['forge', 'relay']) {
    const holder = await holdPortAsAnotherUser(t, deck.port, mode, moved.port);
    const listening = holder.events[0].at;
    const first = await holder.waitFor((event) => event.event === 'bytes');
    // Three attempts of the tab, or what came in ten seconds.
    await holder.waitFor((event) => event.event === 'bytes' && event.connection === 3, 10000)
      .catch(() => {});
    await pause(500);
    await holder.stop();
    const bytes = holder.events.filter((event) => event.event === 'bytes');
    const received = bytes.map((event) => event.data).join('');
    const fromPage = holder.events.filter((event) => event.event === 'frame' && event.from === 'page');
    const fromDeck = holder.events.filter((event) => event.event === 'frame' && event.from === 'deck');
    t.diagnostic(`${mode}: ${((first.at - listening) / 1000).toFixed(2)} s after binding the tab ` +
      `sent ${JSON.stringify(first.data.split('\r\n')[0])}; ${received.length} bytes in ` +
      `${new Set(bytes.map((event) => event.connection)).size} connections; the tab's messages: ` +
      JSON.stringify(fromPage.map((frame) => frame.text)) +
      (mode === 'relay' ? `; the deck's, relayed: ${JSON.stringify(fromDeck.map((frame) => frame.text))}` : ''));

    assert.equal(received.includes(deck.token), false, received);
    for (const line of received.split('\r\n').filter((text) => text.startsWith('GET '))) {
      assert.equal(line, 'GET /ui HTTP/1.1');
    }
    // The tab asked the other side to prove itself and sent nothing keyed by its token.
    const texts = fromPage.filter((frame) => frame.opcode === 1).map((frame) => frame.text);
    assert.ok(texts.length > 0, 'the tab spoke to the port holder');
    for (const text of texts) {
      assert.match(text, /^\{"event":"deckChallenge","key":"page","pageNonce":"[0-9a-f]{64}"\}$/);
    }
    if (mode === 'relay') {
      // The deck's proof names its own port, so the tab did not take it for its deck's, and
      // the deck let nothing through.
      assert.ok(fromDeck.length > 0, 'the relay reached the deck');
      for (const frame of fromDeck.filter((each) => each.opcode === 1)) {
        assert.equal(JSON.parse(frame.text).event, 'deckProof');
      }
    }
    assert.equal(await page.locator('#log-lines li', { hasText: 'FORGED' }).count(), 0);
    assert.equal(await page.locator('#plugin-status').getAttribute('data-status'), 'unknown');
  }

  // The other user has gone: the deck comes back on its port, and so does the tab.
  const back = await startDeck({ profile: profilePath, socket, port: deck.port });
  t.after(() => back.stop());
  await page.locator('#offline').waitFor({ state: 'hidden' });
  await page.locator('#token-notice').waitFor({ state: 'hidden' });
  await running(page);
});

// With the deck stopped, a reload of its tab loads the other user's page into the deck's
// origin: it reports whatever that origin keeps (both storages, the address, history,
// databases), and each value is then tried as the key against the deck started again.
test('a page another user serves on the deck origin finds nothing there that opens the deck', asAnotherUser, async (t) => {
  const { page, deck, profilePath, socket } = await withDeck(t, { simulator: false });
  await page.reload();
  await running(page);
  await deck.stop();
  await page.locator('#offline').waitFor();
  const holder = await holdPortAsAnotherUser(t, deck.port, 'forge');
  await page.reload();
  const { found } = await holder.waitFor((event) => event.event === 'stored');
  await holder.stop();
  t.diagnostic(`what the other user's page read on the deck's origin: ${JSON.stringify(found)}`);
  assert.equal(JSON.stringify(found).includes(deck.token), false);

  const again = await startDeck({ profile: profilePath, socket, port: deck.port });
  t.after(() => again.stop());
  assert.equal(again.token, deck.token);
  const candidates = new Set();
  const gather = (value) => {
    if (typeof value === 'string') {
      candidates.add(value);
      for (const match of value.matchAll(/[0-9a-f]{64}/g)) candidates.add(match[0]);
    } else if (value && typeof value === 'object') {
      Object.keys(value).forEach((name) => gather(name));
      Object.values(value).forEach(gather);
    }
  };
  gather(found);
  assert.ok([...candidates].some((value) => /^[0-9a-f]{64}$/.test(value)),
    'the tab keeps a key for its reloads, tried here');
  for (const candidate of candidates) {
    for (const kind of ['page', 'resume']) {
      const attempt = await tryDeckHandshake(again.port, candidate, kind);
      assert.deepEqual(attempt, { result: 'refused', deckProven: false }, `${kind} ${candidate}`);
    }
  }
  // The same attempt with the token itself gets in: the ones above could have.
  assert.deepEqual(await tryDeckHandshake(again.port, again.token, 'page'),
    { result: 'accepted', deckProven: true });
});

test('a settings page gets the key from the deck page, never in its address', async (t) => {
  const { page, deck, profilePath } = await withDeck(t, { simulator: false });
  await placeKey(page, 'net.nimbrel.vorlane.shot', 0, 0);
  // The settings page proved itself and registered: it gave the new key its first settings.
  let settings = {};
  for (let attempt = 0; attempt < 100 && !settings.mode; attempt++) {
    await pause(100);
    settings = JSON.parse(readFileSync(profilePath, 'utf8')).keys[0]?.settings ?? {};
  }
  assert.equal(settings.mode, 'position');
  const address = await page.locator('#inspector-frame-holder iframe').getAttribute('src');
  const inside = page.frames().find((each) => each.name() === 'inspector').url();
  assert.equal(address.includes(deck.token), false, address);
  assert.equal(inside.includes(deck.token), false, inside);
});

test('a deck started again accepts the tabs that had its token; a refused tab says what to do', async (t) => {
  const { page, deck, profilePath, socket } = await withDeck(t, { simulator: false });
  // The token is kept beside the profile, for this user alone.
  assert.equal(statSync(`${profilePath}.token`).mode & 0o777, 0o600);

  await deck.stop();
  await page.locator('#offline').waitFor();
  const again = await startDeck({ profile: profilePath, socket, port: deck.port });
  t.after(() => again.stop());
  assert.equal(again.token, deck.token);
  // The open tab comes back by itself, and a reload works too.
  await page.locator('#offline').waitFor({ state: 'hidden' });
  await page.reload();
  await running(page);

  // A new token (its file removed): the tab says its key was refused and what to do,
  // instead of "Trying again" for ever.
  await again.stop();
  unlinkSync(`${profilePath}.token`);
  const renewed = await startDeck({ profile: profilePath, socket, port: deck.port });
  t.after(() => renewed.stop());
  assert.notEqual(renewed.token, deck.token);
  const notice = page.locator('#token-notice');
  await notice.waitFor();
  assert.match(await notice.textContent(), /refused this tab’s key/);
  assert.match(await notice.textContent(), /Open the address vorlane-deck printed/);
  assert.equal(await page.locator('#offline').isHidden(), true);

  // Opening the newly printed address brings the tab back.
  await page.goto(renewed.url);
  await running(page);
  await notice.waitFor({ state: 'hidden' });

  // A tab reloaded while its deck was away keeps nothing that would let it in again: it
  // says so, and the printed address brings it back.
  await renewed.stop();
  await page.goto(renewed.bare).catch(() => {});
  // The browser shows its error page for the load that failed; once it does, the tab is
  // loaded again, now that the deck runs again.
  for (let waited = 0; waited < 10000; waited += 100) {
    const shown = await page.evaluate(() => document.URL).catch(() => '');
    if (shown.startsWith('chrome-error:')) break;
    await pause(100);
  }
  const last = await startDeck({ profile: profilePath, socket, port: deck.port });
  t.after(() => last.stop());
  assert.equal(last.token, renewed.token);
  await page.goto(last.bare);
  await notice.waitFor();
  assert.match(await notice.textContent(), /reloaded while the deck was not running/);
  assert.match(await notice.textContent(), /Open the address vorlane-deck printed/);
  await page.goto(last.url);
  await running(page);
  await notice.waitFor({ state: 'hidden' });
});
