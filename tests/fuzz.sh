#!/usr/bin/env bash
# Builds the song data fuzzer with clang under the address and undefined-behaviour
# sanitizers and runs it for a bounded time:
#   tests/fuzz.sh [seconds]      (default 60)
# The corpus grows in build/fuzz/corpus; inputs that break something land in
# build/fuzz/artifacts. Keep each as a regression case in tests/fixtures/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."

RUN_SECONDS="${1:-60}"
FUZZ_DIR=build/fuzz
export CCACHE_BASEDIR="$PWD"

cmake -S . -B "$FUZZ_DIR" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCZ_FUZZ=ON >/dev/null
cmake --build "$FUZZ_DIR" --target songdata_fuzz --parallel "${CZ_JOBS:-4}"

mkdir -p "$FUZZ_DIR/corpus" "$FUZZ_DIR/artifacts"
cp tests/fixtures/*.json tests/fixtures/fuzz/* "$FUZZ_DIR/corpus/"

"$FUZZ_DIR/songdata_fuzz" "$FUZZ_DIR/corpus" \
  -dict=tests/fuzz/song-message.dict \
  -max_total_time="$RUN_SECONDS" \
  -max_len=65536 \
  -timeout=10 \
  -rss_limit_mb=4096 \
  -print_final_stats=1 \
  -artifact_prefix="$FUZZ_DIR/artifacts/"
