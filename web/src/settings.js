// The settings dialog. Its controls are not wired yet; the view stays closed.
import { init_about } from './about.js';

export function init_settings() {
  init_about();
}
