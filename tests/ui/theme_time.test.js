// Theme resolution (including a live system switch) and the connection timer.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./harness');
const { state, NOW } = require('./fixtures');

let browser;

before(async () => {
  browser = await launch();
});

after(async () => {
  await browser.close();
});

// Where the palette is going: a theme switch fades the colours, so running fades are ended first.
const palette = (p) => p.page.evaluate(() => {
  for (const a of document.getAnimations()) if (a instanceof CSSTransition) a.finish();
  return {
    theme: document.documentElement.dataset.theme,
    bg: getComputedStyle(document.documentElement).getPropertyValue('--bg').trim(),
    logo: getComputedStyle(document.querySelector('#home .logo')).content,
  };
});

test('theme choice resolves to a palette under either system appearance', async () => {
  for (const system of ['dark', 'light']) {
    const p = await browser.open({ getState: state(), colorScheme: system });
    const cases = [
      ['dark', 'dark'],
      ['cream', 'cream'],
      ['system', system === 'dark' ? 'dark' : 'cream'],
      ['', 'cream'],
      ['blue', 'cream'],
    ];
    for (const [theme, want] of cases) {
      await p.push(state({ theme }));
      const got = await palette(p);
      assert.equal(got.theme, want, `theme "${theme}" with a ${system} system`);
      assert.equal(got.bg, want === 'dark' ? 'rgb(0, 0, 0)' : 'rgb(245, 239, 227)');
      assert.match(got.logo, want === 'dark' ? /logo-white\.png/ : /logo-color\.png/);
    }
    await p.close();
  }
});

test('"system" follows the system appearance live, without calling the core', async () => {
  const p = await browser.open({ getState: state({ theme: 'system' }), colorScheme: 'dark' });
  // The change event arrives with the page's next rendering update, so wait for it.
  const becomes = (theme) => p.page.waitForFunction(
    (t) => document.documentElement.dataset.theme === t, theme, { timeout: 5000 });
  assert.equal((await palette(p)).theme, 'dark');
  await p.page.emulateMedia({ colorScheme: 'light' });
  await becomes('cream');
  await p.page.emulateMedia({ colorScheme: 'dark' });
  await becomes('dark');

  // A fixed choice ignores the system.
  await p.push(state({ theme: 'cream' }));
  await p.page.emulateMedia({ colorScheme: 'dark' });
  await p.page.emulateMedia({ colorScheme: 'light' });
  await p.page.emulateMedia({ colorScheme: 'dark' });
  await p.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))));
  assert.equal((await palette(p)).theme, 'cream');
  assert.deepEqual(await p.actions(), []);
  await p.close();
});

test('before the first state the dark palette and the white logo apply', async () => {
  const p = await browser.open({ getState: 'pending', colorScheme: 'light' });
  const got = await palette(p);
  assert.deepEqual(got.theme, undefined);
  assert.equal(got.bg, 'rgb(0, 0, 0)');
  assert.match(got.logo, /logo-white\.png/);
  await p.close();
});

test('elapsed time', async () => {
  const H = 3600000;
  const cases = [
    ['100 hours', state({ phase: 'on', since: NOW - 100 * H }), '100:00:00'],
    ['mixed', state({ phase: 'on', since: NOW - (2 * H + 3 * 60000 + 4999) }), '02:03:04'],
    ['start in the future', state({ phase: 'on', since: NOW + 5000 }), '00:00:00'],
    ['on without a start time', state({ phase: 'on', since: 0 }), '--:--:--'],
    ['connecting', state({ phase: 'connecting', since: NOW - 5000 }), '--:--:--'],
    ['off', state({ phase: 'off', since: NOW - 5000 }), '--:--:--'],
  ];
  const p = await browser.open({ getState: state(), clock: NOW });
  for (const [name, s, want] of cases) {
    await p.push(s);
    assert.equal(await p.text('elapsed'), want, name);
  }
  await p.close();
});

test('the timer advances the elapsed time every second from the last state', async () => {
  const p = await browser.open({ getState: state(), clock: NOW });
  await p.push(state({ phase: 'on', since: NOW - 59000 }));
  assert.equal(await p.text('elapsed'), '00:00:59');
  await p.page.clock.runFor(1000);
  assert.equal(await p.text('elapsed'), '00:01:00');
  await p.page.clock.runFor(3600000);
  assert.equal(await p.text('elapsed'), '01:01:00');

  await p.push(state({ phase: 'off', since: 0 }));
  await p.page.clock.runFor(2000);
  assert.equal(await p.text('elapsed'), '--:--:--');
  await p.close();
});
