// The About pane: version line, the two legal documents and the licence
// notices, which live in a module of their own beside the page's script.
import { appVersion } from './bridge.js';
import { eula_text_en, eula_text_ja, privacy_text_en, privacy_text_ja } from './documents.js';
import { translate, ui_language } from './i18n.js';
import { escape_html, render_markdown } from './markdown.js';

// A plain dynamic import of a file beside this script: no loader code of the
// bundler gets built into the page for it.
const NOTICES_MODULE = './THIRD-PARTY-NOTICES-B3Gsaz8n.js';
const import_module = (specifier) => import(/* @vite-ignore */ specifier);

let app_version = '';
let license_notices = '';
let failed_imports = 0;

// A failed import leaves nothing behind, so the next call tries again. The
// engine remembers a module address that failed to load and fails every
// later import of it at once, so a retry asks under an address of its own
// (the shell serves files by path and ignores the query).
export async function load_license_notices() {
  if (license_notices) return license_notices;
  const specifier = failed_imports ? `${NOTICES_MODULE}?retry=${failed_imports}` : NOTICES_MODULE;
  let module;
  try {
    module = await import_module(specifier);
  } catch (err) {
    failed_imports += 1;
    throw err;
  }
  license_notices = typeof module.default === 'string' ? module.default : '';
  return license_notices;
}

function fill_rich_box(id, text) {
  const box = document.getElementById(id);
  if (!box) return;
  box.innerHTML = text ? render_markdown(text) : escape_html(translate('info_load_failed'));
}

// The notices run to many thousand lines. Laid out as one text, opening
// their box lays out all of it; as blocks of lines that the engine skips
// while they are out of view (content-visibility), it lays out what shows.
// The box's text stays the notices exactly: the blocks only split it.
const NOTICE_BLOCK_LINES = 100;
// a line of the box's text, and about how many characters fit on one in
// the window's width (long lines wrap)
const NOTICE_ROW_PX = 16;
const NOTICE_ROW_CHARS = 42;

export function notice_blocks(text) {
  const lines = text.split('\n');
  const blocks = [];
  for (let i = 0; i < lines.length; i += NOTICE_BLOCK_LINES) {
    const own = lines.slice(i, i + NOTICE_BLOCK_LINES);
    const last = i + NOTICE_BLOCK_LINES >= lines.length;
    const rows = own.reduce((n, line) => n + Math.max(1, Math.ceil(line.length / NOTICE_ROW_CHARS)), 0);
    blocks.push({ text: last ? own.join('\n') : `${own.join('\n')}\n`, rows });
  }
  return blocks.filter((b) => b.text !== '');
}

function fill_notices_box(box, text) {
  const blocks = notice_blocks(text);
  if (blocks.length <= 1) {
    box.textContent = text;
    return;
  }
  const parts = blocks.map(({ text: part, rows }) => {
    const span = document.createElement('span');
    span.style.display = 'block';
    span.style.contentVisibility = 'auto';
    // the height it is taken to have while it is out of view. Not "auto":
    // the engine keeps a laid-out block's real height with a resize observer
    // of its own, whose notices, as the box opens, loop past its limit.
    span.style.containIntrinsicSize = `${rows * NOTICE_ROW_PX}px`;
    span.textContent = part;
    return span;
  });
  box.replaceChildren(...parts);
}

// Only the boxes' content is replaced, so an open box stays open.
export function fill_documents() {
  const english = ui_language() === 'en';
  fill_rich_box('info-eula-text', english ? eula_text_en : eula_text_ja);
  fill_rich_box('info-privacy-text', english ? privacy_text_en : privacy_text_ja);
  load_license_notices().then(
    (text) => {
      const box = document.getElementById('info-licenses-text');
      if (!box) return;
      if (text) fill_notices_box(box, text);
      else box.textContent = translate('info_load_failed');
    },
    () => {
      // the box keeps what it had; the next fill tries again
    },
  );
}

export function render_version() {
  const line = document.getElementById('info-version');
  if (!line) return;
  line.textContent = app_version ? `${translate('info_version_label')} ${app_version}` : '';
}

// Once at page start-up, after the first translation.
export function init_about() {
  appVersion().then(
    (version) => {
      if (app_version) return;
      app_version = version == null ? '' : String(version);
      render_version();
    },
    () => {
      // no version line for this page's life
    },
  );
  fill_documents();
}
