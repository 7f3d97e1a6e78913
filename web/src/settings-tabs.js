// The four tabs of the settings view, with a roving tab index: only the
// selected tab is reached with the Tab key, the arrow keys move between them.
export const settings_tab_names = ['general', 'notify', 'display', 'info'];

const tab_button = (name) => document.getElementById(`settings-tab-${name}`);

export function select_settings_tab(name) {
  for (const n of settings_tab_names) {
    const tab = tab_button(n);
    const panel = document.getElementById(`settings-panel-${n}`);
    const selected = n === name;
    if (tab) {
      tab.setAttribute('aria-selected', selected ? 'true' : 'false');
      tab.setAttribute('tabindex', selected ? '0' : '-1');
    }
    if (panel) panel.hidden = !selected;
  }
}

export function focus_settings_tab(name) {
  select_settings_tab(name);
  tab_button(name)?.focus();
}

export function current_settings_tab() {
  for (const n of settings_tab_names) {
    const tab = tab_button(n);
    if (tab && tab.getAttribute('aria-selected') === 'true') return n;
  }
  return 'general';
}

// The tab a key chooses from the tab at position p, or none for other keys.
function tab_for_key(key, p) {
  const count = settings_tab_names.length;
  switch (key) {
    case 'ArrowRight': return settings_tab_names[(p + 1) % count];
    case 'ArrowLeft': return settings_tab_names[(p + count - 1) % count];
    case 'Home': return settings_tab_names[0];
    case 'End': return settings_tab_names[count - 1];
    default: return null;
  }
}

export function bind_settings_tabs() {
  settings_tab_names.forEach((name, p) => {
    const tab = tab_button(name);
    if (!tab) return;
    tab.addEventListener('click', () => select_settings_tab(name));
    tab.addEventListener('keydown', (e) => {
      const chosen = tab_for_key(e.key, p);
      if (!chosen) return;
      e.preventDefault();
      focus_settings_tab(chosen);
    });
  });
}
