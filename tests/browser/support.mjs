// What the browser tests run for real: the simulated Vorlane, the virtual deck
// hosting the built plugin folder, and Debian's chromium driven by Playwright.
// Paths come from the environment that ctest sets (see CMakeLists.txt).
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import { mkdtempSync, rmSync, readFileSync, mkdirSync, chmodSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { before, after } from 'node:test';
import { chromium } from 'playwright-core';

export const toolsDir = process.env.VORLANE_TOOLS_DIR;
export const pluginDir = process.env.VORLANE_PLUGIN_DIR;
export const artifactDir = process.env.VORLANE_ARTIFACT_DIR || path.join(os.tmpdir(), 'vorlane-browser');

export function temporaryFolder() {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'vorlane-browser-'));
  chmodSync(folder, 0o700);
  return { path: folder, remove: () => rmSync(folder, { recursive: true, force: true }) };
}

// Starts a program and resolves once a line of its standard output matches.
function startUntil(program, args, pattern, what) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${what} did not start: ${output}`));
    }, 20000);
    const look = (chunk) => {
      output += chunk;
      const match = output.match(pattern);
      if (match) {
        clearTimeout(timer);
        resolve({ child, match, output: () => output });
      }
    };
    child.stdout.on('data', look);
    child.stderr.on('data', (chunk) => { output += chunk; });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} ended with ${code}: ${output}`));
    });
  });
}

async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGINT');
  const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
  await ended;
  clearTimeout(timer);
}

export async function startSimulator(folder) {
  const socket = path.join(folder, 'automation.sock');
  const started = await startUntil(path.join(toolsDir, 'vorlane-sim'), ['--socket', socket],
    /automation\.sock/, 'vorlane-sim');
  return { socket, stop: () => stop(started.child) };
}

// One request on the automation socket, as the protocol frames it.
export function simCall(socket, op, args = []) {
  return new Promise((resolve, reject) => {
    const connection = net.createConnection(socket);
    let buffer = '';
    connection.setTimeout(10000, () => {
      connection.destroy();
      reject(new Error(`${op}: no answer`));
    });
    connection.on('connect', () => connection.write(JSON.stringify({ id: 1, op, args }) + '\n'));
    connection.on('data', (chunk) => {
      buffer += chunk;
      const newline = buffer.indexOf('\n');
      if (newline < 0) return;
      connection.end();
      const reply = JSON.parse(buffer.slice(0, newline));
      if ('error' in reply) reject(new Error(`${op}: ${reply.error}`));
      else resolve(reply.result);
    });
    connection.on('error', reject);
  });
}

export async function startDeck({ profile, socket, port = 0 }) {
  const started = await startUntil(path.join(toolsDir, 'vorlane-deck'),
    ['--plugin', pluginDir, '--profile', profile, '--socket', socket, '--port', String(port),
      '--restart-delay-ms', '300', '--watch-interval-ms', '200'],
    /open (http:\/\/127\.0\.0\.1:([0-9]+)\/)#token=([0-9a-f]+)\n/, 'vorlane-deck');
  const [, bare, portText, token] = started.match;
  return {
    url: `${bare}#token=${token}`, bare, token, port: Number(portText), output: started.output,
    stop: () => stop(started.child),
  };
}

export async function launchBrowser(folder) {
  const profile = path.join(folder, 'chromium-profile');
  mkdirSync(profile, { recursive: true });
  return chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1400, height: 950 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// The data URL the plugin sends for one of its key pictures.
export function picture(name) {
  const bytes = readFileSync(path.join(pluginDir, 'Images', `${name}@2x.png`));
  return 'data:image/png;base64,' + bytes.toString('base64');
}

// One line of a layer dial's strip as the plugin writes it: a label, the position and as
// much of the name as fits 17 characters ("Clear" for a layer's Clear Layer shot).
export function stripLine(label, position, name) {
  const start = `${label}${position} `;
  const room = 17 - start.length;
  const characters = [...(/^Clear Layer [1-5]$/.test(name) ? 'Clear' : name)];
  if (characters.length <= room) return start + characters.join('');
  return start + characters.slice(0, room - 1).join('').trimEnd() + '…';
}

export function keySelector(column, row) {
  return `.key[data-column="${column}"][data-row="${row}"]`;
}

// ---- An operator at the deck page ---------------------------------------------

// One browser for a test file, and decks started on demand: each with its own
// simulated Vorlane (or none) and profile, stopped when the test ends. Every
// page starts without a remembered mode, as on a first visit.
export function deckSession() {
  let folder;
  let browser;
  let decks = 0;
  before(async () => {
    folder = temporaryFolder();
    browser = await launchBrowser(folder.path);
    mkdirSync(artifactDir, { recursive: true });
  });
  after(async () => {
    await browser?.close();
    folder?.remove();
  });

  // Folder names stay short: a Unix socket path has room for about 100 bytes.
  async function withDeck(t, options = {}) {
    const { simulator = true, profile = null, prepare = null, viewport = null, beforeLoad = null } =
      options;
    const dir = path.join(folder.path, `d${++decks}`);
    mkdirSync(dir, { recursive: true, mode: 0o700 });
    const profilePath = path.join(dir, 'profile.json');
    if (profile) writeFileSync(profilePath, JSON.stringify(profile));
    const vorlane = simulator ? await startSimulator(dir) : null;
    if (prepare) await prepare(vorlane);
    const socket = vorlane ? vorlane.socket : path.join(dir, 'none.sock');
    const deck = await startDeck({ profile: profilePath, socket });
    t.after(async () => {
      await deck.stop();
      if (vorlane) await vorlane.stop();
    });
    const page = await browser.newPage();
    t.after(() => page.close());
    if (viewport) await page.setViewportSize(viewport);
    await page.addInitScript(() => {
      if (!sessionStorage.getItem('visited')) {
        localStorage.clear();
        sessionStorage.setItem('visited', 'yes');
      }
    });
    if (beforeLoad) await beforeLoad(page, deck);
    const dialogs = [];
    page.on('dialog', (dialog) => {
      dialogs.push(dialog.message());
      dialog.dismiss();
    });
    await page.goto(deck.url);
    await page.locator('#plugin-status[data-status="running"]').waitFor();
    return { page, deck, vorlane, profilePath, dialogs, socket, browser };
  }

  return { withDeck };
}

export const inspector = (page) => page.frameLocator('#inspector-frame-holder iframe');

export async function setMode(page, mode) {
  await page.locator(`.mode-switch button[data-mode="${mode}"]`).click();
  await page.locator(`body.mode-${mode}`).waitFor();
}

export async function placeKey(page, action, column, row) {
  await page.locator(`.action[data-action="${action}"]`).click();
  await page.locator(keySelector(column, row)).click();
  await page.locator(`${keySelector(column, row)}[data-action="${action}"]`).waitFor();
}

// Opens a key's settings page: by its ⚙ corner in edit mode, by a right-click in show
// mode (where the whole key presses).
export async function openSettings(page, column, row) {
  if (await page.locator('body.mode-edit').count()) {
    await page.locator(`${keySelector(column, row)} .edit`).click();
  } else {
    await page.locator(keySelector(column, row)).click({ button: 'right' });
  }
  await page.locator('#inspector-frame-holder iframe').waitFor();
}

// The plugin sends its list of shot names when a settings page opens; right
// after start it may not have read Vorlane yet. Like an operator, reopen the
// page until `locate(settings)` finds what is wanted.
export async function waitForSettingsPage(page, locate) {
  for (let attempt = 0; attempt < 15; attempt++) {
    const wanted = locate(inspector(page));
    try {
      await wanted.first().waitFor({ state: 'attached', timeout: 2000 });
      return wanted;
    } catch {
      await page.evaluate(() => {
        const frame = document.querySelector('#inspector-frame-holder iframe');
        frame.src = frame.src;
      });
    }
  }
  throw new Error('the settings page never showed what was wanted');
}

export async function press(page, column, row) {
  const box = await page.locator(keySelector(column, row)).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.up();
}

export async function waitForFace(page, column, row, expected) {
  await page.waitForFunction(([selector, src]) => {
    const face = document.querySelector(`${selector} img.face`);
    return face && face.getAttribute('src') === src;
  }, [keySelector(column, row), expected], { timeout: 20000 });
}

// Waits until `check` returns a value that is not undefined, and returns it.
export async function eventually(check, what, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await check();
    if (last !== undefined) return last;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The settings of the profile's key at column, row, once `accept` takes them.
export function storedSettings(profilePath, column, row, accept = () => true) {
  return eventually(() => {
    let keys = [];
    try { keys = JSON.parse(readFileSync(profilePath, 'utf8')).keys; } catch { keys = []; }
    const key = keys.find((candidate) => candidate.column === column && candidate.row === row);
    return key && accept(key.settings, key) ? key.settings : undefined;
  }, `the stored settings of the key at ${column},${row}`);
}

// ---- Peers that speak for themselves -------------------------------------------

const require = createRequire(import.meta.url);
const frames = require('./fixtures/websocket-frames.js');

// The text a proof is made over: who proves, the deck's port and path as the page means
// them, and both sides' nonces. Written out again here, apart from the deck and the page.
const proofText = (role, port, path, pageNonce, deckNonce) =>
  [role, String(port), path, pageNonce, deckNonce].join('\n');
const proofOf = (key, text) => crypto.createHmac('sha256', key).update(text).digest('hex');

// Tries the deck page's way in on `port` with `key` held as `kind` ("page" for the printed
// token, "resume" for what a tab keeps across a reload), as a program that read a value
// somewhere would: "accepted" when the deck let it in, else "refused". Whether the deck's
// own proof fits `key` is reported too (deckProven).
export function tryDeckHandshake(port, key, kind, path = '/ui') {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    const pageNonce = crypto.randomBytes(32).toString('hex');
    let buffer = Buffer.alloc(0);
    let read = null;
    let deckProven = false;
    const done = (result) => {
      clearTimeout(timer);
      socket.destroy();
      resolve({ result, deckProven });
    };
    const timer = setTimeout(() => done('no answer'), 15000);
    const send = (message) => socket.write(frames.frame(frames.OPCODE.text, JSON.stringify(message), true));
    socket.on('connect', () => socket.write(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n` +
      'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n' +
      `Sec-WebSocket-Key: ${crypto.randomBytes(16).toString('base64')}\r\n` +
      `Origin: http://127.0.0.1:${port}\r\n\r\n`));
    socket.on('data', (chunk) => {
      if (read) return read(chunk);
      buffer = Buffer.concat([buffer, chunk]);
      const split = frames.splitHead(buffer);
      if (!split) return;
      if (!split.head.startsWith('HTTP/1.1 101')) return done('refused');
      read = frames.frameReader((opcode, payload) => {
        if (opcode === frames.OPCODE.close) return done('refused');
        let message = null;
        try { message = JSON.parse(payload.toString('utf8')); } catch { message = null; }
        if (message?.event === 'deckProof') {
          deckProven = message.proof ===
            proofOf(key, proofText('deck', port, path, pageNonce, message.deckNonce));
          send({ event: 'pageProof',
            proof: proofOf(key, proofText('page', port, path, pageNonce, message.deckNonce)) });
        } else if (message?.event === 'pageAccepted' || message?.type === 'hello') {
          done('accepted');
        }
      });
      send({ event: 'deckChallenge', key: kind, pageNonce });
      if (split.rest.length) read(split.rest);
    });
    socket.on('error', () => done('refused'));
    socket.on('close', () => done('refused'));
  });
}

// Another user of the machine (nobody) holding `port` with fixtures/port-holder.js in
// `mode`; its events as it prints them. Needs root, to be someone else.
export async function holdPortAsAnotherUser(t, port, mode, deckPort = 0) {
  const child = spawn('setpriv', ['--reuid=nobody', '--regid=nogroup', '--clear-groups',
    process.execPath, path.join(import.meta.dirname, 'fixtures', 'port-holder.js'), String(port),
    mode, String(deckPort)],
  { stdio: ['pipe', 'pipe', 'pipe'] });
  const events = [];
  let waiters = [];
  let stderr = '';
  let pending = '';
  child.stdout.on('data', (chunk) => {
    pending += chunk;
    let newline;
    while ((newline = pending.indexOf('\n')) >= 0) {
      events.push(JSON.parse(pending.slice(0, newline)));
      pending = pending.slice(newline + 1);
    }
    waiters = waiters.filter((waiter) => !waiter());
  });
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const ended = new Promise((resolve) => child.once('exit', resolve));
  const stopHolder = async () => {
    if (child.exitCode === null && child.signalCode === null) child.stdin.end();
    await ended;
  };
  t.after(stopHolder);
  // The first event that satisfies `predicate`, waiting up to `timeout` ms.
  const waitFor = (predicate, timeout = 20000) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the port holder saw nothing such: ${stderr}`)), timeout);
    const look = () => {
      const found = events.find(predicate);
      if (!found) return false;
      clearTimeout(timer);
      resolve(found);
      return true;
    };
    if (!look()) waiters.push(look);
    child.once('exit', () => { if (!events.find(predicate)) reject(new Error(`the port holder ended: ${stderr}`)); });
  });
  await waitFor((event) => event.event === 'listening');
  return { events, waitFor, stop: stopHolder };
}
