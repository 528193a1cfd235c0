#!/usr/bin/env bash
# Runs a check script in a scratch directory holding the world, on a virtual X display with
# Mesa's software OpenGL: xvfb_check.sh WORLD SCRIPT.py ARGUMENTS... Exit code 77 (skipped) when
# xvfb-run or xdotool is not installed.
set -u
world=$1
script=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$world" "$work/WORLD.VLT" || exit 1
cd "$work"
# Mesa's driver is unloaded before the leak checker runs and its blocks then look lost.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
XDG_CONFIG_HOME="$work" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 \
MESA_SHADER_CACHE_DISABLE=true \
  xvfb-run -a -s "-screen 0 1024x768x24" python3 "$here/$script" "$@"
