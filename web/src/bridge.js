// The page's only contact with the desktop shell. The shell injects its
// transport before the page's script runs; nothing else in the page knows it.

// The shell drags the window by a press directly on an element carrying this
// attribute (a double click asks it to toggle maximise). The build writes it
// into the markup in place of %DRAG_REGION%.
export const DRAG_REGION_ATTRIBUTE = 'data-tallymere-drag-region';

function transport() {
  const ipc = window.__TALLYMERE_IPC__;
  if (!ipc) throw new Error('desktop bridge unavailable');
  return ipc;
}

// Resolves with the command's JSON reply; rejects with the shell's error text.
export function invoke(cmd, args) {
  try {
    return Promise.resolve(transport().invoke(cmd, args === undefined ? {} : args));
  } catch (err) {
    return Promise.reject(err);
  }
}

// Calls cb with each event's payload; resolves once the subscription is in place.
export function listen(event, cb) {
  try {
    return Promise.resolve(transport().listen(event, (payload) => cb(payload)));
  } catch (err) {
    return Promise.reject(err);
  }
}

export function hideWindow() {
  return invoke('plugin:window|hide');
}

// Width and height in logical pixels.
export function setSize(width, height) {
  return invoke('plugin:window|set_size', { width, height });
}

export function startDragging() {
  return invoke('plugin:window|start_dragging');
}

export function appVersion() {
  return invoke('plugin:app|version');
}
