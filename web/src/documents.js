// The licence terms and the privacy policy in both languages, built into the
// page's script from docs/legal/, where the installer's licence file lives too.
import eula_text_en from '../../docs/legal/eula.en.md?raw';
import eula_text_ja from '../../docs/legal/eula.ja.md?raw';
import privacy_text_en from '../../docs/legal/privacy.en.md?raw';
import privacy_text_ja from '../../docs/legal/privacy.ja.md?raw';

export { eula_text_en, eula_text_ja, privacy_text_en, privacy_text_ja };
