#!/usr/bin/env bash
# Starts the real executable under Xvfb from a foreign working directory, checks that the window appears and
# draws, closes it like a window manager would and checks the normal shutdown (exit 0, history.log beside
# the binary). Usage: run_window_test.sh BIN_DIR TOOLS_DIR
set -euo pipefail
. "$(dirname "$0")/window_setup.sh"
mkdir -p "$work/elsewhere"

fail() { echo "e2e: $*" >&2; exit 1; }

# run_once SEED: starts, waits for a drawn frame, closes; SEED is the history.log to lay down first ("-" for none).
run_once() {
  local seed=$1
  rm -f "$work/app/history.log"
  [ "$seed" = "-" ] || printf '%b' "$seed" > "$work/app/history.log"
  start_app "$work/elsewhere"
  wait_drawn "start-up" shot
  stop_app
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
