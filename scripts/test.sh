#!/usr/bin/env bash
# Builds everything and runs every test: page scripts under Node, native tests under
# CTest, the page in headless Chromium, and the page window under Xvfb (the real
# WebKit window in a JUCE window, a VST3 host and the standalone program).
# Every suite runs even when an earlier one fails; the last line sums them all up, and
# the exit status is non-zero when any suite failed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh

LOGS="$(mktemp -d)"
trap 'rm -rf "$LOGS"' EXIT
SUITES=4
summary=()
all_passed=true

# "P passed, F failed" from the counts a suite prints at its end (? when it printed none).
counts() {  # suite, log
  local program
  case "$1" in
    node) program='/^ℹ pass [0-9]+/ { p = $3 } /^ℹ fail [0-9]+/ { f = $3 }' ;;
    ctest) program='/ tests failed out of [0-9]+/ { f = $4; p = $9 - $4 }' ;;
  esac
  awk "BEGIN { p = \"?\"; f = \"?\" } $program END { print p \" passed, \" f \" failed\" }" "$2"
}

run_suite() {  # number, title, kind of counts, command...
  local number=$1 title=$2 kind=$3 log="$LOGS/$1.log" status=0 result
  shift 3
  echo "== $number of $SUITES: $title"
  "$@" 2>&1 | tee "$log" || status=$?
  result=$(counts "$kind" "$log")
  if [ "$status" -ne 0 ]; then
    all_passed=false
    result="$result (exit status $status)"
  fi
  summary+=("$title: $result")
}

run_suite 1 "page scripts" node node --test --test-reporter=spec tests/js/
run_suite 2 "native" ctest ctest --test-dir "${CZ_BUILD_DIR:-build}" --output-on-failure --parallel "${CZ_JOBS:-$(nproc)}"
run_suite 3 "page in headless Chromium" node node --test --test-reporter=spec tests/e2e/
# One test file at a time: they measure idle CPU and wait on real windows.
run_suite 4 "page window under Xvfb" node xvfb-run -a -s "-screen 0 1920x1080x24" \
  node --test --test-concurrency=1 --test-reporter=spec tests/window/

joined=$(printf '%s; ' "${summary[@]}")
if $all_passed; then
  echo "== All suites passed. ${joined%; }"
else
  echo "== SOME TESTS FAILED. ${joined%; }"
  exit 1
fi
