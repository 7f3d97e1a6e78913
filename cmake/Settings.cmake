# Built-in settings. Test builds override them on the cmake command line
# (for example -DTALLYMERE_CLAUDE_HOST=127.0.0.1:8443).
set(TALLYMERE_CLAUDE_HOST "api.anthropic.com" CACHE STRING "Host (and optional :port) of the Claude usage endpoint")
set(TALLYMERE_CODEX_HOST "chatgpt.com" CACHE STRING "Host (and optional :port) of the Codex usage endpoint")
# Test builds only: one extra CA certificate file trusted beside the system store.
set(TALLYMERE_EXTRA_CA_FILE "" CACHE FILEPATH "Extra CA certificate (test builds only)")
