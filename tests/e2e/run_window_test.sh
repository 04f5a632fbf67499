#!/usr/bin/env bash
# Starts the real executable under Xvfb from a foreign working directory, checks that the window appears and
# draws, closes it like a window manager would and checks the normal shutdown (exit 0, history.log beside
# the binary). Usage: run_window_test.sh BIN_DIR TOOLS_DIR
set -euo pipefail
bin_dir=$(cd "$1" && pwd)
tools_dir=$(cd "$2" && pwd)
if [ -z "${CERTAVO_E2E_INNER:-}" ]; then
  export CERTAVO_E2E_INNER=1
  exec xvfb-run -a -s "-screen 0 2560x1600x24 -nolisten tcp" "$0" "$bin_dir" "$tools_dir"
fi

export LIBGL_ALWAYS_SOFTWARE=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app" "$work/elsewhere"
cp "$bin_dir/certavo" "$work/app/"
cp -r "$bin_dir/extensions" "$work/app/"
mkdir -p "$work/app/profiles"

fail() { echo "e2e: $*" >&2; exit 1; }

# run_once SEED: starts, screenshots, closes; SEED is the history.log to lay down first ("-" for none).
run_once() {
  local seed=$1
  rm -f "$work/app/history.log"
  [ "$seed" = "-" ] || printf '%b' "$seed" > "$work/app/history.log"
  (cd "$work/elsewhere" && exec "$work/app/certavo" > "$work/stdout" 2> "$work/stderr") &
  local pid=$!
  local win
  win=$(timeout 60 xdotool search --sync --name "Certavo" | head -n1) || fail "window did not appear"
  sleep 3  # let a few frames draw
  import -window root "$work/shot.png" || fail "screenshot failed"
  local colours
  colours=$(identify -format '%k' "$work/shot.png")
  [ "$colours" -gt 1 ] || fail "screenshot is one flat colour"
  "$tools_dir/close_window" "$win" || fail "close request not sent"
  local rc=0
  timeout 30 tail --pid="$pid" -f /dev/null || fail "did not exit after the close request"
  wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$work/stderr" >&2; fail "exit status $rc"; }
  [ -f "$work/app/history.log" ] || fail "history.log not written beside the binary"
  [ ! -e "$work/elsewhere/history.log" ] || fail "history.log written in the launch folder"
}

run_once -
[ ! -s "$work/app/history.log" ] || fail "history.log should be empty after a run with no history"
run_once 'a\nb\nc\n'
[ "$(cat "$work/app/history.log")" = "$(printf 'a\nb\nc')" ] || fail "seeded history changed"
echo "e2e: window opened, drew and shut down cleanly"
