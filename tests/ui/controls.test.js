// User actions in, bound-operation calls out; and the start-up sequence of the script.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./harness');
const { state, me, offer } = require('./fixtures');

let browser;

before(async () => {
  browser = await launch();
});

after(async () => {
  await browser.close();
});

// Each case: the state to show, what the user does, and the calls that must follow, exactly.
const CASES = [
  ['sign in: e-mail trimmed, password as typed', state({ loggedIn: false }), async (p) => {
    await p.fill('#email', '  Sara@Example.com \t');
    await p.fill('#password', ' pass word ');
    await p.click('#loginForm .loginBtn');
  }, [['Login', 'Sara@Example.com', ' pass word ']]],
  ['sign in with Enter in the password field', state({ loggedIn: false }), async (p) => {
    await p.fill('#email', 'a@b.co');
    await p.fill('#password', 'x');
    await p.press('#password', 'Enter');
  }, [['Login', 'a@b.co', 'x']]],
  // The core judges addresses: the web view must not block a form with its own tooltip.
  ['sign in with an address the web view would refuse', state({ loggedIn: false }), async (p) => {
    await p.fill('#email', 'ali');
    await p.fill('#password', 'x');
    await p.click('#loginForm .loginBtn');
  }, [['Login', 'ali', 'x']]],
  ['sign up with Persian letters in the address', state({ loggedIn: false, signup: true }), async (p) => {
    await p.fill('#sEmail', 'علی@example.com');
    await p.fill('#sPassword', 'secret12');
    await p.fill('#sPassword2', 'secret12');
    await p.click('#signupForm .loginBtn');
  }, [['Signup', 'علی@example.com', 'secret12', 'secret12']]],
  ['sign up: e-mail trimmed, both passwords as typed', state({ loggedIn: false, signup: true }), async (p) => {
    await p.fill('#sEmail', ' new@b.co ');
    await p.fill('#sPassword', 'secret 1 ');
    await p.fill('#sPassword2', 'secret 2');
    await p.click('#signupForm .loginBtn');
  }, [['Signup', 'new@b.co', 'secret 1 ', 'secret 2']]],
  ['verify: code as typed', state({ loggedIn: false, pendingEmail: 'a@b.co' }), async (p) => {
    await p.fill('#code', ' 123 456');
    await p.click('#codeForm .loginBtn');
  }, [['Verify', ' 123 456']]],
  ['to sign-up', state({ loggedIn: false }), async (p) => {
    await p.click('#toSignup');
  }, [['ShowSignup', true]]],
  ['back to sign-in', state({ loggedIn: false, signup: true }), async (p) => {
    await p.click('#toLogin');
  }, [['ShowSignup', false]]],
  ['resend and other e-mail', state({ loggedIn: false, pendingEmail: 'a@b.co' }), async (p) => {
    await p.click('#resend');
    await p.click('#otherEmail');
  }, [['ResendCode'], ['CancelVerify']]],
  ['forgotten password opens the site', state({ loggedIn: false }), async (p) => {
    await p.click('[data-site]');
  }, [['OpenSite', '/forgot/']]],
  ['toggle is not debounced', state({ me: me() }), async (p) => {
    await p.click('#toggle');
    await p.click('#toggle');
  }, [['Toggle'], ['Toggle']]],
  ['update now and later', state({ update: offer() }), async (p) => {
    await p.click('#updateGet');
    await p.click('#updateLater');
  }, [['OpenUpdate'], ['SnoozeUpdate']]],
  ['settings: themes in order, update, sign out', state({ update: offer(), snoozed: true }), async (p) => {
    await p.click('#settingsBtn');
    for (const t of ['system', 'dark', 'cream']) await p.click(`#themeSeg [data-theme="${t}"]`);
    await p.click('#sUpdate');
    await p.click('#logout');
  }, [['SetTheme', 'system'], ['SetTheme', 'dark'], ['SetTheme', 'cream'], ['OpenUpdate'], ['Logout']]],
  ['opening and closing settings calls nothing', state(), async (p) => {
    await p.click('#settingsBtn');
    await p.click('#sClose');
  }, []],
];

test('each control makes exactly its call with exactly its arguments', async () => {
  for (const [name, s, act, want] of CASES) {
    const p = await browser.open({ getState: s });
    await act(p.page);
    // Calls resolve in the stub at once; let the page's promise callbacks run.
    await p.page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    assert.deepEqual(await p.actions(), want, name);
    assert.deepEqual(p.errors, [], name);
    await p.close();
  }
});

test('switching forms carries the e-mail over; other e-mail empties the code', async () => {
  const p = await browser.open({ getState: state({ loggedIn: false }) });
  await p.page.fill('#email', '  sara@example.com ');
  await p.page.click('#toSignup');
  assert.equal(await p.page.inputValue('#sEmail'), 'sara@example.com');
  // The view itself does not switch; the core's next state does.
  assert.deepEqual((await p.view()).forms, ['loginForm']);

  await p.push(state({ loggedIn: false, pendingEmail: 'sara@example.com' }));
  await p.page.fill('#code', '123456');
  await p.page.click('#otherEmail');
  assert.equal(await p.page.inputValue('#code'), '');
  await p.close();
});

test('settings dialog: modal, closes with Escape, and sign-out closes it and forgets the password', async () => {
  const p = await browser.open({ getState: state({ loggedIn: false }) });
  await p.page.fill('#password', 'secret');
  await p.push(state({ me: me() }));
  const open = () => p.page.$eval('#settings', (d) => d.open && d.matches(':modal'));

  await p.page.click('#settingsBtn');
  assert.equal(await open(), true);
  await p.page.keyboard.press('Escape');
  assert.equal(await open(), false);

  await p.page.click('#settingsBtn');
  await p.page.click('#logout');
  assert.equal(await open(), false);
  assert.equal(await p.page.inputValue('#password'), '');
  assert.deepEqual(await p.actions(), [['Logout']]);
  await p.close();
});

test('busy sign-in buttons cannot be pressed', async () => {
  const p = await browser.open({ getState: state({ loggedIn: false, busy: true }) });
  await p.page.fill('#email', 'a@b.co');
  await p.page.press('#password', 'Enter');
  await p.page.click('#loginForm .loginBtn', { force: true });
  assert.deepEqual(await p.actions(), []);
  await p.close();
});

test('choosing a theme changes nothing until the next state arrives', async () => {
  const p = await browser.open({ getState: state({ theme: 'dark' }) });
  await p.page.click('#settingsBtn');
  await p.page.click('#themeSeg [data-theme="cream"]');
  const view = await p.view();
  assert.deepEqual([view.theme, view.themeSel], ['dark', ['dark']]);
  await p.push(state({ theme: 'cream' }));
  const after = await p.view();
  assert.deepEqual([after.theme, after.themeSel], ['cream', ['cream']]);
  await p.close();
});

test('the context menu is suppressed except on input fields', async () => {
  const p = await browser.open({ getState: state({ loggedIn: false }) });
  const prevented = await p.page.evaluate(() => ['loginTitle', 'email', 'password', 'toSignup'].map((id) => {
    const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.getElementById(id).dispatchEvent(e);
    return e.defaultPrevented;
  }));
  assert.deepEqual(prevented, [true, false, false, true]);
  await p.close();
});

test('start: one GetState, rendered, e-mail focused', async () => {
  const p = await browser.open({ getState: state({ loggedIn: false }) });
  assert.deepEqual(await p.calls(), [['GetState']]);
  assert.deepEqual((await p.view()).screens, { login: true, home: false });
  assert.equal(await p.page.evaluate(() => document.activeElement.id), 'email');
  await p.close();
});

test('start: a late GetState answer is still rendered after an earlier event', async () => {
  const p = await browser.open({ getState: 'pending' });
  await p.push(state({ loggedIn: false }));
  assert.deepEqual((await p.view()).screens, { login: true, home: false });
  await p.answerGetState(state({ loggedIn: true, phase: 'on' }));
  const view = await p.view();
  assert.deepEqual([view.screens, view.phase], [{ login: false, home: true }, 'on']);
  await p.close();
});

test('start: before any state, and after a failed GetState, the page shows nothing but black', async () => {
  const p = await browser.open({ getState: 'reject' });
  const blank = await p.page.evaluate(() => ({
    theme: document.documentElement.dataset.theme ?? null,
    phase: document.body.dataset.phase ?? null,
    screens: [...document.querySelectorAll('.screen')].map((s) => getComputedStyle(s).display),
    background: getComputedStyle(document.body).backgroundColor,
  }));
  assert.deepEqual(blank, { theme: null, phase: null, screens: ['none', 'none'], background: 'rgb(0, 0, 0)' });
  assert.deepEqual(p.errors, []);
  await p.push(state());
  assert.deepEqual((await p.view()).screens, { login: false, home: true });
  await p.close();
});
