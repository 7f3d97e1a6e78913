// One card per assistant, built from a ToolUsage record and the preset's items.
import { el } from './dom.js';
import { translate } from './i18n.js';
import {
  bar_width, format_countdown, format_reset_clock, format_reset_datetime, percent_text,
  usage_color,
} from './format.js';

const tool_names = { claude: 'Claude', codex: 'Codex' };

const status_keys = {
  auth_expired: 'status_auth_expired',
  not_installed: 'status_not_installed',
  rate_limited: 'status_rate_limited',
  fetch_error: 'status_fetch_error',
};

function status_text(status) {
  const kind = status && status.kind;
  const label = translate(status_keys[kind] || 'status_fetch_error');
  const message = status && status.message;
  if (kind === 'fetch_error' && typeof message === 'string' && message !== '') {
    return `${label}（${message}）`;
  }
  return label;
}

function render_bar(window) {
  const track = el('div', 'bar-track');
  const fill = el('div', 'bar-fill');
  fill.style.width = `${bar_width(window.used_percent)}%`;
  fill.style.backgroundColor = usage_color(window.used_percent);
  track.append(fill);
  return track;
}

export function render_window_row(label, window, time_text, items) {
  const row = el('div', 'window-row');
  const head = el('div', 'window-head');
  head.append(el('span', 'window-label', label));
  if (items.percent) head.append(el('span', 'window-pct', percent_text(window.used_percent)));
  row.append(head);
  if (items.bar) row.append(render_bar(window));
  if (time_text) row.append(el('div', 'window-time', time_text));
  return row;
}

const shows_five_hour = (entry, items) => items.five_hour && entry.has_five_hour !== false;
const shows_weekly = (entry, items) => items.weekly && entry.has_weekly !== false;

export function window_lines(entry, items) {
  const lines = [];
  if (shows_five_hour(entry, items)) {
    lines.push({
      label: translate('window_5h'),
      window: entry.five_hour,
      remaining: items.remaining ? format_countdown(entry.five_hour.resets_at) : '',
      reset: items.reset_time ? format_reset_clock(entry.five_hour.resets_at) : '',
    });
  }
  if (shows_weekly(entry, items)) {
    lines.push({
      label: translate('window_weekly'),
      window: entry.weekly,
      remaining: '',
      reset: items.reset_time ? format_reset_datetime(entry.weekly.resets_at) : '',
    });
  }
  return lines;
}

export function render_compact_windows(entry, items) {
  const grid = el('div', 'compact-windows');
  for (const line of window_lines(entry, items)) {
    const row = el('div', 'compact-line');
    row.append(
      el('span', 'window-label', line.label),
      el('span', 'window-pct', items.percent ? percent_text(line.window.used_percent) : ''),
      el('span', 'compact-remaining', line.remaining),
      el('span', 'compact-reset', line.reset),
    );
    grid.append(row);
    if (items.bar) grid.append(render_bar(line.window));
  }
  return grid;
}

function render_header(entry, items) {
  const header = el('div', 'tool-header');
  const dot = el('span', 'tool-dot');
  dot.dataset.tool = entry.tool;
  header.append(dot, el('span', 'tool-name', tool_names[entry.tool] || String(entry.tool)));
  if (items.plan) header.append(el('span', 'plan-badge', String(entry.plan ?? '')));
  // The limit and stale badges stay together at the right end.
  const badges = [];
  if (entry.limit_reached === true) badges.push(el('span', 'limit-badge', translate('limit_reached')));
  if (entry.stale === true) {
    badges.push(el('span', 'rate-badge', translate('rate_limited', { time: format_reset_clock(entry.fetched_at) })));
  }
  if (badges.length) {
    const group = el('span', 'tool-badges');
    group.append(...badges);
    header.append(group);
  }
  return header;
}

export function render_tool_card(entry, items, compact) {
  const card = el('section', 'tool-card');
  card.append(render_header(entry, items));
  const kind = entry.status && entry.status.kind;
  if (kind !== 'ok') {
    const line = el('div', `status-line status-${kind}`, status_text(entry.status));
    card.append(line);
    return card;
  }
  if (compact) {
    card.append(render_compact_windows(entry, items));
    return card;
  }
  if (shows_five_hour(entry, items)) {
    const parts = [];
    if (items.remaining) parts.push(format_countdown(entry.five_hour.resets_at));
    if (items.reset_time) parts.push(format_reset_datetime(entry.five_hour.resets_at));
    card.append(render_window_row(translate('window_5h'), entry.five_hour, parts.join('・'), items));
  }
  if (shows_weekly(entry, items)) {
    const time = items.reset_time ? format_reset_datetime(entry.weekly.resets_at) : '';
    card.append(render_window_row(translate('window_weekly'), entry.weekly, time, items));
  }
  return card;
}
