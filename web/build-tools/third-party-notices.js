// Vite plugin: makes the licence-notices module from the third-party code
// that actually ends up in the built page, once the bundle is known.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join, sep } from 'node:path';

const RULE = '-'.repeat(80);
const DOUBLE_RULE = '='.repeat(80);

const licence_names = {
  MIT: 'MIT License',
  ISC: 'ISC License',
  'Apache-2.0': 'Apache License 2.0',
  'BSD-2-Clause': 'BSD 2-Clause "Simplified" License',
  'BSD-3-Clause': 'BSD 3-Clause "New" or "Revised" License',
  '0BSD': 'BSD Zero Clause License',
};

// The folder of the package a bundled module comes from, or null for our own code.
function package_dir_of(id, root) {
  if (id.startsWith('\0vite/')) return join(root, 'node_modules', 'vite');
  const clean = id.split('?')[0];
  const marker = `${sep}node_modules${sep}`;
  const at = clean.lastIndexOf(marker);
  if (at < 0) return null;
  const rest = clean.slice(at + marker.length).split(sep);
  const name_parts = rest[0].startsWith('@') ? 2 : 1;
  return clean.slice(0, at + marker.length) + rest.slice(0, name_parts).join(sep);
}

function repository_of(pkg) {
  const repo = typeof pkg.repository === 'string' ? pkg.repository : pkg.repository?.url;
  return (repo || pkg.homepage || '').replace(/^git\+/, '').replace(/\.git$/, '');
}

function licence_text_of(dir) {
  const file = readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f));
  return file ? readFileSync(join(dir, file), 'utf8').replace(/\r\n/g, '\n').trim() : '';
}

// Sections of the page's own bundled packages, one per distinct licence text.
function page_sections(package_dirs) {
  const sections = new Map();
  for (const dir of [...package_dirs].sort()) {
    const pkg = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
    const text = licence_text_of(dir) || '(no licence text published)';
    const spdx = pkg.license || 'UNKNOWN';
    const key = `${spdx}\n${text}`;
    if (!sections.has(key)) sections.set(key, { name: licence_names[spdx] || spdx, spdx, text, components: [] });
    sections.get(key).components.push({ name: pkg.name, version: pkg.version, repository: repository_of(pkg) });
  }
  return [...sections.values()];
}

// The notices of the native libraries, made by the native build
// (context/tools/native_notices.py); none when the page is built alone.
export function read_native_sections(file) {
  if (!file) return [];
  return JSON.parse(readFileSync(file, 'utf8'));
}

export function notices_text(package_dirs, runtime_dependencies, root, native_sections = []) {
  const sections = [...native_sections, ...page_sections(package_dirs)].sort((a, b) => {
    const an = a.name.toLowerCase();
    const bn = b.name.toLowerCase();
    return an < bn ? -1 : an > bn ? 1 : 0;
  });
  const title = 'Tallymere — Third-Party Licenses';
  const out = [title, '='.repeat(title.length), ''];
  if (sections.length > 0) {
    out.push(
      'This product includes the third-party components listed below.',
      'Their licences and notices follow.',
      '',
    );
  } else {
    out.push('No third-party component is built into this page.', '');
  }
  for (const s of sections) {
    out.push(RULE, `License: ${s.name} (${s.spdx})`, 'Used by:');
    for (const c of s.components) out.push(`  - ${c.name} ${c.version} (${c.repository})`);
    out.push('', s.text.replace(/\r\n/g, '\n').replace(/\n+$/, ''), '');
  }
  out.push(DOUBLE_RULE, 'Dependencies of the page script', DOUBLE_RULE, '');
  out.push(
    'Only dependencies that are built into the page script are listed here;',
    'tools used only to build or test the page are left out.',
    '',
  );
  const deps = Object.entries(runtime_dependencies || {});
  if (deps.length === 0) out.push('(none)');
  for (const [name, range] of deps) {
    const pkg = JSON.parse(readFileSync(join(root, 'node_modules', name, 'package.json'), 'utf8'));
    out.push(RULE, `Name: ${name}`, `Version: ${range}`, `License: ${pkg.license}`,
      `Repository: ${repository_of(pkg)}`);
  }
  return out.join('\n') + '\n';
}

// Emitted as a file of its own beside the page's script, which imports it
// by its relative name when the About pane first needs it.
export default function third_party_notices({ root, file }) {
  return {
    name: 'tallymere-third-party-notices',
    generateBundle(_options, bundle) {
      const dirs = new Set();
      for (const item of Object.values(bundle)) {
        if (item.type !== 'chunk') continue;
        for (const id of item.moduleIds) {
          const dir = package_dir_of(id, root);
          if (dir && existsSync(join(dir, 'package.json'))) dirs.add(dir);
        }
      }
      const own = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8'));
      const native = read_native_sections(process.env.TALLYMERE_NATIVE_NOTICES);
      const text = notices_text(dirs, own.dependencies, root, native);
      this.emitFile({ type: 'asset', fileName: file, source: `export default ${JSON.stringify(text)};\n` });
    },
  };
}
