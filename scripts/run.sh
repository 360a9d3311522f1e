#!/usr/bin/env bash
# Builds the standalone program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh --target Cadenzium_Standalone
exec "${CZ_BUILD_DIR:-build}/Cadenzium_artefacts/${CZ_BUILD_TYPE:-RelWithDebInfo}/Standalone/Cadenzium" "$@"
