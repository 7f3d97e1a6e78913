// The settings the dialog last loaded or saved, and what the settings reader
// gives a field that is missing: the dialog and the preset editor both fall
// back on them.
let loaded = null;

export function settings_config() {
  return loaded;
}

export function set_settings_config(cfg) {
  loaded = cfg && typeof cfg === 'object' ? cfg : null;
}

export const config_defaults = {
  claude_enabled: true,
  codex_enabled: true,
  interval_minutes: 3,
  autostart: true,
  always_on_top: true,
  show_on_startup: true,
  language: 'auto',
  layout: 'vertical',
  notify_enabled: true,
  notify_threshold: 80,
  active_preset: 0,
  compact: false,
  codex_five_hour_enabled: true,
};

// A loaded field, or the reader's default when the record lacks it.
export function config_field(cfg, key) {
  return cfg && cfg[key] !== undefined ? cfg[key] : config_defaults[key];
}
