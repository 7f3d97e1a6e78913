// The settings dialog: opening it from the panel, saving, cancelling, and the
// error line below its tabs.
import { invoke } from './bridge.js';
import { apply_translations, language_from_reply, set_ui_language, translate } from './i18n.js';
import { init_about } from './about.js';
import { apply_config, rerender_panel } from './panel.js';
import { bind_settings_tabs, select_settings_tab } from './settings-tabs.js';
import { fill_settings_form, read_settings_form } from './settings-form.js';
import { set_settings_config, settings_config } from './settings-config.js';
import { preview_language, restore_language } from './page-language.js';
import { measure_settings_height } from './sizing.js';

let saving = false;

// How the back end refuses a save whose start at logon it could not change;
// the reason follows. The rest of that save was stored and applied.
const autostart_refusal = 'ログオン時の自動起動を変更できませんでした: ';

const $ = (id) => document.getElementById(id);

export function settings_open() {
  const view = $('settings-view');
  return !!view && !view.hidden;
}

export function show_settings_error(text) {
  const line = $('settings-error');
  if (!line) return;
  line.textContent = text;
  line.hidden = false;
}

export function clear_settings_error() {
  const line = $('settings-error');
  if (!line) return;
  line.textContent = '';
  line.hidden = true;
}

function show_view(settings) {
  const panel = $('panel-view');
  const view = $('settings-view');
  if (panel) panel.hidden = settings;
  if (view) view.hidden = !settings;
}

export function close_settings() {
  show_view(false);
}

// Always opens on the general tab; a failed load keeps what the controls held.
export async function open_settings() {
  try {
    const cfg = await invoke('get_config');
    set_settings_config(cfg);
    fill_settings_form(cfg);
  } catch {
    // the controls and the loaded settings stay as they were
  }
  clear_settings_error();
  select_settings_tab('general');
  measure_settings_height();
  show_view(true);
}

export async function save_settings() {
  if (saving) return;
  if (!settings_config()) {
    show_settings_error(translate('err_save_failed'));
    return;
  }
  const cfg = read_settings_form();
  if (!cfg.claude_enabled && !cfg.codex_enabled) {
    select_settings_tab('general');
    show_settings_error(translate('err_no_target'));
    return;
  }
  saving = true;
  let saved;
  try {
    saved = await invoke('set_config', { cfg });
  } catch (err) {
    if (typeof err === 'string' && err.startsWith(autostart_refusal)) {
      await show_what_is_in_effect(err.slice(autostart_refusal.length));
    } else {
      show_settings_error(translate('err_save_failed'));
    }
    return;
  } finally {
    saving = false;
  }
  fill_settings_form(saved);
  set_settings_config(saved);
  apply_config(saved);
  clear_settings_error();
  close_settings();
  invoke('effective_language').then(
    (lang) => {
      set_ui_language(language_from_reply(lang));
      apply_translations();
      rerender_panel();
    },
    () => {
      // the page keeps its language
    },
  );
}

// The dialog stays open on the settings as stored, start at logon as it is,
// and says why start at logon did not change.
async function show_what_is_in_effect(reason) {
  try {
    const stored = await invoke('get_config');
    fill_settings_form(stored);
    set_settings_config(stored);
    apply_config(stored);
  } catch {
    // the controls stay as the user left them
  }
  show_settings_error(`${translate('err_autostart_failed')}: ${reason}`);
}

function cancel_settings() {
  clear_settings_error();
  restore_language();
  close_settings();
}

export function init_settings() {
  bind_settings_tabs();
  init_about();
  $('settings')?.addEventListener('click', () => open_settings());
  $('settings-save')?.addEventListener('click', () => save_settings());
  $('settings-cancel')?.addEventListener('click', cancel_settings);
  $('settings-view')?.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !settings_open()) return;
    e.preventDefault();
    cancel_settings();
  });
  $('language')?.addEventListener('change', preview_language);
  for (const id of ['claude-enabled', 'codex-enabled']) $(id)?.addEventListener('change', clear_settings_error);
}
