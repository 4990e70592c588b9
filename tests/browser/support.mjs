// What the browser tests run for real: the simulated Vorlane, the virtual deck
// hosting the built plugin folder, and Debian's chromium driven by Playwright.
// Paths come from the environment that ctest sets (see CMakeLists.txt).
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync, mkdirSync, chmodSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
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

export async function startDeck({ profile, socket }) {
  const started = await startUntil(path.join(toolsDir, 'vorlane-deck'),
    ['--plugin', pluginDir, '--profile', profile, '--socket', socket,
      '--restart-delay-ms', '300', '--watch-interval-ms', '200'],
    /open (http:\/\/127\.0\.0\.1:[0-9]+\/)\?token=([0-9a-f]+)\n/, 'vorlane-deck');
  const [, bare, token] = started.match;
  return {
    url: `${bare}?token=${token}`, bare, token, output: started.output,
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

export function keySelector(column, row) {
  return `.key[data-column="${column}"][data-row="${row}"]`;
}
