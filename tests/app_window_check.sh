#!/usr/bin/env bash
# Runs the program in a real window on a virtual X display with Mesa's software OpenGL, over a
# writer-made world, and checks that the window shows exactly the frame the program holds;
# app_window_check.py then ends the program with SIGTERM and expects a clean exit with code 0.
# Exit code 77 (skipped) when xvfb-run is not installed.
set -u
program=$1
writer=$2
here=$(cd "$(dirname "$0")" && pwd)
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$writer" "$work" || exit 1
cd "$work"
# Mesa's driver is unloaded before the leak checker runs and its blocks then look lost; the
# headless program test checks the program's own leaks. The last setting of an option wins.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
XDG_CONFIG_HOME="$work" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 \
MESA_SHADER_CACHE_DISABLE=true \
  xvfb-run -a -s "-screen 0 1024x768x24" python3 "$here/app_window_check.py" "$program" \
    "$work/frame.ppm"
