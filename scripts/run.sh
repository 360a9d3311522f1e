#!/usr/bin/env bash
# Builds the standalone program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh --target Cadenzium_Standalone
echo "== Starting the standalone program (choose a sound output under Options, Audio/MIDI Settings)"
exec "${CZ_BUILD_DIR:-build}/Cadenzium_artefacts/${CZ_BUILD_TYPE:-RelWithDebInfo}/Standalone/Cadenzium" "$@"
