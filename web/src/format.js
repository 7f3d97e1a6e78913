// Numbers and times as the panel shows them.
import { translate, ui_language } from './i18n.js';

// Halves go upward (Math.round rounds toward +Infinity on a tie).
export function percent_text(used_percent) {
  return `${Math.round(used_percent)}%`;
}

export function bar_width(used_percent) {
  return Math.min(100, Math.max(0, used_percent));
}

// Fixed thresholds, taken from the raw value: 79.6 reads 80% but stays amber.
export function usage_color(used_percent) {
  if (used_percent >= 80) return 'var(--danger)';
  if (used_percent >= 50) return 'var(--warn)';
  return 'var(--safe)';
}

const rfc3339 =
  /^([+-]?\d{4,})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$/;

// Milliseconds since the epoch of an RFC 3339 text; NaN when it is none.
// Parsed by hand: the back end may send nine fraction digits, and a year
// past 9999 with its sign.
export function parse_instant(text) {
  const m = typeof text === 'string' ? rfc3339.exec(text) : null;
  if (!m) return NaN;
  const ms = m[7] ? Number((m[7] + '00').slice(0, 3)) : 0;
  // setUTCFullYear, not Date.UTC: that one reads years 0 to 99 as 1900 to 1999
  const date = new Date(0);
  date.setUTCFullYear(+m[1], +m[2] - 1, +m[3]);
  let t = date.setUTCHours(+m[4], +m[5], +m[6], ms);
  if (!m[8]) {
    const offset = (+m[10] * 60 + +m[11]) * 60000;
    t -= m[9] === '+' ? offset : -offset;
  }
  return t;
}

export function round_to_minute(ms) {
  return Math.round(ms / 60000) * 60000;
}

export function format_countdown(resets_at, now_ms = Date.now()) {
  const s = Math.max(0, (parse_instant(resets_at) - now_ms) / 1000) || 0;
  const h = Math.floor(s / 3600);
  const m = Math.floor((s - h * 3600) / 60);
  return h > 0 ? translate('countdown_hm', { h, m }) : translate('countdown_m', { m });
}

const two = (n) => String(n).padStart(2, '0');

// The en-US formats, each built once: a formatter is slow to make. Each
// formats in UTC an instant moved by the local offset it has, so the local
// time shown follows a change of the system's time zone at once, as the
// Japanese formats (from getHours and the like) do.
const en_options = {
  datetime: { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' },
  clock: { hour: 'numeric', minute: '2-digit' },
  clock_seconds: { hour: 'numeric', minute: '2-digit', second: '2-digit' },
};
const en_formatters = {};

function en_format(name, date) {
  en_formatters[name] ??= new Intl.DateTimeFormat('en-US', { hour12: true, timeZone: 'UTC', ...en_options[name] });
  const moved = new Date(date.getTime() - date.getTimezoneOffset() * 60000);
  // at the very ends of the date range the move may fall outside it
  if (Number.isNaN(moved.getTime())) return new Intl.DateTimeFormat('en-US', { hour12: true, ...en_options[name] }).format(date);
  return en_formatters[name].format(moved);
}

// An unreadable time shows as nothing rather than breaking the card.
function minute_date(text) {
  const t = parse_instant(text);
  return Number.isNaN(t) ? null : new Date(round_to_minute(t));
}

export function format_reset_datetime(text) {
  const d = minute_date(text);
  if (!d) return '';
  if (ui_language() === 'en') {
    return en_format('datetime', d);
  }
  return `${two(d.getMonth() + 1)}/${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

export function format_reset_clock(text) {
  const d = minute_date(text);
  if (!d) return '';
  if (ui_language() === 'en') return en_format('clock', d);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
}

// The footer clock keeps its seconds and is not rounded.
export function format_clock(ms) {
  const d = new Date(ms);
  if (ui_language() === 'en') {
    return en_format('clock_seconds', d);
  }
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}
