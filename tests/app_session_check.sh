#!/usr/bin/env bash
# Hosts a session through the multiplayer dialog in a real window on a virtual X display, with
# xdotool as the player, and joins it from a second, headless program started with a lobby's
# settings. Exit code 77 (skipped) when xvfb-run or xdotool is not installed.
set -u
program=$1
world=$2
probe=$3
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$world" "$work/WORLD.VLT" || exit 1
cd "$work"
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
XDG_CONFIG_HOME="$work" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 \
MESA_SHADER_CACHE_DISABLE=true \
  xvfb-run -a -s "-screen 0 1024x768x24" python3 "$here/app_session_check.py" "$program" "$probe"
