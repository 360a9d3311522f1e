#!/usr/bin/env bash
# Checks JUCE's Linux browser as we build it (cmake/juce-linux-webbrowser.patch) in
# a real window under Xvfb, in both ways its WebKit process starts: the program
# started again (a JUCE application, as the standalone program) and a fork of the
# running process (as inside a plug-in's host). For each: an idle open window uses
# next to no CPU, closing it ends everything, killing the WebKit process neither
# spins nor keeps the window from closing, and a WebKit process whose window
# program died ends by itself. Then the page's local storage, kept in the user data
# folder of the browser options, outlives the program and is the same for both. Last,
# without WebKit (hidden in a mount namespace of this script's own, where allowed) the
# window says where the page can be opened instead.
set -uo pipefail
cd "$(dirname "$0")/../.."

BUILD_DIR="${CZ_BUILD_DIR:-build}"
if [ -z "${CZ_UNDER_XVFB:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" env CZ_UNDER_XVFB=1 "$0" "$@"
fi

# A program that died early leaves its input pipe without a reader: writing "quit"
# must not end this script.
trap '' PIPE

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
passed=0
failed=0

result() {  # name, outcome (0 passes), detail
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "ok: $1"
  else failed=$((failed + 1)); echo "FAILED: $1 ($3)"; fi
}

# Starts the window program with a pipe as its input (a line "quit" closes it) and
# waits until its page has called back through the bridge.
start_window() {
  rm -f "$WORK/in"; mkfifo "$WORK/in"
  "$@" < "$WORK/in" > "$WORK/out" 2>"$WORK/err" &
  WINDOW=$!
  exec 3>"$WORK/in"
  for _ in $(seq 600); do
    grep -q '^page: ' "$WORK/out" && break
    kill -0 "$WINDOW" 2>/dev/null || break
    sleep 0.1
  done
  BROWSER=$(pgrep -P "$WINDOW" | head -1)
  grep -q '^page: ' "$WORK/out" && [ -n "$BROWSER" ]
}

# Ends the window program as closing its window does; fails if it takes over 10 s
# or does not exit cleanly.
close_window() {
  echo quit >&3; exec 3>&-
  for _ in $(seq 100); do
    kill -0 "$WINDOW" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$WINDOW" 2>/dev/null; then kill -9 "$WINDOW"; wait "$WINDOW" 2>/dev/null; CLOSED="still running after 10 s"; return 1; fi
  wait "$WINDOW"
  local status=$?
  CLOSED="exit status $status"
  return $status
}

gone_within_10s() {
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# CPU used by a process over two seconds, in percent of one core.
cpu_percent() {
  local before after
  before=$(awk '{ print $14 + $15 }' "/proc/$1/stat")
  sleep 2
  after=$(awk '{ print $14 + $15 }' "/proc/$1/stat")
  echo $(( (after - before) * 100 / ($(getconf CLK_TCK) * 2) ))
}

check_program() {  # label, command...
  local label="$1"; shift
  local cpu

  if start_window "$@"; then
    sleep 1
    cpu=$(cpu_percent "$WINDOW")
    result "$label: an idle open window uses little CPU ($cpu% of a core)" $(( cpu < 20 ? 0 : 1 )) "$cpu% of a core"
    close_window; result "$label: closing the window ends the program" $? "$CLOSED"
    gone_within_10s "$BROWSER"; result "$label: closing the window ends the WebKit process" $? "still running"
  else
    result "$label: the page shows in the window" 1 "$(cat "$WORK/out" "$WORK/err" | head -5)"
    close_window
  fi

  if start_window "$@"; then
    kill -9 "$BROWSER"; sleep 1
    cpu=$(cpu_percent "$WINDOW")
    result "$label: a killed WebKit process leaves the window idle ($cpu% of a core)" $(( cpu < 20 ? 0 : 1 )) "$cpu% of a core"
    close_window; result "$label: the window closes after its WebKit process was killed" $? "$CLOSED: $(tail -3 "$WORK/err")"
  else
    close_window
  fi

  if start_window "$@"; then
    kill -9 "$WINDOW"; wait "$WINDOW" 2>/dev/null; exec 3>&-
    gone_within_10s "$BROWSER"; result "$label: an orphaned WebKit process ends by itself" $? "still running"
    kill -9 "$BROWSER" 2>/dev/null
  else
    close_window
  fi
}

check_shared_storage() {
  local port=$((40000 + $$ % 10000)) first="" second=""
  if start_window "$BUILD_DIR/BridgeTestWindow" --window --port "$port" --data "$WORK/data"; then
    first=$(grep '^page: ' "$WORK/out")
  fi
  close_window
  if start_window "$BUILD_DIR/BridgeTestServer" --window --port "$port" --data "$WORK/data"; then
    second=$(grep '^page: ' "$WORK/out")
  fi
  close_window
  [ "$first" = "page: stored null" ] && [ "$second" = "page: stored kept" ] && [ -n "$(ls -A "$WORK/data")" ]
  result "the page's local storage lives in the user data folder and outlives the program" $? "$first / $second"
}

check_without_webkit() {
  local hide=""
  for lib in /usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0 /usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.0.so.37; do
    [ -e "$lib" ] && hide="$hide mount --bind /dev/null $lib &&"
  done
  if ! unshare -m true 2>/dev/null; then
    echo "skipped: without WebKit (no mount namespace here)"
    return
  fi
  rm -f "$WORK/in"; mkfifo "$WORK/in"
  unshare -m sh -c "$hide exec \"\$@\"" sh "$BUILD_DIR/BridgeTestWindow" --window < "$WORK/in" > "$WORK/out" 2>"$WORK/err" &
  WINDOW=$!
  exec 3>"$WORK/in"
  for _ in $(seq 600); do
    grep -q '^browser: ' "$WORK/out" && break
    sleep 0.1
  done
  grep -q '^browser: not shown' "$WORK/out" && [ -z "$(pgrep -P "$WINDOW")" ]
  local shown=$?
  close_window
  local closed=$?
  [ $shown -eq 0 ] && [ $closed -eq 0 ]
  result "without WebKit the window shows where to open the page and closes cleanly" $? "$CLOSED: $(cat "$WORK/out" "$WORK/err" | head -3)"
}

check_program "standalone" "$BUILD_DIR/BridgeTestWindow" --window
check_program "plug-in" "$BUILD_DIR/BridgeTestServer" --window
check_shared_storage
check_without_webkit

echo "browser faults: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
