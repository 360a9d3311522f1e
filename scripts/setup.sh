#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine; safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config ccache
  juce-modules-source          # JUCE 7.0.5 modules, CMake support, juceaide
  libgtest-dev libgmock-dev
  libwebkit2gtk-4.1-dev        # the page window program: GTK 3 and WebKit2GTK
  python3-mido midicsv unzip   # outside readers of the MIDI files and ZIP packs
  chromium xvfb xauth          # headless screen tests and the window under Xvfb
  xdotool libgtk2.0-0          # window tests: real clicks, and a host with GTK 2 loaded
  openssl                      # the stand-in website's certificate in the screen tests
  clang libclang-rt-dev        # the sanitized fuzzer of tests/fuzz.sh
)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs npm)

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "== Updating Debian's package lists"
  $SUDO apt-get update -qq
  echo "== Installing ${#missing[@]} Debian packages (several minutes on a new machine): ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.package-lock.json
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp.ci"; then
  echo "== Installing the page's Node packages (npm ci)"
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp.ci"
fi
