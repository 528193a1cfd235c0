"""Starts the program over the demo world, gives its window the keyboard, and compares
screenshots taken while nothing is pressed with ones taken while the thrust key is held; then
ends the program with SIGTERM and expects exit code 0."""
import subprocess
import sys
import time

from app_window_check import ended, screenshot


def window_of(pid, seconds=30):
    """The program's window as soon as it shows: looked for often, so that a window shown
    before its size is final is found at the size it had."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.02)
    return None


def press():
    """A click held long enough for the interface layer, which reads the button once a frame,
    to see it down: a slow frame would miss a press and release sent at once."""
    subprocess.run(["xdotool", "mousedown", "1"], check=True)
    time.sleep(0.3)
    subprocess.run(["xdotool", "mouseup", "1"], check=True)


def drawn(seconds=30):
    """Waits for the first lit pixel on the screen: the game draws only once its world is
    open, and keys sent before that are lost on a slow machine."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        width, height, at = screenshot()
        if any(at(x, y) != (0, 0, 0) for y in range(0, height, 8) for x in range(0, width, 8)):
            return True
        time.sleep(0.2)
    return False


def start_focused(arguments, **popen):
    """Starts the program, waits for its first frame and gives its window the keyboard:
    (process, window); the window is None, and the process killed, when it never showed."""
    child = subprocess.Popen(arguments, **popen)
    window = window_of(child.pid)
    if window is None or not drawn():
        child.kill()
        print("the program never showed its window" if window is None else
              "the program never drew a frame")
        return child, None
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False)
    return child, window


def samples():
    width, height, at = screenshot()
    return [at(x, y) for y in range(0, height, 4) for x in range(0, width, 4)]


def changed(a, b):
    """The share of the lit sample points whose colour differs."""
    lit = [i for i, p in enumerate(a) if p != (0, 0, 0)]
    return sum(a[i] != b[i] for i in lit) / max(len(lit), 1)


def most_change(still, seconds, enough=None):
    """The largest change against the still picture, screenshot by screenshot, until the time
    is up or the change reaches enough: a slow machine draws few frames a second."""
    most = 0.0
    deadline = time.time() + seconds
    while time.time() < deadline and (enough is None or most < enough):
        most = max(most, changed(still, samples()))
    return most


def main():
    child, window = start_focused([sys.argv[1], "--single-player", "-Embedding"])
    if window is None:
        return 1
    time.sleep(1.5)
    still = samples()
    idle = most_change(still, 0.8)
    subprocess.run(["xdotool", "keydown", "--window", window, "a"], check=True)
    flown = most_change(still, 10.0, max(0.2, 3 * idle) + 1e-6)
    subprocess.run(["xdotool", "keyup", "--window", window, "a"], check=True)
    print(f"idle change {idle:.3f}, change while flying {flown:.3f}")
    code = ended(child)
    return 0 if flown > 0.2 and flown > 3 * idle and code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
