// Page start-up: the language first, then every piece at once.
import './style.css';
import { invoke } from './bridge.js';
import { apply_translations, language_from_reply, set_ui_language } from './i18n.js';
import { init_panel } from './panel.js';
import { init_settings } from './settings.js';
import { init_window_buttons } from './window-controls.js';
import { init_update_banner } from './update-banner.js';
import { init_window_sizing } from './sizing.js';

async function start() {
  try {
    set_ui_language(language_from_reply(await invoke('effective_language')));
  } catch {
    // stays Japanese, the markup's language
  }
  apply_translations();
  init_panel();
  init_settings();
  init_window_buttons();
  init_update_banner();
  init_window_sizing();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
else start();
