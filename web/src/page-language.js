// Switching the whole page's language: the settings dialog's preview of the
// language select, and the way back to the stored language.
import { invoke } from './bridge.js';
import { apply_translations, language_from_reply, set_ui_language } from './i18n.js';
import { rebuild_preset_editor } from './preset-editor.js';
import { rerender_panel } from './panel.js';
import { fill_documents, render_version } from './about.js';
import { measure_settings_height } from './sizing.js';

// Number of the latest language request; only its answer is applied.
let language_request_seq = 0;

export function apply_language(lang) {
  set_ui_language(language_from_reply(lang));
  apply_translations();
  rebuild_preset_editor();
  rerender_panel();
  fill_documents();
  render_version();
  measure_settings_height();
}

// Asks, and applies the answer only while no later request has started.
function request_language(cmd, args) {
  const seq = ++language_request_seq;
  invoke(cmd, args).then(
    (lang) => {
      if (seq === language_request_seq) apply_language(lang);
    },
    () => {
      // the page keeps its language
    },
  );
}

export function preview_language() {
  const select = document.getElementById('language');
  request_language('resolve_language', { lang: select ? select.value : 'auto' });
}

// The restore takes a number too: a preview still unanswered when the user
// cancels must not switch the page away from the stored language afterwards.
export function restore_language() {
  request_language('effective_language');
}
