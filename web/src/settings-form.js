// The settings dialog's controls: writing a settings record into them and
// reading back the record a save sends.
import { build_preset_editor, initial_expanded_preset, read_preset_editor } from './preset-editor.js';
import { config_defaults, config_field, settings_config } from './settings-config.js';

export const interval_choices = [3, 5, 10, 15];

// Control id and field of each switch.
const switches = [
  ['claude-enabled', 'claude_enabled'],
  ['codex-enabled', 'codex_enabled'],
  ['autostart', 'autostart'],
  ['always-on-top', 'always_on_top'],
  ['show-on-startup', 'show_on_startup'],
  ['notify-enabled', 'notify_enabled'],
];

const $ = (id) => document.getElementById(id);

// The nearest choice; a tie goes to the smaller one, and anything that is
// not a number to the first.
export function snap_interval(n) {
  let best = interval_choices[0];
  for (const choice of interval_choices) {
    if (Math.abs(choice - n) < Math.abs(best - n)) best = choice;
  }
  return best;
}

// The threshold field's text: clamped to 1..100 but otherwise sent as typed,
// so a fraction stays one and the back end refuses it. An empty field (also
// what a number field reads while its text is not a number) and a number too
// large to hold give the default rather than a threshold of 1.
export function threshold_from_text(text) {
  if (typeof text !== 'string' || text.trim() === '') return config_defaults.notify_threshold;
  const n = Number(text);
  if (!Number.isFinite(n)) return config_defaults.notify_threshold;
  return Math.min(100, Math.max(1, n));
}

// Programmatic writes raise no change events, so filling never previews a language.
export function fill_settings_form(cfg) {
  for (const [id, key] of switches) {
    const box = $(id);
    if (box) box.checked = config_field(cfg, key) === true;
  }
  const interval = $('interval-minutes');
  if (interval) interval.value = String(snap_interval(config_field(cfg, 'interval_minutes')));
  const language = $('language');
  if (language) language.value = String(config_field(cfg, 'language'));
  const threshold = $('notify-threshold');
  if (threshold) threshold.value = String(config_field(cfg, 'notify_threshold'));
  build_preset_editor(cfg ? cfg.presets : [], initial_expanded_preset(cfg));
}

function read_switch(id, key) {
  const box = $(id);
  return box ? box.checked : config_defaults[key];
}

export function read_settings_form() {
  const loaded = settings_config();
  const cfg = { presets: read_preset_editor() };
  for (const key of ['active_preset', 'layout', 'compact', 'codex_five_hour_enabled']) cfg[key] = config_field(loaded, key);
  for (const [id, key] of switches) cfg[key] = read_switch(id, key);
  const interval = $('interval-minutes');
  cfg.interval_minutes = interval ? Number(interval.value) : config_defaults.interval_minutes;
  const language = $('language');
  cfg.language = language && (language.value === 'ja' || language.value === 'en') ? language.value : 'auto';
  const threshold = $('notify-threshold');
  cfg.notify_threshold = threshold ? threshold_from_text(threshold.value) : config_defaults.notify_threshold;
  return cfg;
}
