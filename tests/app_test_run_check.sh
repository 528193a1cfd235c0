#!/usr/bin/env bash
# app_test_run_check.sh PROGRAM WORLD: two headless runs of the program with --test-run on the
# world print the same state hash, the one recorded below (every compiler must reach it: the
# enemies' draws and arithmetic are in a fixed order), and the enemies' shots have lowered the
# craft's shields. A change to the enemies or the demo world records it anew.
set -euo pipefail
recorded=9e328b824aea1f07
program=$1
world=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$world" "$dir/WORLD.VLT"
cd "$dir"
run() {
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME="$dir" \
        timeout 60 "$program" --test-run "$1"
}
first=$(run 300)
second=$(run 300)
echo "first: $first"
echo "second: $second"
[[ $first =~ ^state\ [0-9a-f]{16}$'\n'shields\ ([0-9.]+)\ of\ ([0-9.]+)$ ]] ||
    { echo "no state and shields lines"; exit 1; }
awk -v left="${BASH_REMATCH[1]}" -v full="${BASH_REMATCH[2]}" 'BEGIN { exit !(left < full) }' ||
    { echo "the shields did not fall"; exit 1; }
[[ $first == "$second" ]] || { echo "the runs differ"; exit 1; }
[[ $first == "state $recorded"$'\n'* ]] || { echo "the state is not the recorded $recorded"; exit 1; }
