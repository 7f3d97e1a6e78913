// Fits the frameless window to what the page shows.
import { setSize } from './bridge.js';
import { current_settings_tab, select_settings_tab } from './settings-tabs.js';
import { expand_preset, expanded_preset } from './preset-editor.js';

export const width_vertical = 320;
export const width_horizontal = 616;
export const width_compact_vertical = 240;
export const width_compact_horizontal = 460;
export const max_window_height = 720;

const sizing = { height: 0, width: 0, panel_height: 0 };
let settings_height = 0;

export function panel_width() {
  const classes = document.body.classList;
  const horizontal = classes.contains('layout-horizontal');
  if (classes.contains('compact')) return horizontal ? width_compact_horizontal : width_compact_vertical;
  return horizontal ? width_horizontal : width_vertical;
}

const height_of = (element) => element.getBoundingClientRect().height;

// The height the screen the window is on leaves for windows, in the same
// logical pixels; no bound when the engine does not tell.
function screen_height() {
  const available = window.screen ? window.screen.availHeight : 0;
  return available > 0 ? Math.floor(available) : Infinity;
}

function natural_settings_height(view) {
  view.classList.add('measuring');
  const h = height_of(view);
  view.classList.remove('measuring');
  return h;
}

export function sizing_step(titlebar, panel, settings) {
  const t = height_of(titlebar);
  let height;
  let width;
  if (settings.hidden) {
    if (!panel.hidden) sizing.panel_height = t + height_of(panel);
    height = sizing.panel_height > 0 ? sizing.panel_height : t + height_of(panel);
    width = panel_width();
  } else {
    height = t + (settings_height > 0 ? settings_height : natural_settings_height(settings));
    width = width_vertical;
  }
  // On a small or highly scaled screen the title bar and the footer stay on
  // it, and the settings body scrolls.
  const h = Math.min(Math.ceil(height), max_window_height, screen_height());
  if (h > 0 && (h !== sizing.height || width !== sizing.width)) {
    sizing.height = h;
    sizing.width = width;
    setSize(width, h).catch(() => {});
  }
}

export function init_window_sizing() {
  const titlebar = document.querySelector('.titlebar');
  const panel = document.getElementById('panel-view');
  const settings = document.getElementById('settings-view');
  if (!titlebar || !panel || !settings) return;
  const step = () => sizing_step(titlebar, panel, settings);
  const views = new ResizeObserver(step);
  views.observe(panel);
  views.observe(settings);
  new MutationObserver(step).observe(document.body, { attributes: true, attributeFilter: ['class'] });
  step();
}

// Runs without yielding, and puts every change back, so nothing of it is painted.
export function measure_settings_height() {
  const view = document.getElementById('settings-view');
  if (!view) return;
  const was_hidden = view.hidden;
  const tab = current_settings_tab();
  const open_preset = expanded_preset();
  view.hidden = false;
  view.classList.add('measuring');
  let tallest = 0;
  for (const name of ['general', 'notify', 'display']) {
    select_settings_tab(name);
    if (name === 'display') expand_preset(0);
    tallest = Math.max(tallest, height_of(view));
  }
  select_settings_tab(tab);
  expand_preset(open_preset);
  view.classList.remove('measuring');
  if (was_hidden) view.hidden = true;
  settings_height = Math.ceil(tallest);
}
