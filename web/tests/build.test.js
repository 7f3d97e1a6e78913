import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { dist } from './support/harness.js';

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [relative(dist, path)];
  });
}

test('the build writes exactly the four files the program embeds', () => {
  assert.deepEqual(files(dist).sort(), [
    'assets/THIRD-PARTY-NOTICES-B3Gsaz8n.js',
    'assets/index-CpFyxOhX.js',
    'assets/index-D_3fp6_k.css',
    'index.html',
  ]);
});

test('the page, its script and the notices agree on the names', () => {
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  assert.match(html, /<script type="module" crossorigin src="\/assets\/index-CpFyxOhX\.js"><\/script>/);
  assert.match(html, /<link rel="stylesheet" crossorigin href="\/assets\/index-D_3fp6_k\.css">/);
  assert.match(html, /<html lang="ja">/);
  const script = readFileSync(join(dist, 'assets/index-CpFyxOhX.js'), 'utf8');
  assert.ok(script.includes('./THIRD-PARTY-NOTICES-B3Gsaz8n.js'));
  // no loader code of the bundler rides along with the dynamic import
  assert.ok(!/preload/i.test(script));
});

test('the notices module exports one text that names what the page bundles', async () => {
  const module = await import(join(dist, 'assets/THIRD-PARTY-NOTICES-B3Gsaz8n.js'));
  assert.deepEqual(Object.keys(module), ['default']);
  const text = module.default;
  assert.equal(typeof text, 'string');
  assert.ok(text.startsWith('Tallymere — Third-Party Licenses\n'));
  assert.ok(!text.includes('\r'));
  // the page has no runtime dependencies, so no component may be claimed
  assert.ok(!/^License: /m.test(text));
});
