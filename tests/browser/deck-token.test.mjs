// The page's token in a real browser: it reaches no other server of this machine, a deck
// started again on its profile accepts the tabs that had it, and a tab whose token is
// refused says so and what to do.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { statSync, unlinkSync } from 'node:fs';
import net from 'node:net';
import { deckSession, startDeck } from './support.mjs';

const { withDeck } = deckSession();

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
  await page.locator('#plugin-status[data-status="running"]').waitFor();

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
  await page.locator('#plugin-status[data-status="running"]').waitFor();
  await notice.waitFor({ state: 'hidden' });
});
