// The documents' Markdown subset. Pure string work: run here in node's V8,
// the engine family of the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { escape_html, render_markdown } from '../src/markdown.js';
import { eula_text_en, eula_text_ja, privacy_text_en, privacy_text_ja } from './support/documents.js';

const p = (html) => `<p class="md-p">${html}</p>`;
const ul = (...items) => `<ul class="md-ul">${items.map((i) => `<li>${i}</li>`).join('')}</ul>`;
const h = (n, html) => `<div class="md-h md-h${n}">${html}</div>`;
const HR = '<hr class="md-hr">';

const cases = [
  ['three hyphens are a rule', '---', [HR]],
  ['more hyphens, blanks around', '  ------ ', [HR]],
  ['two hyphens are text', '--', [p('--')]],
  ['spaced hyphens are an item of the last two', '- - -', [ul('- -')]],
  ['three asterisks are text', '***', [p('***')]],
  ['four number signs are text', '#### Four', [p('#### Four')]],
  ['a number sign before a letter is text', '#Title', [p('#Title')]],
  ['three number signs and a blank', '### Three', [h(3, 'Three')]],
  ['a number sign and an ideographic space', '#\u3000見出し', [h(1, '見出し')]],
  ['a marker with nothing after it is text', '#\n-', [p('# -')]],
  ['a list right after a paragraph line, and back', 'intro\n- one\n* two\noutro',
    [p('intro'), ul('one', 'two'), p('outro')]],
  ['lines join with one blank; a blank line ends', 'a\n  b  \n\nc', [p('a b'), p('c')]],
  ['markup characters are shown, never made', '<img src=x onerror="alert(1)"> & <b>',
    [p('&lt;img src=x onerror="alert(1)"&gt; &amp; &lt;b&gt;')]],
  ['escaped before the heading is made', '## a <script> & b', [h(2, 'a &lt;script&gt; &amp; b')]],
  ['backticks make code', 'run `npm ci` then `x`', [p('run <code>npm ci</code> then <code>x</code>')]],
  ['empty backticks stay', 'a `` b', [p('a `` b')]],
  ['double asterisks make strong', '**bold** and - **a*b**', [p('<strong>bold</strong> and - **a*b**')]],
  ['strong inside code', '`**x**`', [p('<code><strong>x</strong></code>')]],
  ['inline markup in items and headings', '- **a**\n# `b`', [ul('<strong>a</strong>'), h(1, '<code>b</code>')]],
  ['a CR inside a heading or item keeps it text', '# a\rb\n- c\u2028d', [p('# a\rb - c\u2028d')]],
  ['a lone CR is no line break', 'a\rb', [p('a\rb')]],
  ['"$" in the text is no replacement pattern', '`$&` **$1**', [p('<code>$&amp;</code> <strong>$1</strong>')]],
];

test('render_markdown: one rule per line, in order', () => {
  for (const [what, input, blocks] of cases) {
    assert.equal(render_markdown(input), blocks.join('\n'), what);
  }
});

test('CR LF renders exactly as LF', () => {
  for (const [what, input] of cases) {
    assert.equal(render_markdown(input.replace(/\n/g, '\r\n')), render_markdown(input), what);
  }
  assert.equal(render_markdown(eula_text_ja.replace(/\n/g, '\r\n')), render_markdown(eula_text_ja));
});

test('escape_html escapes &, < and > only', () => {
  assert.equal(escape_html(`&lt; <a href='x'>"q"</a> >`), `&amp;lt; &lt;a href='x'&gt;"q"&lt;/a&gt; &gt;`);
});

// The shape of each document: heading, opening paragraph, numbered parts,
// a rule, then the provider's line and the date's line, each a line of its
// own; both languages the same blocks in the same order.
const shape = (html) => html.split('\n').map((block) => block.match(/^<(\w+) class="([^"]+)"/).slice(1).join('.'));

test('the documents have their parts, the same in both languages, and only the renderer\'s elements', () => {
  for (const [name, ja, en, parts, date] of [
    ['licence terms', eula_text_ja, eula_text_en, 10, '2026-07-03'],
    ['privacy policy', privacy_text_ja, privacy_text_en, 9, '2026-07-07'],
  ]) {
    const [html_ja, html_en] = [render_markdown(ja), render_markdown(en)];
    assert.deepEqual(shape(html_ja), shape(html_en), name);
    const blocks = shape(html_en);
    assert.equal(blocks[0], 'div.md-h md-h1', name);
    assert.equal(blocks.filter((b) => b === 'div.md-h md-h2').length, parts, name);
    assert.deepEqual(blocks.slice(-3), ['hr.md-hr', 'p.md-p', 'p.md-p'], name);
    for (const html of [html_ja, html_en]) {
      const [provider, updated] = html.split('\n').slice(-2);
      assert.match(provider, /^<p class="md-p">[^<]*Oxlowe<\/p>$/, name);
      assert.match(updated, new RegExp(`^<p class="md-p">[^<]*${date}</p>$`), name);
      assert.match(html.split('\n')[0], /Tallymere/, name);
      const tags = new Set([...html.matchAll(/<\/?(\w+)/g)].map((m) => m[1]));
      assert.deepEqual([...tags].filter((t) => !['p', 'div', 'ul', 'li', 'hr', 'strong', 'code'].includes(t)), [], name);
      assert.ok(tags.has('strong'), `${name}: key phrases in strong type`);
    }
  }
  // article 2 and 4 of the terms hold two paragraphs
  for (const text of [eula_text_ja, eula_text_en]) {
    const body = render_markdown(text).split('<hr')[0];
    const articles = body.split('<div class="md-h md-h2">').slice(1);
    assert.deepEqual(articles.map((a) => (a.match(/<p /g) || []).length), [1, 2, 1, 2, 1, 1, 1, 1, 1, 1]);
  }
});

test('the installer\'s licence file holds the terms as the page shows them, English then Japanese', () => {
  const file = readFileSync(new URL('../../docs/legal/eula.txt', import.meta.url), 'utf8');
  assert.equal(file, `${eula_text_en}\n${eula_text_ja}`);
});
