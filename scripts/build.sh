#!/usr/bin/env bash
# Configures and builds everything into build/ (or $CZ_BUILD_DIR); extra arguments go
# to the build (such as --target Cadenzium_VST3).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${CZ_BUILD_DIR:-build}"
BUILD_TYPE="${CZ_BUILD_TYPE:-RelWithDebInfo}"
JOBS="${CZ_JOBS:-$(nproc)}"
# Clones in other folders (CI builds a fresh one each time) share ccache's
# cache: paths inside the tree are hashed relative to it, and the build folder
# itself is left out of the hash of files compiled with debug information.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true

# CMake's own report goes to a log; its warnings and errors still show here.
echo "== Configuring $BUILD_DIR/ ($BUILD_TYPE)"
mkdir -p "$BUILD_DIR"
if ! cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="$BUILD_TYPE" >"$BUILD_DIR/configure.log"; then
  echo "Configuring failed; CMake's full report is in $BUILD_DIR/configure.log" >&2
  exit 1
fi

echo "== Building in $BUILD_DIR/ with $JOBS jobs (the first build compiles JUCE and takes several minutes)"
cmake --build "$BUILD_DIR" --parallel "$JOBS" "$@"
