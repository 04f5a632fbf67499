#!/usr/bin/env bash
# Starts the real executable under Xvfb from a foreign working directory, checks that the window appears and
# draws, closes it like a window manager would and checks the normal shutdown (exit 0, history.log beside
# the binary). Usage: run_window_test.sh BIN_DIR TOOLS_DIR
set -euo pipefail
. "$(dirname "$0")/window_setup.sh"
mkdir -p "$work/elsewhere"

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

# A profile whose .cnf names a provider module: the window starts without loading it.
printf '#include <stdio.h>\n__attribute__((constructor)) static void mark(void) {\n  FILE* f = fopen("%s", "w");\n  if (f) fclose(f);\n}\n' \
  "$work/module-was-loaded" > "$work/marker.c"
cc -shared -fPIC -o "$work/marker.so" "$work/marker.c" || fail "cannot build the marker module"
printf '%s\n' 'openssl_conf = certavo_init' '[certavo_init]' 'providers = certavo_providers' \
  '[certavo_providers]' 'default = certavo_default' 'marker = certavo_marker' '[certavo_default]' 'activate = 1' \
  '[certavo_marker]' "module = $work/marker.so" 'activate = 1' > "$work/app/module.cnf"
"$tools_dir/certavo_util_probe" save-profile "$work/app/profiles/profile.json" > /dev/null || fail "cannot save a profile"
sed -i 's|"cnfFilename": "[^"]*"|"cnfFilename": "module.cnf"|' "$work/app/profiles/profile.json"
grep -q '"cnfFilename": "module.cnf"' "$work/app/profiles/profile.json" || fail "profile not pointed at module.cnf"
run_once -
[ ! -e "$work/module-was-loaded" ] || fail "start-up loaded the module named by the profile's .cnf"
echo "e2e: window opened, drew and shut down cleanly"
