// Runs in the page: the panel as plain data, for comparing with tables.
export function read_panel() {
  const text = (el) => (el ? el.textContent.replace(/\s/g, ' ') : undefined);
  const bar = (track) => {
    const fill = track && track.querySelector('.bar-fill');
    return fill ? { width: fill.style.width, color: fill.style.backgroundColor } : undefined;
  };
  const cards = [...document.querySelectorAll('#app > .tool-card')].map((card) => {
    const header = card.querySelector('.tool-header');
    const out = {
      tool: header.querySelector('.tool-dot').dataset.tool,
      name: text(header.querySelector('.tool-name')),
      plan: text(header.querySelector('.plan-badge')),
      badges: [...header.querySelectorAll('.limit-badge, .rate-badge')].map((b) => `${b.className}:${text(b)}`),
    };
    const status = card.querySelector('.status-line');
    if (status) out.status = { class: status.className, text: text(status) };
    const rows = [...card.querySelectorAll('.window-row')];
    if (rows.length) {
      out.rows = rows.map((row) => ({
        label: text(row.querySelector('.window-label')),
        pct: text(row.querySelector('.window-pct')),
        bar: bar(row.querySelector('.bar-track')),
        time: text(row.querySelector('.window-time')),
      }));
    }
    const grid = card.querySelector('.compact-windows');
    if (grid) {
      out.grid = [...grid.children].map((child) =>
        child.classList.contains('compact-line') ? [...child.children].map(text) : { bar: bar(child) });
    }
    return out;
  });
  const empty = document.querySelector('#app > .empty');
  const tabs = document.getElementById('preset-tabs');
  return {
    cards,
    message: empty ? text(empty) : undefined,
    tabs: tabs.hidden ? null : [...tabs.children].map((t) => `${text(t)}${t.getAttribute('aria-selected') === 'true' ? '*' : ''}`),
    footer: text(document.getElementById('last-updated')),
    body: document.body.className,
  };
}
