// The four tabs of the settings view.
export const settings_tab_names = ['general', 'notify', 'display', 'info'];

export function select_settings_tab(name) {
  for (const n of settings_tab_names) {
    const tab = document.getElementById(`settings-tab-${n}`);
    const panel = document.getElementById(`settings-panel-${n}`);
    const selected = n === name;
    if (tab) {
      tab.setAttribute('aria-selected', selected ? 'true' : 'false');
      tab.setAttribute('tabindex', selected ? '0' : '-1');
    }
    if (panel) panel.hidden = !selected;
  }
}

export function current_settings_tab() {
  for (const n of settings_tab_names) {
    const tab = document.getElementById(`settings-tab-${n}`);
    if (tab && tab.getAttribute('aria-selected') === 'true') return n;
  }
  return 'general';
}
