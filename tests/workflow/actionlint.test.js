// The actionlint runner on small repositories made for each case: what it reports, what it lets
// through because the configuration lists it, and what it refuses to pass.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { lint } = require('./actionlint');

const job = (runsOn, run = 'echo hi') =>
  `on: push\npermissions:\n  contents: read\njobs:\n  a:\n    runs-on: ${runsOn}\n    steps:\n      - run: ${run}\n`;
const CONFIG = 'self-hosted-runner:\n  labels:\n    - windows-11-arm  # hosted, newer than the linter\n';

// config: .github/actionlint.yaml or null; workflows: file name -> text.
const cases = [
  { name: 'a listed label passes', config: CONFIG, workflows: { 'w.yml': job('windows-11-arm') },
    problems: [] },
  { name: 'the same label without the configuration is reported', config: null,
    workflows: { 'w.yml': job('windows-11-arm') }, problems: [/label "windows-11-arm" is unknown.*\[runner-label\]/] },
  { name: 'a label that is not listed is still reported', config: CONFIG,
    workflows: { 'w.yml': job('windows-11-arm64') }, problems: [/w\.yml:6:14: label "windows-11-arm64" is unknown/] },
  { name: 'a label given through the matrix is checked too', config: CONFIG,
    workflows: { 'w.yaml': job('${{ matrix.os }}').replace('  a:\n', '  a:\n    strategy:\n      matrix:\n        os: [windows-latest, windows-11-arm, windows-12-arm]\n') },
    problems: [/label "windows-12-arm" is unknown/] },
  { name: 'other problems are reported', config: CONFIG,
    workflows: { 'w.yml': job('windows-latest', 'echo "${{ matrix.nope }}"') },
    problems: [/property "nope" is not defined.*\[expression\]/] },
  { name: 'no workflow is a failure, not a pass', config: CONFIG, workflows: {},
    error: /no workflow in/ },
  { name: 'a configuration with other settings is refused', config: `${CONFIG}paths:\n  x: {}\n`,
    workflows: { 'w.yml': job('windows-latest') }, error: /only self-hosted-runner is read/ },
];

for (const c of cases) {
  test(c.name, async () => {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-actionlint-'));
    try {
      fs.mkdirSync(path.join(root, '.github', 'workflows'), { recursive: true });
      if (c.config !== null) fs.writeFileSync(path.join(root, '.github', 'actionlint.yaml'), c.config);
      for (const [name, text] of Object.entries(c.workflows)) {
        fs.writeFileSync(path.join(root, '.github', 'workflows', name), text);
      }
      if (c.error) {
        await assert.rejects(lint(root), c.error);
        return;
      }
      const { problems } = await lint(root);
      assert.equal(problems.length, c.problems.length, problems.join('\n'));
      c.problems.forEach((p, i) => assert.match(problems[i], p));
    } finally {
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
}
