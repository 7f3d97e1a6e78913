// The strip at the bottom of the window announcing a downloaded update.
// Its texts carry no translation key: each is written in the page's language
// of the moment it is written, and a change of language leaves them be.
import { invoke, listen } from './bridge.js';
import { el } from './dom.js';
import { translate } from './i18n.js';

// The maker's change-log page, a build setting.
const CHANGELOG_URL = import.meta.env.VITE_CHANGELOG_URL || '';

let update_banner = null;

const part = (cls) => update_banner.querySelector(`.${cls}`);

function set_buttons_enabled(enabled) {
  part('update-now').disabled = !enabled;
  part('update-later').disabled = !enabled;
}

function write_fixed_texts() {
  part('update-now').textContent = translate('update_now');
  part('update-later').textContent = translate('update_later');
  part('update-banner-viewall').textContent = translate('update_view_all');
}

async function install() {
  const install_button = part('update-now');
  if (install_button.disabled) return;
  set_buttons_enabled(false);
  part('update-banner-msg').textContent = translate('update_installing');
  try {
    await invoke('apply_update');
    // the program ends for the installer, or restarts
  } catch (err) {
    const text = typeof err === 'string' ? err : String(err);
    part('update-banner-msg').textContent = `${translate('update_failed_apply')}: ${text}`;
    set_buttons_enabled(true);
  }
}

export function ensure_update_banner() {
  if (update_banner) return update_banner;
  const banner = el('div', 'update-banner');
  banner.hidden = true;
  banner.setAttribute('role', 'status');
  banner.setAttribute('aria-live', 'polite');

  const link = el('a', 'update-banner-viewall');
  link.href = CHANGELOG_URL;
  link.target = '_blank';
  link.rel = 'noopener';

  const now = el('button', 'btn btn--primary update-now');
  now.type = 'button';
  const later = el('button', 'btn btn--ghost update-later');
  later.type = 'button';
  const actions = el('div', 'update-banner-actions');
  actions.append(now, later);

  banner.append(el('span', 'update-banner-msg'), link, actions);
  (document.querySelector('.app') || document.body).append(banner);
  update_banner = banner;
  write_fixed_texts();

  now.addEventListener('click', install);
  later.addEventListener('click', () => {
    banner.hidden = true;
  });
  return banner;
}

// Only the version is read; the release notes are never shown.
function announce(info) {
  const banner = ensure_update_banner();
  const version = info && info.version != null ? String(info.version) : '';
  part('update-banner-msg').textContent = translate('update_available', { version });
  write_fixed_texts();
  banner.hidden = false;
}

export function init_update_banner() {
  ensure_update_banner();
  listen('update-ready', announce).catch(() => {
    // no announcements, nothing to report
  });
}
