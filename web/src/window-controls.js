// The title bar's two buttons. Dragging by the title bar is the shell's own:
// it acts on the elements that carry its drag-region attribute (markup).
import { hideWindow, invoke } from './bridge.js';

const ignore = () => {};

export function init_window_buttons() {
  document.getElementById('win-min')?.addEventListener('click', () => {
    hideWindow().catch(ignore);
  });
  document.getElementById('win-close')?.addEventListener('click', () => {
    invoke('quit_app').catch(ignore);
  });
}
