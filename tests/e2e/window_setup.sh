# Sourced by the window tests with BIN_DIR TOOLS_DIR as arguments: re-runs the calling script under its own
# Xvfb server, then sets bin_dir, tools_dir and work, a temporary folder holding a copy of the executable's
# folder in "$work/app" (removed on exit; the window started by start_app is stopped too). The caller defines
# fail MESSAGE. CERTAVO_E2E_PRELOAD names a library preloaded into the executable only (the slow-frame runs).
bin_dir=$(cd "$1" && pwd)
tools_dir=$(cd "$2" && pwd)
if [ -z "${CERTAVO_E2E_INNER:-}" ]; then
  export CERTAVO_E2E_INNER=1
  exec xvfb-run -a -s "-screen 0 2560x1600x24 -nolisten tcp" "$0" "$bin_dir" "$tools_dir"
fi

export LIBGL_ALWAYS_SOFTWARE=1
work=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/app/profiles"
cp "$bin_dir/certavo" "$work/app/"
cp -r "$bin_dir/extensions" "$work/app/"

# Each step waits for what it expects until this deadline, so a busy machine or slow frames only take longer.
deadline=120

# until_shown WHAT TEST...: runs TEST until it succeeds; fails naming WHAT when the deadline passes (saying
# whether the window is still drawn) or the window's program ends first.
until_shown() {
  local what=$1 end=$((SECONDS + deadline))
  shift
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended before $what"
    if [ "$SECONDS" -ge "$end" ]; then
      shot timed-out
      drawn timed-out || fail "window not drawn: $what never came within $deadline s"
      fail "$what never came within $deadline s"
    fi
    sleep 0.1
  done
}

# start_app DIR: starts the copied executable from DIR (output in $work/stdout, $work/stderr); sets pid and win.
start_app() {
  local preload=()
  [ -z "${CERTAVO_E2E_PRELOAD:-}" ] || preload=(env "LD_PRELOAD=$CERTAVO_E2E_PRELOAD")
  (cd "$1" && exec "${preload[@]}" "$work/app/certavo" > "$work/stdout" 2> "$work/stderr") &
  pid=$!
  win=$(timeout "$deadline" xdotool search --sync --name "Certavo" | head -n1)
  [ -n "$win" ] || fail "the window did not appear within $deadline s"
  [ -z "${preload[*]}" ] || [ ! -r "/proc/$pid/maps" ] || grep -qF "$CERTAVO_E2E_PRELOAD" "/proc/$pid/maps" ||
    fail "$CERTAVO_E2E_PRELOAD is not loaded into the program"
}

# stop_app: asks the window to close as a window manager does; fails unless the program then exits with 0.
stop_app() {
  "$tools_dir/close_window" "$win" || fail "close request not sent"
  timeout "$deadline" tail --pid="$pid" -f /dev/null || fail "did not exit within $deadline s of the close request"
  local rc=0
  wait "$pid" || rc=$?
  pid=
  [ "$rc" -eq 0 ] || { cat "$work/stderr" >&2; fail "exit status $rc"; }
}

# shot NAME: a screenshot of the whole screen in $work/NAME.png.
shot() {
  import -window root "$work/$1.png" || fail "screenshot failed"
}

# drawn NAME: the screenshot holds a drawn window: well over a thousand colours, where a blank one holds only the
# clear colour and a cursor, and the screen before the first frame one flat colour.
drawn() {
  [ "$(identify -format '%k' "$work/$1.png")" -gt 100 ]
}

shot_drawn() {
  shot "$1" && drawn "$1"
}

# wait_drawn WHAT NAME: waits for the first drawn frame after WHAT; its screenshot is NAME.
wait_drawn() {
  until_shown "a drawn frame after $1" shot_drawn "$2"
}
