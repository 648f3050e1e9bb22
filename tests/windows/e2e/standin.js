// What stands in here for the Windows program under the driver: Debian's Chromium with a DevTools
// port, showing the page as the build makes it, with the shell's bridge script (bridge.js) over an
// imitation of WebView2's message channel (chrome.webview), and behind it a small core that
// signs up, signs in and "connects" against the real service stand-in (vesk-devservice). Only the
// DNS change is left out: connecting registers the address and shows the servers.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { chromium } = require(require.resolve('playwright-core', {
  paths: [__dirname, path.join(__dirname, '..', '..', 'ui')],
}));

const CHROMIUM = process.env.VESK_CHROMIUM || '/usr/bin/chromium';

// Resolves with the first match of `pattern` in what `read()` returns, polling until `ms` pass.
async function poll(read, pattern, ms, what) {
  const deadline = Date.now() + ms;
  for (;;) {
    const found = read().match(pattern);
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The service stand-in on a free port, its console written to `log` as on the Windows runner.
async function startService(exe, log) {
  const out = fs.openSync(log, 'w');
  const child = spawn(exe, ['--http', '127.0.0.1:0', '--dns', ''], { stdio: ['ignore', out, 'inherit'] });
  fs.closeSync(out);
  const found = await poll(() => fs.readFileSync(log, 'utf8'),
    /START account service on (http:\/\/127\.0\.0\.1:\d+)/, 20000, 'the service stand-in');
  return { base: found[1], log, stop: () => child.kill('SIGTERM') };
}

// Chromium with a DevTools port picked by itself and a profile of its own.
async function startBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-cdp-'));
  const child = spawn(CHROMIUM, [
    '--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-sync',
    '--disable-background-networking', '--disable-component-update', '--window-size=440,700',
    '--remote-debugging-address=127.0.0.1', '--remote-debugging-port=0',
    `--user-data-dir=${profile}`, 'about:blank',
  ], { stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const found = await poll(() => err, /DevTools listening on ws:\/\/127\.0\.0\.1:(\d+)\//, 20000,
    'the browser\'s DevTools port');
  return {
    cdp: `http://127.0.0.1:${found[1]}`,
    async stop() {
      // Its own process group (detached), so that its helper processes end with it before the
      // profile is removed.
      const exited = new Promise((resolve) => child.once('exit', resolve));
      process.kill(-child.pid, 'SIGTERM');
      await exited;
      fs.rmSync(profile, { recursive: true, force: true, maxRetries: 5 });
    },
  };
}

function servePage(dir) {
  const types = { '.html': 'text/html; charset=utf-8', '.css': 'text/css', '.js': 'text/javascript',
    '.png': 'image/png', '.woff2': 'font/woff2' };
  const server = http.createServer((req, res) => {
    const rel = new URL(req.url, 'http://127.0.0.1').pathname;
    const file = path.join(dir, path.normalize(rel === '/' ? '/index.html' : rel));
    if (!file.startsWith(dir + path.sep)) return res.writeHead(403).end();
    fs.readFile(file, (e, body) => {
      if (e) return res.writeHead(404).end();
      res.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' });
      res.end(body);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// WebView2's channel as the bridge uses it: postMessage(text) out; 'message' events in, whose
// data is the parsed JSON, as PostWebMessageAsJson delivers it. Everything travels through the
// host's bindings, called from the page: a call's answer is what its binding returns, and events
// come from a binding the page keeps asking for the next one. (A host that evaluated script in
// the page to deliver them could hit the page between two documents.)
function webviewChannel() {
  const listeners = [];
  const deliver = (data) => { for (const callback of listeners) callback({ data }); };
  let listening = false;
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage(text) {
      if (!listening) {
        listening = true;
        (async () => { for (;;) deliver(await window.__veskHostNext()); })();
      }
      window.__veskHostPost(text).then(deliver);
    },
    addEventListener: (type, callback) => { if (type === 'message') listeners.push(callback); },
  };
}

// The core's part, as far as the driver's steps reach: the State the page renders, kept from
// the service's answers. options.refuseConnect: connecting falls back to "off" with a notice.
class Core {
  constructor(service, options, emit) {
    this.service = service;
    this.options = options;
    this.emit = emit;
    this.token = '';
    this.calls = [];
    this.state = { loggedIn: false, signup: false, pendingEmail: '', fromSignup: false, busy: false,
      loginError: '', loginInfo: '', me: null, phase: 'off', notice: '', dns: [], adapters: [],
      theme: 'dark', version: 'stand-in', since: 0, latencyMs: 0 };
  }

  async request(method, route, body) {
    const res = await fetch(`${this.service.base}${route}`, {
      method,
      headers: { 'content-type': 'application/json',
        ...(this.token ? { authorization: `Bearer ${this.token}` } : {}) },
      body: body ? JSON.stringify(body) : undefined,
    });
    const json = await res.json().catch(() => ({}));
    return { ok: res.ok, json };
  }

  set(changes) {
    Object.assign(this.state, changes);
    this.emit(this.state);
  }

  async signedIn(token) {
    this.token = token;
    const { json } = await this.request('GET', '/api/v1/me');
    const sub = json.subscription || {};
    this.set({ loggedIn: true, pendingEmail: '', signup: false, busy: false, loginError: '',
      me: { email: json.email, planName: sub.plan_name, active: sub.active, exhausted: sub.exhausted,
        usedBytes: sub.used_bytes, quotaBytes: sub.quota_bytes, expiresAt: Date.parse(sub.expires_at) },
      dns: json.dns || [] });
  }

  // One bound operation; returns its result. Outcomes reach the page as "state" events.
  async call(method, args) {
    this.calls.push(method);
    const s = this.state;
    const refused = (json) => {
      this.set({ busy: false, loginError: json.error || 'refused' });
      return null;
    };
    switch (method) {
      case 'GetState': return s;
      case 'ShowSignup': this.set({ signup: args[0], loginError: '' }); return null;
      case 'CancelVerify': this.set({ pendingEmail: '' }); return null;
      case 'Signup': {
        this.set({ busy: true, loginError: '' });
        const r = await this.request('POST', '/api/v1/auth/signup', { email: args[0], password: args[1] });
        if (!r.ok) return refused(r.json);
        this.set({ busy: false, pendingEmail: args[0], fromSignup: true });
        return null;
      }
      case 'Verify': {
        this.set({ busy: true, loginError: '' });
        const r = await this.request('POST', '/api/v1/auth/verify', { email: s.pendingEmail, code: args[0] });
        if (!r.ok) return refused(r.json);
        await this.signedIn(r.json.token);
        return null;
      }
      case 'Login': {
        this.set({ busy: true, loginError: '' });
        const r = await this.request('POST', '/api/v1/auth/login', { email: args[0], password: args[1] });
        if (!r.ok) return refused(r.json);
        await this.signedIn(r.json.token);
        return null;
      }
      case 'Logout':
        await this.request('POST', '/api/v1/auth/logout');
        this.token = '';
        this.set({ loggedIn: false, me: null, phase: 'off', signup: false });
        return null;
      case 'Toggle': {
        if (s.phase !== 'off') {
          this.set({ phase: 'off', since: 0, adapters: [] });
          return null;
        }
        this.set({ phase: 'connecting', notice: '' });
        const r = this.options.refuseConnect ? { ok: false } : await this.request('POST', '/api/v1/me/ip');
        if (!r.ok) this.set({ phase: 'off', notice: 'the stand-in refused to connect' });
        else this.set({ phase: 'on', since: Date.now(), adapters: ['Stand-in'] });
        return null;
      }
      default: throw new Error(`no such operation: ${method}`);
    }
  }
}

// Shows the page in the browser's own first tab, wired to a new Core, over a DevTools client of
// its own (the driver connects separately, as it does to the program's web view).
async function hostPage(cdp, pageDir, bridgeFile, service, options = {}) {
  const server = await servePage(pageDir);
  const browser = await chromium.connectOverCDP(cdp);
  const context = browser.contexts()[0];
  const page = context.pages()[0] || await context.newPage();
  const events = [];
  const waiting = [];
  const core = new Core(service, options, (state) => {
    const message = { event: 'state', data: JSON.parse(JSON.stringify(state)) };
    if (waiting.length) waiting.shift()(message);
    else events.push(message);
  });
  await context.exposeBinding('__veskHostNext',
    () => (events.length ? events.shift() : new Promise((resolve) => waiting.push(resolve))));
  await context.exposeBinding('__veskHostPost', async (source, text) => {
    const { id, method, args } = JSON.parse(text);
    try {
      return { id, result: await core.call(method, args) };
    } catch (err) {
      return { id, error: String(err.message || err) };
    }
  });
  await context.addInitScript(webviewChannel);
  await context.addInitScript({ content: fs.readFileSync(bridgeFile, 'utf8') });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  return {
    core,
    async close() {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

module.exports = { startService, startBrowser, hostPage };
