// The preset editor on the display tab: one accordion block per display
// preset. The controls are the only record of unsaved entries; a rebuild
// reads them back first, so a change of language keeps them.
import { el } from './dom.js';
import { translate } from './i18n.js';
import { settings_config } from './settings-config.js';

export const preset_count = 3;
export const preset_item_keys = ['tool', 'five_hour', 'weekly', 'bar', 'percent', 'remaining', 'reset_time', 'plan'];
const preset_tools = ['claude', 'codex'];
const name_max_length = 12;

let open_index = null;

const $ = (id) => document.getElementById(id);
const flag = (value) => (typeof value === 'boolean' ? value : true);
const placeholder_of = (i) => translate(`preset_default_${i + 1}`);

export function expanded_preset() {
  return open_index;
}

export function initial_expanded_preset(cfg) {
  const index = cfg ? cfg.active_preset : undefined;
  const presets = cfg && Array.isArray(cfg.presets) ? cfg.presets : [];
  if (Number.isInteger(index) && index >= 0 && index <= 2 && presets[index] && presets[index].enabled === true) return index;
  return 0;
}

export function expand_preset(index) {
  open_index = index ?? null;
  const editor = $('preset-editor');
  if (!editor) return;
  editor.querySelectorAll('.preset-block').forEach((block, p) => {
    const open = p === open_index;
    block.classList.toggle('preset-block--expanded', open);
    block.querySelector('.preset-toggle')?.setAttribute('aria-expanded', open ? 'true' : 'false');
    const body = block.querySelector('.preset-body');
    if (body) body.inert = !open;
  });
}

function toggle_block(i) {
  expand_preset(i === open_index ? null : i);
}

function build_head(preset, i, open) {
  const enabled = flag(preset.enabled);
  const name = typeof preset.name === 'string' ? preset.name : '';
  const head = el('div', 'preset-head');

  const label = el('label', 'preset-enabled-label');
  const on = el('input', 'switch');
  on.type = 'checkbox';
  on.id = `preset-${i}-enabled`;
  on.checked = enabled;
  label.append(on);

  const field = el('input', enabled ? 'preset-name' : 'preset-name preset-name--disabled');
  field.type = 'text';
  field.id = `preset-${i}-name`;
  field.maxLength = name_max_length;
  field.value = name;
  field.placeholder = placeholder_of(i);
  field.setAttribute('aria-label', translate('preset_name_label'));
  on.addEventListener('change', () => field.classList.toggle('preset-name--disabled', !on.checked));

  const toggle = el('button', 'preset-toggle');
  toggle.type = 'button';
  toggle.setAttribute('aria-expanded', open ? 'true' : 'false');
  toggle.setAttribute('aria-label', name || placeholder_of(i));
  toggle.append(el('span', 'preset-toggle-chevron', '\u25B8'));
  toggle.addEventListener('click', () => toggle_block(i));

  head.append(label, field, toggle);
  return head;
}

function build_table(preset, i) {
  const table = el('table', 'preset-table');
  const head_row = el('tr');
  head_row.append(el('th', null, translate('preset_table_item')), el('th', null, 'Claude'), el('th', null, 'Codex'));
  const thead = el('thead');
  thead.append(head_row);
  table.append(thead);
  const body = el('tbody');
  for (const key of preset_item_keys) {
    const row = el('tr');
    row.append(el('td', null, translate(`item_${key}`)));
    for (const tool of preset_tools) {
      const items = preset[tool] && typeof preset[tool] === 'object' ? preset[tool] : {};
      const box = el('input');
      box.type = 'checkbox';
      box.id = `preset-${i}-${tool}-${key}`;
      box.checked = flag(items[key]);
      const cell = el('td');
      cell.append(box);
      row.append(cell);
    }
    body.append(row);
  }
  table.append(body);
  return table;
}

function build_block(preset, i, open) {
  const p = preset && typeof preset === 'object' ? preset : {};
  const block = el('div', open ? 'preset-block preset-block--expanded' : 'preset-block');
  const body = el('div', 'preset-body');
  body.inert = !open;
  const inner = el('div', 'preset-body-inner');
  inner.append(build_table(p, i));
  body.append(inner);
  block.append(build_head(p, i, open), body);
  return block;
}

export function build_preset_editor(presets, index) {
  open_index = index ?? null;
  const editor = $('preset-editor');
  if (!editor) return;
  const list = Array.isArray(presets) ? presets : [];
  editor.replaceChildren(...list.map((preset, i) => build_block(preset, i, i === open_index)));
}

// Reads a checkbox, else the loaded preset's value, else on.
function read_flag(id, fallback) {
  const box = $(id);
  if (box) return box.checked;
  return flag(fallback);
}

export function read_preset_editor() {
  const loaded = settings_config();
  const fallbacks = loaded && Array.isArray(loaded.presets) ? loaded.presets : [];
  const presets = [];
  for (let i = 0; i < preset_count; i++) {
    const fallback = fallbacks[i] && typeof fallbacks[i] === 'object' ? fallbacks[i] : {};
    const field = $(`preset-${i}-name`);
    const preset = {
      enabled: read_flag(`preset-${i}-enabled`, fallback.enabled),
      name: field ? field.value : typeof fallback.name === 'string' ? fallback.name : '',
    };
    for (const tool of preset_tools) {
      const items = fallback[tool] && typeof fallback[tool] === 'object' ? fallback[tool] : {};
      preset[tool] = Object.fromEntries(
        preset_item_keys.map((key) => [key, read_flag(`preset-${i}-${tool}-${key}`, items[key])]));
    }
    presets.push(preset);
  }
  return presets;
}

export function rebuild_preset_editor() {
  const editor = $('preset-editor');
  if (!editor || !editor.hasChildNodes()) return;
  build_preset_editor(read_preset_editor(), open_index);
}
