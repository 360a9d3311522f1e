#!/usr/bin/env bash
# Builds the VST3 plug-in and puts it into ~/.vst3, the per-user folder where music
# programs on Linux look for VST3 plug-ins: a copy, or with --link a link to the
# build, so that every later build is picked up (for as long as the build folder stays).
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  "" | --link) ;;
  *) echo "usage: scripts/install-vst3.sh [--link]" >&2; exit 2 ;;
esac

scripts/setup.sh
scripts/build.sh --target Cadenzium_VST3

build="$(cd "${CZ_BUILD_DIR:-build}" && pwd)"
bundle="$build/Cadenzium_artefacts/${CZ_BUILD_TYPE:-RelWithDebInfo}/VST3/Cadenzium.vst3"
target="$HOME/.vst3/Cadenzium.vst3"

mkdir -p "$HOME/.vst3"
rm -rf "$target"  # an earlier copy, or an earlier link (never what it points to)
if [ "${1:-}" = --link ]; then
  ln -s "$bundle" "$target"
  echo "== Linked $target to $bundle"
else
  cp -R "$bundle" "$target"
  echo "== Copied $bundle to $target"
fi
echo "Let your music program scan for new plug-ins; Cadenzium is an instrument by Brindlewick."
