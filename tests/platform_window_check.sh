#!/usr/bin/env bash
# Runs the window check on a virtual X display with Mesa's software OpenGL, ends it with
# SIGTERM once it has checked its pictures, and passes when it exits cleanly with code 0.
# Exit code 77 (skipped) when xvfb-run is not installed.
set -u
program=$1
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed"; exit 77; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
suppressions="$(cd "$(dirname "$0")" && pwd)/platform_window_check.supp"
# No shader cache: the test writes nothing under the home directory, and the cache's thread
# trips the leak checker's stop-the-world at exit.
LSAN_OPTIONS="suppressions=$suppressions${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
SDL_VIDEODRIVER=x11 LIBGL_ALWAYS_SOFTWARE=1 MESA_SHADER_CACHE_DISABLE=true \
  xvfb-run -a -s "-screen 0 1024x768x24" "$program" >"$log" 2>&1 &
runner=$!
pid=
for _ in $(seq 1 600); do
  pid=$(sed -n 's/^ready \([0-9][0-9]*\)$/\1/p' "$log")
  [ -n "$pid" ] && break
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$pid" ]; then
  cat "$log"
  kill "$runner" 2>/dev/null
  echo "the window check never became ready"
  exit 1
fi
kill -TERM "$pid"
wait "$runner"
status=$?
cat "$log"
grep -q '^clean exit$' "$log" || { echo "no clean exit"; exit 1; }
exit $status
