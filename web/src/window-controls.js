// The title bar's two buttons and the drag region.
import { DRAG_REGION_ATTRIBUTE, hideWindow, invoke, startDragging, toggleMaximize } from './bridge.js';

const ignore = () => {};

export function init_window_buttons() {
  document.getElementById('win-min')?.addEventListener('click', () => {
    hideWindow().catch(ignore);
  });
  document.getElementById('win-close')?.addEventListener('click', () => {
    invoke('quit_app').catch(ignore);
  });
}

// Only a press on a marked element itself drags: the buttons inside the title
// bar and the box holding them never do.
export function init_drag_region() {
  document.addEventListener('mousedown', (event) => {
    const target = event.target;
    if (event.button !== 0 || !(target instanceof Element)) return;
    if (!target.hasAttribute(DRAG_REGION_ATTRIBUTE)) return;
    event.preventDefault();
    (event.detail === 2 ? toggleMaximize() : startDragging()).catch(ignore);
  });
}
