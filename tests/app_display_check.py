"""Starts the program over the demo world with its splash: a second, borderless window is up
beside the one titled QUELLMARK until the first key. Then switches the cockpit off (C) and
the window to 320 x 240 (F2). Ends the program with SIGTERM and expects exit code 0. (Full
screen is not checked here: without a window manager the X server never resizes the window.)"""
import re
import signal
import subprocess
import sys
import time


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


def main():
    child = subprocess.Popen([sys.argv[1], "--single-player"])
    failures = []
    if not wait_for(lambda: len(windows(child.pid)) >= 2):
        failures.append("no splash beside the window")
    titled = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^QUELLMARK$"],
                            capture_output=True, text=True).stdout.split()
    if not titled:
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
    child.send_signal(signal.SIGTERM)
    code = child.wait(timeout=60)
    print(f"exit code {code}")
    return 0 if not failures and code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
