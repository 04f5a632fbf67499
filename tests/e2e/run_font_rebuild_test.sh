#!/usr/bin/env bash
# Starts the real executable under Xvfb with a saved profile, triggers every font rebuild the Profiles tab
# offers (Load Profile, the CJK tick, Apply New Font Size), several in a row, and checks after each that the
# window is still drawn. Usage: run_font_rebuild_test.sh BIN_DIR TOOLS_DIR
#
# The clicks go to fixed points: with no imgui.ini the main window opens at ImGui's default place and size,
# and the saved initial profile fixes fonts and spacing. Each click is checked to have changed the part of
# the window it aims at, so a layout change fails here instead of passing without a rebuild.
set -euo pipefail
. "$(dirname "$0")/window_setup.sh"
# MESA_DEBUG makes the driver report GL errors on standard error.
export MESA_DEBUG=1
"$tools_dir/certavo_util_probe" save-profile "$work/app/profiles/profile.json" > /dev/null

fail() { echo "e2e fonts: $*" >&2; exit 1; }

# Regions (WxH+X+Y) and click points of the Profiles tab in that layout.
status_line=1200x60+0+1440
load_profile=(270 261)
cjk_tick=(120 485)
cjk_box=28x28+106+471
font_size_slider=(620 597)
apply_font_size=(460 626)
font_size_row=340x28+376+584

n=0
shot() {
  n=$((n + 1))
  import -window root "$work/shot$n.png" || fail "screenshot failed"
  echo "$work/shot$n.png"
}

# A drawn window holds well over a thousand colours; a blank one only the clear colour and a cursor.
expect_drawn() {
  local colours
  colours=$(identify -format '%k' "$1")
  [ "$colours" -gt 100 ] || fail "window not drawn after $2 ($colours colours)"
}

expect_changed() {
  local diff
  diff=$(compare -metric AE <(convert "$1" -crop "$3" +repage png:-) <(convert "$2" -crop "$3" +repage png:-) \
    null: 2>&1 || true)
  [ "${diff%% *}" != 0 ] || fail "$4 did not change what it aims at (layout moved?)"
}

# click X Y WHAT [SECONDS]: clicks, moves the pointer away (no hover, no tooltip), lets frames pass.
click() {
  xdotool mousemove "$1" "$2" click 1 mousemove 2400 1550
  sleep "${4:-2}"
}

(cd "$work/app" && exec ./certavo > "$work/stdout" 2> "$work/stderr") &
pid=$!
win=$(timeout 60 xdotool search --sync --name "Certavo" | head -n1) || fail "window did not appear"
sleep 3
before=$(shot)
expect_drawn "$before" "start-up"

click "${load_profile[@]}"
after=$(shot)
expect_changed "$before" "$after" "$status_line" "Load Profile"
expect_drawn "$after" "Load Profile"

before=$after
click "${cjk_tick[@]}" 5  # the CJK atlas takes a few seconds to bake
after=$(shot)
expect_changed "$before" "$after" "$cjk_box" "the CJK tick"
expect_drawn "$after" "ticking CJK glyphs"

before=$after
click "${cjk_tick[@]}"
after=$(shot)
expect_changed "$before" "$after" "$cjk_box" "the CJK untick"
expect_drawn "$after" "unticking CJK glyphs"

for i in 1 2 3; do
  click "${load_profile[@]}"
  expect_drawn "$(shot)" "Load Profile #$i in a row"
done

before=$(shot)
click "${font_size_slider[@]}" 1
click "${apply_font_size[@]}"
after=$(shot)
expect_changed "$before" "$after" "$font_size_row" "Apply New Font Size"
expect_drawn "$after" "Apply New Font Size"

"$tools_dir/close_window" "$win" || fail "close request not sent"
timeout 30 tail --pid="$pid" -f /dev/null || fail "did not exit after the close request"
rc=0
wait "$pid" || rc=$?
pid=
[ "$rc" -eq 0 ] || { cat "$work/stderr" >&2; fail "exit status $rc"; }
! grep -m3 'GL_INVALID' "$work/stderr" >&2 || fail "the driver reported GL errors"
echo "e2e fonts: the window drew after every font rebuild"
