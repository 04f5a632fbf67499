#!/usr/bin/env bash
# Starts the real executable under Xvfb with a saved profile, triggers every font rebuild the Profiles tab
# offers (Load Profile, the CJK tick, Apply New Font Size), several in a row, and checks after each that the
# window is still drawn. Usage: run_font_rebuild_test.sh BIN_DIR TOOLS_DIR
#
# The status line must show the exact text each step produces: its pixels must equal those of the test tool
# certavo_status_line, which draws that text alone as the program draws its status line.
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

# What the steps show in the status line: the tab entered at start-up, then each Load Profile's success.
startup_status="Profiles"
loaded_status="Profile loaded from: profiles/profile.json"
probe_status=$(cd "$work/app" && "$tools_dir/certavo_util_probe" load-profile profiles/profile.json) ||
  fail "the program does not accept the saved profile: $probe_status"
[ "$probe_status" = "$loaded_status" ] || fail "the profile loads with '$probe_status'"

# Regions (WxH+X+Y) and click points of the Profiles tab in that layout.
status_line=1200x60+0+1440
load_profile=(270 261)
cjk_tick=(120 485)
cjk_box=28x28+106+471
font_size_slider=(620 597)
apply_font_size=(460 626)
font_size_row=340x28+376+584
# Deep in the corner, inside the grip at every font size.
resize_grip=(895 695)

# grab REGION FILE: the pixels of one region (WxH+X+Y) of the screen, raw, so that equal files mean equal pixels.
grab() {
  import -window root -crop "$1" +repage -depth 8 "rgb:$2" || fail "screenshot failed"
}

# changed_at REGION FILE: the region differs from FILE, which then holds it as it is now.
changed_at() {
  grab "$1" "$2.now"
  if cmp -s "$2" "$2.now"; then return 1; fi
  mv "$2.now" "$2"
}

# at X Y WHAT STEP...: does each xdotool STEP and waits until the pixels at X,Y change before the next. ImGui 1.86
# reads the pointer and the buttons as a frame starts, so each event needs a frame of its own to be seen.
at() {
  local x=$1 y=$2 what=$3
  shift 3
  local spot="6x6+$((x - 3))+$((y - 3))" step
  grab "$spot" "$work/spot"
  for step in "$@"; do
    # shellcheck disable=SC2086  # a step is xdotool's words
    xdotool $step
    until_shown "the change at $x,$y after '$step' ($what; layout moved?)" changed_at "$spot" "$work/spot"
  done
}

# pass X Y WHAT: the pointer over X,Y and away again.
pass() {
  at "$1" "$2" "$3" "mousemove $1 $2" "mousemove 2400 1550"
}

# click X Y WHAT: clicks X,Y, then passes over the main window's resize grip: those events come after the release
# was drawn, so the frame that shows them started after any font rebuild the click asked for (a rebuild runs
# before the next frame's events), and the pointer has left what it clicked.
click() {
  at "$1" "$2" "$3" "mousemove $1 $2" "mousedown 1" "mouseup 1"
  pass "${resize_grip[@]}" "the resize grip after $3"
}

# reference LEVEL TEXT NAME: the status line as the program draws TEXT at LEVEL (0 information, 3 success), as
# raw pixels in $work/NAME, from certavo_status_line started in the program's folder (same profile and fonts).
reference() {
  (cd "$work/app" && exec "$tools_dir/certavo_status_line" "$1" "$2" > "$work/reference.out" 2> "$work/stderr") &
  pid=$!
  win=$(timeout "$deadline" xdotool search --sync --name "status line reference" | head -n1)
  [ -n "$win" ] || fail "the status line reference did not appear within $deadline s"
  until_shown "the status line reference of '$2'" grep -qx ready "$work/reference.out"
  grab "$status_line" "$work/$3"
  stop_app
}

# expect_status NAME TEXT REFERENCE: the status line of screenshot NAME is the reference's, so it shows TEXT.
expect_status() {
  convert "$work/$1.png" -crop "$status_line" +repage -depth 8 "rgb:$work/status.now" || fail "cannot crop $1"
  cmp -s "$work/status.now" "$work/$3" || fail "the status line after $1 does not show '$2'"
}

# expect_changed BEFORE AFTER REGION WHAT: the click WHAT changed REGION between the two screenshots.
expect_changed() {
  convert "$work/$1.png" -crop "$3" +repage -depth 8 "rgb:$work/region.before" || fail "cannot crop $1"
  convert "$work/$2.png" -crop "$3" +repage -depth 8 "rgb:$work/region.after" || fail "cannot crop $2"
  ! cmp -s "$work/region.before" "$work/region.after" || fail "$4 did not change what it aims at (layout moved?)"
}

# expect_drawn NAME WHAT: a screenshot taken now, after the click WHAT, shows the window drawn.
expect_drawn() {
  shot "$1"
  drawn "$1" || fail "window not drawn after $2"
}

reference 0 "$startup_status" status.startup
reference 3 "$loaded_status" status.loaded

start_app "$work/app"
wait_drawn "start-up" first
# ImGui lays out tab bars, columns and the status bar in the frame after the first: a pass over Load Profile,
# drawn alike in both, waits for a later frame.
pass "${load_profile[@]}" "hovering Load Profile"
shot before
expect_status before "$startup_status" status.startup

click "${load_profile[@]}" "Load Profile"
expect_drawn after "Load Profile"
expect_status after "$loaded_status" status.loaded

click "${cjk_tick[@]}" "the CJK tick"
expect_drawn ticked "ticking CJK glyphs"
expect_changed after ticked "$cjk_box" "the CJK tick"

click "${cjk_tick[@]}" "the CJK untick"
expect_drawn unticked "unticking CJK glyphs"
expect_changed ticked unticked "$cjk_box" "the CJK untick"
# The tick and the untick leave the status line alone (with CJK glyphs in the atlas its text is drawn apart).
expect_status unticked "$loaded_status" status.loaded

for i in 1 2 3; do
  click "${load_profile[@]}" "Load Profile #$i"
  expect_drawn "again$i" "Load Profile #$i in a row"
  expect_status "again$i" "$loaded_status" status.loaded
done

click "${font_size_slider[@]}" "the font size slider"
expect_drawn moved "moving the font size slider"
expect_changed "again3" moved "$font_size_row" "the font size slider"
expect_status moved "$loaded_status" status.loaded
click "${apply_font_size[@]}" "Apply New Font Size"
expect_drawn applied "Apply New Font Size"
expect_changed moved applied "$font_size_row" "Apply New Font Size"

stop_app
! grep -m3 'GL_INVALID' "$work/stderr" >&2 || fail "the driver reported GL errors"
echo "e2e fonts: the window drew after every font rebuild"
