#!/usr/bin/env bash
# Builds the readers of outside input with clang and libFuzzer into
# build-fuzz/ and runs each target for a short while from its seed corpus.
# TALLYMERE_FUZZ_SECONDS sets the time per target (default 20).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${TALLYMERE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${TALLYMERE_FUZZ_SECONDS:-20}"

# libstdc++'s std::expected needs clang 19 or newer.
cxx=""
for candidate in clang++-19 clang++; do
  if command -v "$candidate" >/dev/null && \
     echo '#include <expected>
           std::expected<int, int> e; int main() {}' | "$candidate" -std=c++2b -x c++ - -fsyntax-only 2>/dev/null; then
    cxx="$candidate"
    break
  fi
done
if [ -z "$cxx" ]; then
  echo "no clang with std::expected (install clang-19 and libclang-rt-19-dev)" >&2
  exit 1
fi
cc="${cxx/clang++/clang}"

sanitizers="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
  -DTALLYMERE_FUZZ=ON -DTALLYMERE_BUILD_TESTS=OFF >/dev/null
targets=(claude_parser_fuzz codex_parser_fuzz config_reader_fuzz)
cmake --build "$build" --parallel "${TALLYMERE_JOBS:-$(nproc)}" --target "${targets[@]}"

corpus_src="$root/core/fuzz/corpus"
failed=0
for target in "${targets[@]}"; do
  case "$target" in
    claude_parser_fuzz) seeds="$corpus_src/claude" ;;
    codex_parser_fuzz) seeds="$corpus_src/codex" ;;
    config_reader_fuzz) seeds="$corpus_src/config" ;;
  esac
  work="$build/corpus/$target"
  mkdir -p "$work"
  echo "--- $target for ${seconds}s"
  if ! (cd "$build" && "./core/fuzz/$target" -max_total_time="$seconds" -max_len=4096 \
          -print_final_stats=1 -artifact_prefix="$build/$target-" "$work" "$seeds" 2>&1 | tail -12); then
    failed=1
  fi
done
exit "$failed"
