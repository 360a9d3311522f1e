#!/usr/bin/env bash
# Configures and builds everything into build/ (or $CZ_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${CZ_BUILD_DIR:-build}"
JOBS="${CZ_JOBS:-$(nproc)}"
# Build trees in other folders share ccache's cache through relative paths.
export CCACHE_BASEDIR="$PWD"

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${CZ_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$BUILD_DIR" --parallel "$JOBS" "$@"
