// The About pane's licence notices, loaded from their own module on first need.
// The module is made by the build and sits beside the page's script.
import { translate } from './i18n.js';

// A plain dynamic import of a file beside this script: no loader code of the
// bundler gets built into the page for it.
const NOTICES_MODULE = './THIRD-PARTY-NOTICES-B3Gsaz8n.js';
const import_module = (specifier) => import(/* @vite-ignore */ specifier);

let license_notices = '';

export async function load_license_notices() {
  if (license_notices) return license_notices;
  const module = await import_module(NOTICES_MODULE);
  license_notices = module.default;
  return license_notices;
}

export function fill_license_notices() {
  const box = document.getElementById('info-licenses-text');
  if (!box) return;
  load_license_notices().then(
    (text) => {
      box.textContent = text || translate('info_load_failed');
    },
    () => {
      // the box keeps what it had; the next fill tries again
    },
  );
}

// The pane's start, once at page start-up after the first translation.
export function init_about() {
  fill_documents();
}

// Fills the document boxes in the page's language of the moment.
export function fill_documents() {
  fill_license_notices();
}

// Writes the version line.
export function render_version() {}
