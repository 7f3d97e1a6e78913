// A page started against the fake shell with a Japanese page, the default
// settings and both tools' usage, unless a test answers otherwise.
import { calls, open_page, started } from './harness.js';
import { claude, codex, config } from './fixtures.js';

export const sent = async (page, cmd) => (await calls(page)).filter((c) => c.cmd === cmd);

export async function live_page(auto = {}, options = {}) {
  const handle = await open_page({
    ...options,
    auto: {
      effective_language: { value: 'ja' },
      get_config: { value: config() },
      refresh_now: { value: [claude(), codex()] },
      ...auto,
    },
  });
  await started(handle.page);
  return handle;
}
