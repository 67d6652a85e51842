// What the browser walks share: starting the real program on a free port with fresh folders,
// plain HTTP reads of its API, a headless Chromium driven by playwright-core, and the run of
// one walk with its "N passed, M failed" line.

import { spawn } from 'node:child_process';
import { rmSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
export const WAIT_MS = 30000; // per step; generous for a busy machine, and never waited out when things work

// Keys for outside services a developer may have in the environment: never handed to a walk's program.
const KEY_NAMES = /^(LWK_|BRICKLINK_|BRICKOWL_|STRIPE_|PAYPAL_|SQUARE_|ANTHROPIC_|OPENROUTESERVICE_)/;

export class Failure extends Error {}

export function check(condition, message) {
  if (!condition) throw new Failure(message);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A child process whose output is kept for the failure report.
function startChild(command, args, env, stdin = 'ignore') {
  const child = spawn(command, args, { env, stdio: [stdin, 'pipe', 'pipe'] });
  const output = [];
  child.stdout.on('data', (d) => output.push(d));
  child.stderr.on('data', (d) => output.push(d));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  child.on('error', (err) => output.push(Buffer.from(`could not start: ${err.message}\n`)));
  return { child, exited, output: () => Buffer.concat(output).toString() };
}

const running = (c) => c.child.exitCode === null && c.child.signalCode === null;

async function stopChild(c, signal) {
  if (!running(c)) return;
  c.child.kill(signal);
  const timer = setTimeout(() => c.child.kill('SIGKILL'), 10000);
  await c.exited;
  clearTimeout(timer);
}

// The stand-in services program: started with its input held open, it prints one line of JSON
// saying where each service is, and stops when that input closes.
async function startFakes(program) {
  const fakes = startChild(program, [], { PATH: process.env.PATH }, 'pipe');
  const deadline = Date.now() + WAIT_MS;
  while (Date.now() < deadline) {
    const text = fakes.output();
    const end = text.indexOf('\n');
    if (end >= 0) {
      try {
        return { fakes, where: JSON.parse(text.slice(0, end)) };
      } catch {
        throw new Failure(`the fake services said something unexpected: ${text.slice(0, 300)}`);
      }
    }
    if (!running(fakes)) throw new Failure(`the fake services stopped before they were ready: ${text.slice(0, 300)}`);
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Failure('the fake services did not say where they are in time');
}

// The program, started with nothing of the caller's LWK_ settings or service keys.
function startProgram(program, work, port, extraEnv) {
  const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => !KEY_NAMES.test(k)));
  Object.assign(env, {
    LWK_STATE_DIR: path.join(work, 'state'),
    LWK_DOCS_ROOT: path.join(work, 'docs'),
    LWK_PORT: String(port),
  }, extraEnv);
  return startChild(program, ['--no-browser'], env);
}

async function waitForHealth(base, server) {
  let stopped = null;
  server.exited.then((how) => { stopped = how; });
  const deadline = Date.now() + WAIT_MS;
  while (Date.now() < deadline) {
    if (stopped) throw new Failure(`the program stopped before it was ready (${JSON.stringify(stopped)})`);
    try {
      if ((await get(`${base}/api/health`)).status === 200) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Failure('the program did not answer /api/health in time');
}

// One GET on a connection of its own, closed afterwards: the server has a small pool of
// workers, and a connection kept open for reuse holds one of them that the browser needs.
export function get(url) {
  return new Promise((resolve, reject) => {
    const request = http.get(url, { agent: false, headers: { Connection: 'close' } }, (reply) => {
      const chunks = [];
      reply.on('data', (c) => chunks.push(c));
      reply.on('end', () => resolve({ status: reply.statusCode, body: Buffer.concat(chunks).toString() }));
      reply.on('error', reject);
    });
    request.on('error', reject);
  });
}

export async function getJson(base, apiPath) {
  const reply = await get(`${base}${apiPath}`);
  check(reply.status === 200, `GET ${apiPath} answered ${reply.status}`);
  return JSON.parse(reply.body);
}

// A JSON request from the walk's browser context (its cookies and origin); the reply's JSON,
// or a failure naming the call and its answer.
export async function send(page, base, method, path, body) {
  const reply = await page.request.fetch(`${base}${path}`, {
    method, data: body, headers: { 'Content-Type': 'application/json' },
  });
  check(reply.ok(), `${method} ${path} answered ${reply.status()}: ${(await reply.text()).slice(0, 300)}`);
  return reply.json();
}

// Clicks a download button and reads the file it gives: its suggested name and its text
// (without the byte-order mark a spreadsheet wants).
export async function downloadText(page, button) {
  const [download] = await Promise.all([page.waitForEvent('download'), button.click()]);
  const text = await readFile(await download.path(), 'utf8');
  return { name: download.suggestedFilename(), text: text.replace(/^\uFEFF/, '') };
}

// Runs one walk: `walk({ page, base, work, where })` against a fresh program, in a fresh
// browser. With `fakes` (the stand-in services program), that starts first, and
// `env(where)` gives the program's extra environment from what it printed; `browser` adds to
// the browser's options (such as `locale: 'en-US'`).
// Prints "ok: <title>" or the failure, then "N passed, M failed"; answers the exit status.
export async function runWalk(title, walk, { program, fakes: fakesProgram = null, env = () => ({}), browser = {} } = {}) {
  if (!program || fakesProgram === '') {
    console.error(`usage: node ${path.basename(process.argv[1])} path/to/ledgerwick${fakesProgram === null ? '' : ' path/to/fake_services'}`);
    return 2;
  }
  const started = Date.now();
  const work = await mkdtemp(path.join(os.tmpdir(), 'lwk-e2e-'));
  const children = [];
  // Whatever ends this script (a time-out's signal, a closed output pipe), the children go too.
  process.on('exit', () => {
    for (const c of children) if (running(c)) c.child.kill('SIGKILL');
    rmSync(work, { recursive: true, force: true });
  });
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => process.exit(1));

  let server = null;
  let fakes = null;
  let context = null;
  const pageErrors = [];
  let failed = null;
  try {
    let where = {};
    if (fakesProgram) {
      const found = await startFakes(path.resolve(fakesProgram));
      fakes = found.fakes;
      where = found.where;
      children.push(fakes);
    }
    const port = await freePort();
    const base = `http://127.0.0.1:${port}`;
    server = startProgram(path.resolve(program), work, port, env(where));
    children.push(server);
    await waitForHealth(base, server);
    context = await chromium.launchPersistentContext(path.join(work, 'browser'), {
      executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS, viewport: { width: 1280, height: 800 }, ...browser,
    });
    const page = context.pages()[0] || await context.newPage();
    page.setDefaultTimeout(WAIT_MS);
    page.on('pageerror', (err) => pageErrors.push(err.message));
    await walk({ page, base, work, where });
    check(!pageErrors.length, `the page threw: ${pageErrors.join(' | ')}`);
  } catch (err) {
    failed = err;
  } finally {
    if (context) await context.close().catch(() => {});
    if (server) await stopChild(server, 'SIGINT');
    if (fakes) {
      fakes.child.stdin.end();
      await stopChild(fakes, 'SIGTERM');
    }
    await rm(work, { recursive: true, force: true }).catch(() => {});
  }

  const seconds = ((Date.now() - started) / 1000).toFixed(1);
  if (failed) {
    console.log(`FAILED: ${title} (${seconds}s): ${failed instanceof Failure ? failed.message : failed.stack || failed}`);
    if (pageErrors.length) console.log(`page errors: ${pageErrors.join(' | ')}`);
    const log = server ? server.output().trim() : '';
    if (log) console.log(`program output:\n${log.split('\n').slice(-30).join('\n')}`);
    console.log('0 passed, 1 failed');
    return 1;
  }
  console.log(`ok: ${title} (${seconds}s)`);
  console.log('1 passed, 0 failed');
  return 0;
}

// The category field is a plain list or a picker that is typed into; either way, by name.
export async function chooseCategory(scope, name) {
  const box = scope.getByRole('combobox', { name: 'Category' });
  if (await box.evaluate((el) => el.tagName === 'SELECT')) {
    await box.selectOption({ label: name });
  } else {
    await box.fill(name);
    await scope.getByRole('option').filter({ has: scope.page().getByText(name, { exact: true }) }).first().click();
  }
}
