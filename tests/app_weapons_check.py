"""Starts the program over the demo world, gives its window the keyboard, and compares
screenshots taken while nothing is pressed with the frames after Space fired a missile at the
wall ahead (its smoke, its explosion and the explosion's light) and, turned down to the floor
away from the flying enemies, while Ctrl held the gun's trigger; then ends the program with
SIGTERM and expects exit code 0."""
import subprocess
import sys
import time

from app_flight_check import most_change, samples, start_focused
from app_window_check import ended


def screen_bytes():
    return subprocess.run(["xwd", "-root", "-silent"], check=True, capture_output=True).stdout


def most_bytes_changed(still, seconds, enough=None):
    """The most bytes of the whole screen that differ from the still one, until the time is up
    or they reach enough: the gun's marks are small enough to fall between the sample points."""
    most = 0
    deadline = time.time() + seconds
    while time.time() < deadline and (enough is None or most < enough):
        most = max(most, sum(a != b for a, b in zip(still, screen_bytes())))
    return most


def tap(window, key):
    """A key held for a moment, so that a slow frame still sees it down."""
    subprocess.run(["xdotool", "keydown", "--window", window, key], check=True)
    time.sleep(0.3)
    subprocess.run(["xdotool", "keyup", "--window", window, key], check=True)


def main():
    child, window = start_focused([sys.argv[1], "--single-player", "-Embedding"])
    if window is None:
        return 1
    time.sleep(1.5)
    still = samples()
    idle = most_change(still, 1.0)
    tap(window, "space")
    fired = most_change(still, 8.0, max(0.01, 3 * idle) + 1e-6)
    # Down to the hangar's floor, away from the arena where the flying enemies move.
    subprocess.run(["xdotool", "keydown", "--window", window, "Down"], check=True)
    time.sleep(1.0)
    subprocess.run(["xdotool", "keyup", "--window", window, "Down"], check=True)
    time.sleep(1.0)
    settled = screen_bytes()
    idle_bytes = most_bytes_changed(settled, 1.0)
    subprocess.run(["xdotool", "keydown", "--window", window, "ctrl"], check=True)
    shot = most_bytes_changed(settled, 8.0, 10 * (idle_bytes + 1) + 1)
    subprocess.run(["xdotool", "keyup", "--window", window, "ctrl"], check=True)
    print(f"idle change {idle:.4f}, after the missile {fired:.4f}; "
          f"bytes changed idle {idle_bytes}, with the gun {shot}")
    code = ended(child)
    return 0 if fired > 0.01 and fired > 3 * idle and shot > 10 * (idle_bytes + 1) and \
        code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
