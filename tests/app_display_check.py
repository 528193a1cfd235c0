"""Starts the program over the demo world with its splash: a second, borderless window is up
beside the one titled QUELLMARK until the first key. Then switches the cockpit off (C) and
the window to 320 x 240 (F2). Ends the program with SIGTERM and expects exit code 0. Then
starts it once more without a game type, so that the splash is up over "Select type of game",
and clicks through it. (Full screen is checked by app_menu_check.py.)"""
import re
import select
import signal
import subprocess
import sys
import time

from app_session_check import Dialog
from app_window_check import ended

GAME_TYPE = (186, 62)  # "Select type of game" in its units


def windows(pid):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                          capture_output=True, text=True).stdout.split()


def wait_for(condition, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return False


def size_of(window):
    text = subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True,
                          text=True).stdout
    found = re.search(r"Geometry: (\d+)x(\d+)", text)
    return (int(found.group(1)), int(found.group(2))) if found else (0, 0)


def names_of(pid):
    return [subprocess.run(["xdotool", "getwindowname", w], capture_output=True,
                           text=True).stdout.strip() for w in windows(pid)]


def start_with_splash(program, arguments, **popen):
    """Starts the program and waits for the untitled splash beside the QUELLMARK window. A
    loaded machine may start it so slowly that the splash's 12 s are up before the window shows,
    so a second start is allowed; what was seen is printed when neither showed both."""
    seen = []
    for attempt in range(2):
        child = subprocess.Popen([program] + arguments, **popen)
        started = time.time()

        def both_up():
            names = names_of(child.pid)
            if not seen or seen[-1][2] != names:
                seen.append((attempt + 1, round(time.time() - started, 1), names))
            return "" in names and "QUELLMARK" in names

        if wait_for(both_up):
            return child, None
        child.kill()
        child.wait()
    return subprocess.Popen([program, "-Embedding"] + arguments, **popen), \
        "no splash beside the window (seen: " + ", ".join(f"start {a} at {t} s {n}" for a, t, n in seen) + ")"


def splash_over_the_dialog(program):
    """Without a choice on the command line "Select type of game" opens while the splash is
    still up: a click on the splash over the dialog's "Single player" closes the splash and
    reaches nothing else; a second click there starts the game, which the test pattern's
    "ready" then reports."""
    child, failure = start_with_splash(program, ["--test-pattern", "frame.ppm"],
                                       stdout=subprocess.PIPE, text=True)
    if failure:
        child.kill()
        return [failure]
    failures = []
    window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^QUELLMARK$"],
                            capture_output=True, text=True).stdout.split()[0]
    game_type = Dialog(window, GAME_TYPE)
    single_player = game_type.point((47, 17))

    def ready(seconds):
        waited, _, _ = select.select([child.stdout], [], [], seconds)
        return bool(waited) and child.stdout.readline().startswith("ready ")

    # Taken while the splash is up, the click goes nowhere, whether the dialog's loop or the
    # start-up before it reads it.
    game_type.click(single_player, held=False)
    if not wait_for(lambda: len(windows(child.pid)) == 1):
        failures.append("the click left the splash up")
    if ready(5):
        failures.append("the click that closed the splash also chose the game")
    else:
        # The pointer is still there: a move to where it is would wait for a motion.
        subprocess.run(["xdotool", "click", "1"], check=True)
        if not ready(60):
            failures.append("Single player after the splash started no game")
    child.send_signal(signal.SIGTERM)
    code = child.wait(timeout=60)
    if code != 0:
        failures.append(f"exit code {code} after the dialog")
    return failures


def main():
    child, failure = start_with_splash(sys.argv[1], ["--single-player"])
    failures = [failure] if failure else []
    titled = []

    def find_titled():
        titled[:] = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                    "^QUELLMARK$"], capture_output=True, text=True).stdout.split()
        return titled

    if not wait_for(find_titled):
        child.kill()
        print("no window titled QUELLMARK")
        return 1
    window = titled[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False)
    subprocess.run(["xdotool", "key", "--window", window, "space"], check=True)
    if not wait_for(lambda: len(windows(child.pid)) == 1):
        failures.append("the key left the splash up")
    width, height = size_of(window)
    for keys in (["c"], ["F2"]):
        subprocess.run(["xdotool", "key", "--window", window] + keys, check=True)
        time.sleep(0.5)
    if not wait_for(lambda: size_of(window)[0] == 320):
        failures.append(f"F2 without the cockpit left the window at {size_of(window)}")
    small = size_of(window)
    print(f"window {width}x{height}, then {small}; " + ("; ".join(failures) or "all as expected"))
    code = ended(child)
    dialog = splash_over_the_dialog(sys.argv[1])
    print("splash over the game-type dialog: " + ("; ".join(dialog) or "as expected"))
    return 0 if not failures and not dialog and code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
