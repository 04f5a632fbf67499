# Sourced by the window tests with BIN_DIR TOOLS_DIR as arguments: re-runs the calling script under its own
# Xvfb server, then sets bin_dir, tools_dir and work, a temporary folder holding a copy of the executable's
# folder in "$work/app" (removed on exit; a test that starts the window sets pid so it is stopped too).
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
