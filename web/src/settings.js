// The settings dialog. Its controls are not wired yet; the view stays closed.
import { fill_license_notices } from './about.js';

export function init_settings() {
  fill_license_notices();
}
