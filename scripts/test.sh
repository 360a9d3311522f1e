#!/usr/bin/env bash
# Builds everything and runs every test: page scripts under Node, native tests under
# CTest, the page in headless Chromium, and the embedded browser in a window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh

echo "== page scripts"
node --test tests/js/

echo "== native"
ctest --test-dir "${CZ_BUILD_DIR:-build}" --output-on-failure --parallel "${CZ_JOBS:-$(nproc)}"

echo "== page in headless Chromium"
node --test tests/e2e/

echo "== embedded browser in a window"
tests/webkit/browser-faults.sh
