// Realistic records as the back end sends them.
import { NOW } from './harness.js';

const items = (off = []) => Object.fromEntries(
  ['tool', 'five_hour', 'weekly', 'bar', 'percent', 'remaining', 'reset_time', 'plan'].map((k) => [k, !off.includes(k)]),
);

export const preset_items = items;

export function config(changes = {}) {
  return {
    claude_enabled: true,
    codex_enabled: true,
    interval_minutes: 5,
    autostart: true,
    always_on_top: true,
    show_on_startup: true,
    language: 'auto',
    layout: 'vertical',
    notify_enabled: true,
    notify_threshold: 80,
    presets: [
      { enabled: true, name: '', claude: items(), codex: items() },
      { enabled: true, name: '', claude: items(['remaining', 'reset_time', 'plan']), codex: items(['remaining', 'reset_time', 'plan']) },
      { enabled: true, name: '', claude: items(['weekly', 'reset_time', 'plan']), codex: items(['weekly', 'reset_time', 'plan']) },
    ],
    active_preset: 0,
    compact: false,
    codex_five_hour_enabled: true,
    ...changes,
  };
}

// An RFC 3339 UTC text `seconds` after the pinned clock.
export const at = (seconds) => new Date(NOW + seconds * 1000).toISOString().replace('.000Z', 'Z');

export function claude(changes = {}) {
  return {
    tool: 'claude',
    plan: 'max',
    five_hour: { used_percent: 37.0, resets_at: '2026-07-03T08:05:00.512301Z', window_seconds: 18000 },
    weekly: { used_percent: 12.5, resets_at: '2026-07-07T03:59:59.512301Z', window_seconds: 604800 },
    limit_reached: false,
    status: { kind: 'ok' },
    fetched_at: '2026-07-03T05:59:12.250Z',
    stale: false,
    partial: false,
    has_five_hour: true,
    has_weekly: true,
    ...changes,
  };
}

export function codex(changes = {}) {
  return {
    tool: 'codex',
    plan: 'plus',
    five_hour: { used_percent: 64.0, resets_at: '2026-07-03T09:42:17Z', window_seconds: 18000 },
    weekly: { used_percent: 81.0, resets_at: '2026-07-09T00:00:00Z', window_seconds: 604800 },
    limit_reached: false,
    status: { kind: 'ok' },
    fetched_at: '2026-07-03T05:59:12.301Z',
    stale: false,
    partial: false,
    has_five_hour: true,
    has_weekly: true,
    ...changes,
  };
}

// What a failed fetch carries: placeholder windows, flags cleared.
export function failed(tool, status) {
  const placeholder = { used_percent: 0.0, resets_at: '2026-07-03T05:59:12Z', window_seconds: 18000 };
  return {
    tool, plan: 'unknown',
    five_hour: placeholder, weekly: { ...placeholder, window_seconds: 604800 },
    limit_reached: false, status, fetched_at: '2026-07-03T05:59:12Z',
    stale: false, partial: false, has_five_hour: true, has_weekly: true,
  };
}
