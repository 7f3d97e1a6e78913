// The usage panel: cards, preset tabs, footer line and the panel's buttons.
import { invoke, listen } from './bridge.js';
import { el } from './dom.js';
import { translate } from './i18n.js';
import { format_clock } from './format.js';
import { render_tool_card } from './cards.js';

const item_keys = ['tool', 'five_hour', 'weekly', 'bar', 'percent', 'remaining', 'reset_time', 'plan'];
const default_items = Object.fromEntries(item_keys.map((k) => [k, true]));

export const RERENDER_INTERVAL_MS = 60000;

const state = {
  panel_config: null,
  last_usage: [],
  last_updated_at: null,
  panel_busy: false,
  // No list yet and the first refresh failed: the minute re-render keeps the
  // failure message instead of claiming there is nothing to monitor.
  first_load_failed: false,
};

const $ = (id) => document.getElementById(id);

export function panel_state() {
  return state;
}

function active_items(tool) {
  const cfg = state.panel_config;
  const preset = cfg && Array.isArray(cfg.presets) ? cfg.presets[cfg.active_preset] : undefined;
  if (!preset) return default_items;
  const items = tool === 'claude' ? preset.claude : preset.codex;
  return items || default_items;
}

export function show_panel_message(key) {
  const container = $('app');
  if (!container) return;
  container.replaceChildren(el('div', 'empty', translate(key)));
}

export function render_usage(list) {
  state.last_usage = Array.isArray(list) ? list : [];
  const container = $('app');
  if (!container) return;
  container.replaceChildren();
  const kept = state.last_usage.filter((entry) => entry && active_items(entry.tool).tool);
  if (kept.length === 0) {
    container.append(el('div', 'empty', translate('empty')));
    return;
  }
  const compact = !!(state.panel_config && state.panel_config.compact === true);
  for (const entry of kept) container.append(render_tool_card(entry, active_items(entry.tool), compact));
}

// A list arrived, from an event or a reply.
function receive_usage(list) {
  state.first_load_failed = false;
  render_usage(list);
  mark_updated();
}

export function mark_updated() {
  state.last_updated_at = Date.now();
  render_last_updated();
}

export function render_last_updated() {
  if (state.last_updated_at === null) return;
  const line = $('last-updated');
  if (line) line.textContent = translate('last_updated', { time: format_clock(state.last_updated_at) });
}

export function preset_display_name(preset, index) {
  return preset && preset.name ? preset.name : translate(`preset_default_${index + 1}`);
}

export function render_preset_tabs() {
  const strip = $('preset-tabs');
  if (!strip) return;
  strip.replaceChildren();
  const cfg = state.panel_config;
  const presets = cfg && Array.isArray(cfg.presets) ? cfg.presets : [];
  const enabled = presets.map((p, i) => [p, i]).filter(([p]) => p && p.enabled);
  if (enabled.length <= 1) {
    strip.hidden = true;
    return;
  }
  strip.hidden = false;
  for (const [preset, index] of enabled) {
    const name = preset_display_name(preset, index);
    const tab = el('button', 'preset-tab', name);
    tab.type = 'button';
    tab.title = name;
    tab.setAttribute('role', 'tab');
    tab.setAttribute('aria-selected', index === cfg.active_preset ? 'true' : 'false');
    tab.addEventListener('click', () => select_preset(index));
    strip.append(tab);
  }
}

export function rerender_panel() {
  render_preset_tabs();
  if (state.first_load_failed) show_panel_message('load_failed');
  else render_usage(state.last_usage);
  render_last_updated();
}

export function apply_config(cfg) {
  state.panel_config = cfg;
  const horizontal = !!cfg && cfg.layout === 'horizontal';
  const compact = !!cfg && cfg.compact === true;
  document.body.classList.toggle('layout-horizontal', horizontal);
  $('toggle-layout')?.setAttribute('aria-pressed', horizontal ? 'true' : 'false');
  document.body.classList.toggle('compact', compact);
  $('toggle-compact')?.setAttribute('aria-pressed', compact ? 'true' : 'false');
  rerender_panel();
}

// A disabled button hands the keyboard focus to the page; it takes it back
// when it is enabled again, unless the focus has moved on meanwhile.
function disable(button) {
  const focused = document.activeElement === button;
  button.disabled = true;
  return () => {
    button.disabled = false;
    const now = document.activeElement;
    if (focused && (!now || now === document.body)) button.focus();
  };
}

// Applies a changed copy at once, then whatever the back end saved.
async function change_config(changed, button) {
  state.panel_busy = true;
  const enable = button ? disable(button) : () => {};
  apply_config(changed);
  try {
    apply_config(await invoke('set_config', { cfg: changed }));
  } catch {
    // the local choice stays on screen
  } finally {
    state.panel_busy = false;
    enable();
  }
}

export function select_preset(index) {
  const cfg = state.panel_config;
  if (!cfg || state.panel_busy || index === cfg.active_preset) return;
  change_config({ ...cfg, active_preset: index });
}

function toggle_layout(button) {
  const cfg = state.panel_config;
  if (!cfg || state.panel_busy) return;
  change_config({ ...cfg, layout: cfg.layout === 'horizontal' ? 'vertical' : 'horizontal' }, button);
}

function toggle_compact(button) {
  const cfg = state.panel_config;
  if (!cfg || state.panel_busy) return;
  change_config({ ...cfg, compact: !cfg.compact }, button);
}

async function manual_refresh(button) {
  if (button.disabled) return;
  const enable = disable(button);
  button.classList.add('is-loading');
  button.setAttribute('aria-label', translate('fetching'));
  try {
    receive_usage(await invoke('refresh_now', { force: true }));
  } catch {
    const line = $('last-updated');
    if (line) line.textContent = translate('update_failed', { time: format_clock(Date.now()) });
  } finally {
    enable();
    button.classList.remove('is-loading');
    button.setAttribute('aria-label', translate('refresh'));
  }
}

function bind_buttons() {
  const refresh = $('refresh');
  const layout = $('toggle-layout');
  const compact = $('toggle-compact');
  refresh?.addEventListener('click', () => manual_refresh(refresh));
  layout?.addEventListener('click', () => toggle_layout(layout));
  compact?.addEventListener('click', () => toggle_compact(compact));
}

export async function init_panel() {
  try {
    apply_config(await invoke('get_config'));
  } catch {
    // runs without a configuration: every item shown, no tabs, toggles inert
  }
  try {
    await listen('usage-updated', receive_usage);
  } catch {
    // without events the panel still shows the replies it asks for
  }
  show_panel_message('loading');
  try {
    receive_usage(await invoke('refresh_now', { force: false }));
  } catch {
    // an event may have brought a list meanwhile; its cards stay
    if (state.last_updated_at === null) {
      state.first_load_failed = true;
      show_panel_message('load_failed');
    }
  }
  setInterval(rerender_panel, RERENDER_INTERVAL_MS);
  bind_buttons();
}
