// Text lookup and the page's UI language.
import { texts_en, texts_ja } from './texts.js';

let current_language = 'ja';

export function ui_language() {
  return current_language;
}

export function set_ui_language(lang) {
  current_language = lang === 'en' ? 'en' : 'ja';
  document.documentElement.setAttribute('lang', current_language);
}

// The back end answers "en" or "ja"; anything but exactly "en" means Japanese.
export function language_from_reply(reply) {
  return reply === 'en' ? 'en' : 'ja';
}

const has = (table, key) => Object.prototype.hasOwnProperty.call(table, key);

export function translate(key, params) {
  const table = current_language === 'en' ? texts_en : texts_ja;
  let text = has(table, key) ? table[key] : has(texts_en, key) ? texts_en[key] : key;
  if (params) {
    for (const name of Object.keys(params)) {
      // split/join: a value holding "$" must not act as a replacement pattern
      text = text.split(`{${name}}`).join(String(params[name]));
    }
  }
  return text;
}

export function apply_translations(root = document) {
  for (const el of root.querySelectorAll('[data-i18n]')) {
    const key = el.getAttribute('data-i18n');
    if (key) el.textContent = translate(key);
  }
  for (const el of root.querySelectorAll('[data-i18n-title]')) {
    const key = el.getAttribute('data-i18n-title');
    if (!key) continue;
    const text = translate(key);
    el.setAttribute('title', text);
    el.setAttribute('aria-label', text);
  }
}
