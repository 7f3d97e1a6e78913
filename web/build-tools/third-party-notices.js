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

// The notices of the native code, made by the native build
// (context/tools/native_notices.py); none when the page is built alone.
export function read_native_notices(file) {
  if (!file) return null;
  return JSON.parse(readFileSync(file, 'utf8'));
}

// Group headings and what is true of each group, in both languages the
// About pane speaks.
const GROUPS = {
  compiled: [
    'Compiled into the program',
    'プログラムに組み込まれているもの',
    'Code of these components is compiled into the program file itself (header-only libraries, inline code of headers, start-up objects).',
    'これらのコンポーネントのコードはプログラム本体に組み込まれています（ヘッダーだけのライブラリ、ヘッダーのインライン コード、起動用オブジェクト）。',
  ],
  linked: [
    'Linked from the system',
    'システムからリンクされるライブラリ',
    'The program links these libraries of the system directly; the Tallymere package does not contain them. Each package\'s copyright file follows in full.',
    'プログラムはシステムのこれらのライブラリを直接リンクしています。Tallymere のパッケージには含まれていません。各パッケージの著作権ファイルを全文で掲載します。',
  ],
  runtime: [
    'Loaded at run time',
    '実行時に読み込まれるもの',
    'The program loads these plugins, helper programs and data of the system while it runs; the Tallymere package does not contain them.',
    'プログラムは実行中にシステムのこれらのプラグイン、補助プログラム、データを読み込みます。Tallymere のパッケージには含まれていません。',
  ],
  system: [
    'Further libraries of the system',
    'その他のシステム ライブラリ',
    'The libraries above load these libraries of the system in turn. Each line names the package, its version and the licence of its library; the package\'s full notice is in the copyright file named at the end of the line. The OpenGL driver that the system picks for the display (such as Mesa) is the system\'s own and is not listed.',
    '上記のライブラリがさらに読み込むシステムのライブラリです。各行にパッケージ、バージョンとライブラリのライセンスを示します。告知の全文は行末のファイルにあります。システムが画面に合わせて選ぶ OpenGL ドライバー（Mesa など）はシステム側のもので、ここには含めていません。',
  ],
  page: [
    'Bundled into the page',
    'ページに同梱されているもの',
    'The page\'s script contains the code of these packages.',
    'ページのスクリプトにはこれらのパッケージのコードが含まれています。',
  ],
  licences: [
    'Licence texts',
    'ライセンス全文',
    'The full texts of the licences that the sections above name (Debian keeps them in /usr/share/common-licenses).',
    '上記の各節が示すライセンスの全文です（Debian では /usr/share/common-licenses にあります）。',
  ],
};

function group_heading(out, key) {
  const [en, ja, body_en, body_ja] = GROUPS[key];
  out.push(DOUBLE_RULE, en, ja, DOUBLE_RULE, '', body_en, '', body_ja, '');
}

function push_section(out, s, detail) {
  out.push(RULE, `License: ${s.name} (${s.spdx})`, 'Used by:');
  for (const c of s.components) {
    out.push(`  - ${c.name} ${c.version} (${c.repository})`);
    for (const more of detail(c)) out.push(`    ${more}`);
  }
  if (s.same_as) {
    out.push('', `The copyright file is the same as that of ${s.same_as} above.`,
      `著作権ファイルは上記 ${s.same_as} のものと同じです。`, '');
  } else {
    out.push('', s.text.replace(/\r\n/g, '\n').replace(/\n+$/, ''), '');
  }
}

export function notices_text(package_dirs, runtime_dependencies, root, native = null) {
  const page = page_sections(package_dirs);
  const title = 'Tallymere — Third-Party Licenses';
  const out = [title, '='.repeat(title.length), ''];
  const any = native || page.length > 0;
  if (any) {
    out.push(
      'Tallymere is built with and runs on the third-party software listed below. The Tallymere package contains only the program, with what is compiled into it and the page\'s own bundled code; everything else is software of the system, installed as packages that Tallymere depends on.',
      '',
      'Tallymere は以下の第三者ソフトウェアを使って作られ、動作します。Tallymere のパッケージに含まれるのはプログラム本体（組み込まれたものとページに同梱したコードを含む）だけで、それ以外はシステムのソフトウェアです。Tallymere が依存するパッケージとしてインストールされます。',
      '',
    );
  } else {
    out.push('No third-party component is built into this page.', '');
  }
  if (native) {
    if (native.compiled.length) {
      group_heading(out, 'compiled');
      for (const c of native.compiled) {
        out.push(RULE, `License: ${c.licence} (${c.spdx})`, 'Used by:',
          `  - ${c.name} ${c.version} (${c.repository})`, `    ${c.what}`, '');
        if (c.notice) out.push(c.notice, '');
        else out.push(`The notice of ${c.name} is the copyright file of ${c.see} below.`,
          `${c.name} の告知は下記 ${c.see} の著作権ファイルです。`, '');
      }
    }
    for (const key of ['linked', 'runtime']) {
      if (!native[key].length) continue;
      group_heading(out, key);
      for (const s of native[key]) {
        push_section(out, s, (c) => [
          ...(c.files.length ? [`linked: ${c.files.join(', ')}`] : []),
          ...(c.loaded.length ? [`loaded at run time: ${c.loaded.join(', ')}`] : []),
        ]);
      }
    }
    if (native.system.length) {
      group_heading(out, 'system');
      for (const c of native.system) out.push(`  - ${c.name} ${c.version}: ${c.spdx}; see ${c.copyright_file}`);
      out.push('');
    }
  }
  if (page.length) {
    group_heading(out, 'page');
    for (const s of page) push_section(out, s, () => []);
  }
  if (native && native.licences.length) {
    group_heading(out, 'licences');
    for (const l of native.licences) out.push(RULE, `License text: ${l.name}`, '', l.text, '');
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
      const native = read_native_notices(process.env.TALLYMERE_NATIVE_NOTICES);
      const text = notices_text(dirs, own.dependencies, root, native);
      this.emitFile({ type: 'asset', fileName: file, source: `export default ${JSON.stringify(text)};\n` });
    },
  };
}
