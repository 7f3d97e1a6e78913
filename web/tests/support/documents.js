// The four documents as the page's script gets them.
import { readFileSync } from 'node:fs';

const read = (name) => readFileSync(new URL(`../../../docs/legal/${name}`, import.meta.url), 'utf8');
export const eula_text_ja = read('eula.ja.md');
export const eula_text_en = read('eula.en.md');
export const privacy_text_ja = read('privacy.ja.md');
export const privacy_text_en = read('privacy.en.md');
