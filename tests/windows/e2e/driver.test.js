// The driver of the Windows end-to-end run, here against the stand-in of its web view (see
// standin.js): the same steps and selectors, the verification code read from the service
// stand-in's console as on the runner, and its failures named by step.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { after, before, describe, test } = require('node:test');
const { startService, startBrowser, hostPage } = require('./standin');

const PAGE = path.resolve(process.env.VESK_PAGE_DIR || path.join(__dirname, '../../../build/linux/page'));
const BRIDGE = process.env.VESK_BRIDGE_JS || path.join(PAGE, 'bridge.js');
const DEVSERVICE = process.env.VESK_DEVSERVICE ||
  path.join(__dirname, '../../../build/linux/tools/devservice/vesk-devservice');
const DRIVER = path.join(__dirname, 'driver.js');

function runDriver(args) {
  return new Promise((resolve) => {
    execFile(process.execPath, [DRIVER, ...args], { timeout: 120000 }, (err, stdout, stderr) => {
      resolve({ code: err ? (err.code ?? 1) : 0, stdout, stderr });
    });
  });
}

describe('the end-to-end driver', () => {
  let work;
  let service;

  before(async () => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-driver-'));
    service = await startService(DEVSERVICE, path.join(work, 'service.log'));
  });

  after(() => {
    service?.stop();
    fs.rmSync(work, { recursive: true, force: true });
  });

  // standin: options of the core behind the bridge; mailLog: 'service' (its console) or 'empty'.
  const cases = [
    {
      name: 'signs up with the printed code, signs out and in, connects and disconnects',
      steps: ['signup', 'signout', 'signin', 'connect', 'disconnect'],
      standin: {},
      mailLog: 'service',
      code: 0,
      shots: ['01-signup', '02-signout', '03-signin', '04-connect', '05-disconnect'],
      calls: ['ShowSignup', 'Signup', 'Verify', 'Logout', 'Login', 'Toggle', 'Toggle'],
      served: [/POST \/api\/v1\/auth\/signup -> 200/, /POST \/api\/v1\/auth\/verify -> 200/,
        /POST \/api\/v1\/auth\/login -> 200/, /POST \/api\/v1\/me\/ip -> 200/],
    },
    {
      name: 'a connect that falls back to "off" fails at once with the notice',
      steps: ['signup', 'connect'],
      standin: { refuseConnect: true },
      mailLog: 'service',
      code: 1,
      shots: ['01-signup', 'connect-failed'],
      stderr: /connect: "on": connecting ended in "off": the stand-in refused to connect/,
    },
    {
      name: 'a sign-up whose code was never printed fails naming the log it read',
      steps: ['signup'],
      standin: {},
      mailLog: 'empty',
      timeoutMs: 3000,
      code: 1,
      shots: ['signup-failed'],
      stderr: /signup: no verification code for .* in .*empty\.log/,
    },
  ];

  for (const [i, c] of cases.entries()) {
    test(c.name, async () => {
      const browser = await startBrowser();
      const host = await hostPage(browser.cdp, PAGE, BRIDGE, service, c.standin);
      try {
        const shots = path.join(work, `shots-${i}`);
        const mailLog = c.mailLog === 'empty' ? path.join(work, 'empty.log') : service.log;
        const run = await runDriver([
          '--cdp', browser.cdp, '--mail-log', mailLog, '--email', `user${i}.${Date.now()}@example.com`,
          '--password', 'a-long-e2e-password', '--shots', shots,
          '--timeout-ms', String(c.timeoutMs ?? 30000), ...c.steps,
        ]);
        assert.equal(run.code, c.code, `driver exited ${run.code}: ${run.stdout}${run.stderr}`);
        if (c.stderr) assert.match(run.stderr, c.stderr);
        assert.deepEqual(fs.readdirSync(shots).sort(), c.shots.map((s) => `${s}.png`).sort());
        if (c.calls) assert.deepEqual(host.core.calls.filter((m) => m !== 'GetState'), c.calls);
        const log = fs.readFileSync(service.log, 'utf8');
        for (const line of c.served ?? []) assert.match(log, line);
      } finally {
        await host.close();
        await browser.stop();
      }
    });
  }
});
