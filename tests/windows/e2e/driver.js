#!/usr/bin/env node
// Drives the program's page as a user would, through the DevTools port of its web view:
//
//   node driver.js --cdp http://127.0.0.1:PORT --mail-log FILE --email E --password P
//                  [--shots DIR] [--prefix NAME-] [--timeout-ms N] STEP...
//
// Steps, run in the order given: signup (with the code the service stand-in prints as a MAIL
// line into FILE), signout, signin, connect, disconnect. Each waits for the state the page shows
// afterwards, never for a fixed time, and leaves a screenshot in DIR. A step that fails names
// itself and what the page showed, leaves a "-failed" screenshot and ends the run with exit 1.
// The driver only disconnects from the browser at the end: the web view and its program go on.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

// The page tests' playwright-core: beside this file when installed here, else in tests/ui.
function loadPlaywright() {
  const where = require.resolve('playwright-core', {
    paths: [__dirname, path.join(__dirname, '..', '..', 'ui')],
  });
  return require(where);
}

const STEPS = ['signup', 'signout', 'signin', 'connect', 'disconnect'];

function parseArgs(argv) {
  const options = { shots: '', prefix: '', timeoutMs: 60000, steps: [] };
  const names = {
    '--cdp': 'cdp', '--mail-log': 'mailLog', '--email': 'email', '--password': 'password',
    '--shots': 'shots', '--prefix': 'prefix', '--timeout-ms': 'timeoutMs',
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (names[arg]) {
      if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
      options[names[arg]] = argv[++i];
    } else if (STEPS.includes(arg)) {
      options.steps.push(arg);
    } else {
      throw new Error(`unknown argument ${arg}; steps are ${STEPS.join(', ')}`);
    }
  }
  options.timeoutMs = Number(options.timeoutMs);
  if (!options.cdp) throw new Error('--cdp is required');
  if (!Number.isFinite(options.timeoutMs) || options.timeoutMs <= 0) {
    throw new Error('--timeout-ms must be a positive number');
  }
  const needsAccount = options.steps.some((s) => s === 'signup' || s === 'signin');
  if (needsAccount && (!options.email || !options.password)) {
    throw new Error('signup and signin need --email and --password');
  }
  if (options.steps.includes('signup') && !options.mailLog) {
    throw new Error('signup needs --mail-log');
  }
  if (options.steps.length === 0) throw new Error('no step given');
  return options;
}

const escapeRegExp = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// The stand-in prints "HH:MM:SS MAIL to EMAIL: your verification code is NNNNNN". Only lines
// written after `from` count, so that an earlier code for the same address is never used.
async function waitForCode(file, email, from, timeoutMs) {
  const line = new RegExp(`MAIL to ${escapeRegExp(email)}: your verification code is (\\d{6})`, 'i');
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    let text = '';
    try {
      text = fs.readFileSync(file).subarray(from).toString('utf8');
    } catch (err) {
      if (err.code !== 'ENOENT') throw err;
    }
    const found = text.match(line);
    if (found) return found[1];
    if (Date.now() > deadline) throw new Error(`no verification code for ${email} in ${file}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

function fileSize(file) {
  try {
    return fs.statSync(file).size;
  } catch (err) {
    if (err.code === 'ENOENT') return 0;
    throw err;
  }
}

// The program's page among the browser's targets: the one that has the connect button.
async function findPage(browser, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    for (const context of browser.contexts()) {
      for (const page of context.pages()) {
        if (await page.$('#toggle').catch(() => null)) return page;
      }
    }
    if (Date.now() > deadline) throw new Error('no page with the connect button');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Waits until the page shows `done`, or shows an error (a text), whichever comes first.
async function until(page, what, check, arg, timeoutMs) {
  let handle;
  try {
    handle = await page.waitForFunction(check, arg, { timeout: timeoutMs });
  } catch (err) {
    if (err.name !== 'TimeoutError') throw err;
    const shown = await page.evaluate(() => ({
      phase: document.body.dataset.phase,
      notice: document.getElementById('notice').hidden ? '' : document.getElementById('notice').textContent,
      login: !document.getElementById('login').hidden,
    })).catch(() => ({}));
    throw new Error(`timed out waiting for ${what} (page: ${JSON.stringify(shown)})`);
  }
  const result = await handle.jsonValue();
  if (result !== true) throw new Error(`${what}: ${result}`);
}

// In-page checks: true when reached, a text when the page shows an error instead, else false.
const pageChecks = {
  // The given form of the sign-in screen is in view.
  form(id) {
    const form = document.getElementById(id);
    return !document.getElementById('login').hidden && !form.hidden;
  },
  home() {
    if (!document.getElementById('home').hidden) return true;
    const visibleError = Array.from(document.querySelectorAll('.loginError'))
      .find((p) => !p.hidden && !p.closest('form').hidden);
    return visibleError ? `the page says: ${visibleError.textContent}` : false;
  },
  codeForm() {
    if (!document.getElementById('codeForm').hidden) return true;
    const visibleError = Array.from(document.querySelectorAll('.loginError'))
      .find((p) => !p.hidden && !p.closest('form').hidden);
    return visibleError ? `the page says: ${visibleError.textContent}` : false;
  },
  // The phase; a connect that fell back to "off" after "connecting" fails with the notice.
  phase(want) {
    const seen = window.__veskDriverSeen || [];
    const phase = document.body.dataset.phase;
    if (phase === want) return true;
    if (want === 'on' && phase === 'off' && seen.includes('connecting')) {
      const notice = document.getElementById('notice');
      return `connecting ended in "off"${notice.hidden ? '' : `: ${notice.textContent}`}`;
    }
    return false;
  },
};

// Records every phase the page passes through from now on, so that a short "connecting" is
// not missed between two polls.
function watchPhases() {
  const seen = [];
  window.__veskDriverSeen = seen;
  if (window.__veskDriverObserver) window.__veskDriverObserver.disconnect();
  window.__veskDriverObserver = new MutationObserver(() => seen.push(document.body.dataset.phase));
  window.__veskDriverObserver.observe(document.body, { attributes: true, attributeFilter: ['data-phase'] });
}

async function signup(page, o) {
  await until(page, 'the sign-in screen', () => !document.getElementById('login').hidden, null, o.timeoutMs);
  if (await page.$eval('#signupForm', (f) => f.hidden)) {
    await page.click('#toSignup');
    await until(page, 'the sign-up form', pageChecks.form, 'signupForm', o.timeoutMs);
  }
  await page.fill('#sEmail', o.email);
  await page.fill('#sPassword', o.password);
  await page.fill('#sPassword2', o.password);
  const from = fileSize(o.mailLog);
  await page.click('#signupForm button[type=submit]');
  await until(page, 'the code form', pageChecks.codeForm, null, o.timeoutMs);
  const code = await waitForCode(o.mailLog, o.email, from, o.timeoutMs);
  await page.fill('#code', code);
  await page.click('#codeForm button[type=submit]');
  await until(page, 'the home screen', pageChecks.home, null, o.timeoutMs);
}

async function signout(page, o) {
  await until(page, 'the home screen', pageChecks.home, null, o.timeoutMs);
  await page.click('#settingsBtn');
  await until(page, 'the settings', () => document.getElementById('settings').open, null, o.timeoutMs);
  await page.click('#logout');
  await until(page, 'the sign-in form', pageChecks.form, 'loginForm', o.timeoutMs);
}

async function signin(page, o) {
  await until(page, 'the sign-in form', pageChecks.form, 'loginForm', o.timeoutMs);
  await page.fill('#email', o.email);
  await page.fill('#password', o.password);
  await page.click('#loginForm button[type=submit]');
  await until(page, 'the home screen', pageChecks.home, null, o.timeoutMs);
}

async function press(page, o, from, to) {
  await until(page, `the home screen, "${from}"`,
    (want) => !document.getElementById('home').hidden && document.body.dataset.phase === want,
    from, o.timeoutMs);
  await page.evaluate(watchPhases);
  await page.click('#toggle');
  await until(page, `"${to}"`, pageChecks.phase, to, o.timeoutMs);
}

const ACTIONS = {
  signup,
  signout,
  signin,
  connect: (page, o) => press(page, o, 'off', 'on'),
  disconnect: (page, o) => press(page, o, 'on', 'off'),
};

async function shot(page, o, name) {
  if (!o.shots) return;
  fs.mkdirSync(o.shots, { recursive: true });
  await page.screenshot({ path: path.join(o.shots, `${o.prefix}${name}.png`) });
}

async function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (err) {
    console.error(`driver: ${err.message}`);
    return 2;
  }
  const { chromium } = loadPlaywright();
  const browser = await chromium.connectOverCDP(options.cdp, { timeout: options.timeoutMs });
  let page = null;
  let step = 'finding the page';
  try {
    page = await findPage(browser, options.timeoutMs);
    for (const [i, name] of options.steps.entries()) {
      step = name;
      await ACTIONS[name](page, options);
      await shot(page, options, `${String(i + 1).padStart(2, '0')}-${name}`);
      console.log(`driver: ${name}: done`);
    }
    return 0;
  } catch (err) {
    console.error(`driver: ${step}: ${err.message}`);
    if (page) await shot(page, options, `${step}-failed`).catch(() => {});
    return 1;
  } finally {
    // Over CDP this only disconnects; the browser and its pages stay.
    await browser.close();
  }
}

main().then((code) => { process.exitCode = code; }, (err) => {
  console.error(`driver: ${err.stack || err}`);
  process.exitCode = 1;
});
