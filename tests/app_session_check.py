"""Starts the program with the multiplayer choice, works its dialog with xdotool (the loopback
provider, a player name, a session name, Create Session), checks that the session it hosts has
its player, starts a second program headless that joins with a lobby's settings, checks that the
session then has two players, and ends both programs with SIGTERM, expecting exit code 0."""
import os
import signal
import socket
import subprocess
import sys
import time

from app_flight_check import press, window_of
from app_window_check import screenshot

# The dialog's layout in its units, and how the interface layer draws it: 1.5 pixels across and
# 1.625 down per unit, inside a window padding of 8 pixels below a title bar of 19.
DIALOG = (257, 166)
UNIT = (1.5, 1.625)
PADDING, TITLE = 8, 19
PROVIDERS = (7, 17)
ROW = 17  # one list box row in pixels
SESSION = (58, 102)
PLAYER_NAME = (58, 126)
CREATE_SESSION = (193, 26, 57, 16)


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def geometry(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                         capture_output=True, text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return (int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"]))


class Dialog:
    """A dialog of `size` in its units, centred in the window."""
    def __init__(self, window, size=DIALOG):
        self.size = size
        self.frame = geometry(window)
        x, y, width, height = self.frame
        w = size[0] * UNIT[0] + 2 * PADDING
        h = size[1] * UNIT[1] + TITLE + 2 * PADDING
        self.left = x + (width - w) / 2 + PADDING
        self.top = y + (height - h) / 2 + TITLE + PADDING

    def shown(self, seconds=30):
        """Waits until the dialog's middle is drawn over the black window."""
        x, y = self.point((self.size[0] / 2, self.size[1] / 2))
        deadline = time.time() + seconds
        while time.time() < deadline:
            if screenshot()[2](x, y) != (0, 0, 0):
                time.sleep(0.5)
                return True
            time.sleep(0.2)
        return False

    def point(self, units, dx=0, dy=0):
        return (int(self.left + units[0] * UNIT[0] + dx), int(self.top + units[1] * UNIT[1] + dy))

    def click(self, at, held=True):
        subprocess.run(["xdotool", "mousemove", "--sync", str(at[0]), str(at[1])], check=True)
        time.sleep(0.2)
        if held:
            press()
        else:
            subprocess.run(["xdotool", "click", "1"], check=True)
        time.sleep(0.3)

    def type_into(self, units, text):
        self.click(self.point(units, 20, 8))
        # Held, as a press is: the interface layer reads the keys once a frame.
        subprocess.run(["xdotool", "keydown", "ctrl+a"], check=True)
        time.sleep(0.3)
        subprocess.run(["xdotool", "keyup", "ctrl+a"], check=True)
        subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)
        time.sleep(0.3)


def players(probe, port, count):
    found = subprocess.run([probe, str(port), str(count)], capture_output=True, text=True,
                           timeout=30)
    print(f"session heard: {found.stdout.strip()}")
    return found.returncode == 0


def stop(child):
    if child.poll() is None:
        child.send_signal(signal.SIGTERM)
    try:
        return child.wait(timeout=30)
    except subprocess.TimeoutExpired:
        child.kill()
        return None


def host_session(host, probe, port):
    """Works the host's dialog and asks whether its session is heard with its player; what went
    wrong, or None."""
    window = window_of(host.pid)
    if window is None:
        return "the program never showed its window"
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False)
    # The sound set-up (the tune's soundfont above all) comes between the window and the
    # dialog: a third of a second under the sanitizers, seconds on a busy machine.
    dialog = Dialog(window)
    if not dialog.shown():
        return "the program never showed its dialog"
    # Every click is placed by the size the window had when it appeared.
    if geometry(window) != dialog.frame:
        return f"the window appeared as {dialog.frame} and then became {geometry(window)}"
    # The list is sorted: the loopback provider is its second row.
    dialog.click(dialog.point(PROVIDERS, 40, 4 + ROW * 1.5))
    dialog.type_into(PLAYER_NAME, "pilot")
    dialog.type_into(SESSION, "Window arena")
    x, y, w, h = CREATE_SESSION
    dialog.click(dialog.point((x + w / 2, y + h / 2)))
    return None if players(probe, port, 1) else "the dialog hosted no session with its player"


def main():
    program, probe = sys.argv[1], sys.argv[2]
    host = guest = None
    try:
        port = free_udp_port()
        host = subprocess.Popen([program, "-Embedding", "--multiplayer", "--port", str(port)])
        failure = host_session(host, probe, port)
        if failure is not None:
            print(failure)
            return 1
        environment = dict(os.environ, SDL_VIDEODRIVER="dummy")
        guest = subprocess.Popen([program, "-Embedding", "--join", f"127.0.0.1:{port}", "--player", "two"],
                                 env=environment)
        if not players(probe, port, 2):
            print("the second program is not in the session")
            return 1
    finally:
        codes = [stop(guest) if guest else 0, stop(host) if host else 0]
    print(f"exit codes {codes}")
    return 0 if codes == [0, 0] else 1


if __name__ == "__main__":
    sys.exit(main())
