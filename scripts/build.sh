#!/usr/bin/env bash
# Configures and builds everything into build/ (or $CZ_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${CZ_BUILD_DIR:-build}"
JOBS="${CZ_JOBS:-$(nproc)}"
# Clones in other folders (CI builds a fresh one each time) share ccache's
# cache: paths inside the tree are hashed relative to it, and the build folder
# itself is left out of the hash of files compiled with debug information.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${CZ_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$BUILD_DIR" --parallel "$JOBS" "$@"
