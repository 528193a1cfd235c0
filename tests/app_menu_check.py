"""Starts the program with its test pattern and works the Options menu with the mouse: finds
"Options" on the menu bar the program draws and "No Cockpit" in its menu, clicks both, then
presses F2. The screenshot must show a 320 x 240 client area below the menu bar holding the
pattern, pixel for pixel. Then Alt+Enter: without a window manager the X server never grows
the window, so what is checked is that the menu bar is gone and the frame is presented as full
screen presents it (scaled from the mode into the whole window); then Escape: back in the
window at 320 x 240 below the menu bar. Ends the program with SIGTERM and expects exit code 0.
Every wait polls, with generous limits for a loaded machine."""
import select
import subprocess
import sys
import time

from app_flight_check import press, start_focused
from app_session_check import geometry, stop
from app_window_check import read_ppm, screenshot

WAIT = 30  # seconds for anything the program should do


def wait_for(condition, seconds=WAIT):
    deadline = time.time() + seconds
    while True:
        found = condition()
        if found or time.time() > deadline:
            return found
        time.sleep(0.25)


def at_least(count, found):
    return found if len(found) >= count else None


def text_like(colour):
    """The interface layer's text: light and grey (the pattern under a popup is not seen)."""
    return min(colour) >= 180 and max(colour) - min(colour) < 30


def popup_like(colour):
    """The popup's dark, slightly blue background."""
    r, g, b = colour
    return r < 60 and g < 60 and b < 70 and b >= r


def clusters(indices, gap):
    """Runs of indices no more than `gap` apart, as (first, last)."""
    runs = []
    for i in indices:
        if runs and i - runs[-1][1] <= gap:
            runs[-1][1] = i
        else:
            runs.append([i, i])
    return [tuple(r) for r in runs]


def menu_titles(window, menu):
    """The titles on the menu bar as runs of text columns on screen."""
    x, y, width, _ = geometry(window)
    _, _, at = screenshot()
    bar = range(y, y + menu)
    return clusters([sx for sx in range(x, x + width) if any(text_like(at(sx, sy)) for sy in bar)], 6)


def menu_lines(left, top):
    """The text lines of the popup that opened below the bar at `left`: (first, last) rows."""
    _, _, at = screenshot()
    rows = []
    for sy in range(top, top + 160):
        row = [at(sx, sy) for sx in range(left, left + 90)]
        if any(text_like(c) for c in row) and sum(popup_like(c) or text_like(c) for c in row) > 60:
            rows.append(sy)
    return clusters(rows, 2)


def click(x, y):
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)
    time.sleep(0.3)
    press()


def pattern_colours(pixels, width, height):
    """The palette through the pattern: pixel (x, y) shows entry (3x + 7y) mod 256."""
    colours = {}
    for y in range(height):
        for x in range(width):
            colours.setdefault((3 * x + 7 * y) & 255, tuple(pixels[3 * (y * width + x):3 * (y * width + x) + 3]))
        if len(colours) == 256:
            break
    return colours


def shown_share(colours, frame, left, top, area, drawable, logical=None, below=0, step=1):
    """The share of the pixels in the `area` of the screen at (left, top) that show the pattern
    where the presenter places a frame of `frame` size in a `drawable` of that size (scaled from
    `logical` when it is given). The area shows the drawable's rows from `below` down."""
    if logical:
        scale = min(drawable[0] / logical[0], drawable[1] / logical[1])
        shown = (int(frame[0] * scale), int(frame[1] * scale))
    else:
        shown = frame
    ox, oy = (drawable[0] - shown[0]) // 2, (drawable[1] - shown[1]) // 2
    _, _, at = screenshot()
    good = total = 0
    for y in range(0, area[1], step):
        for x in range(0, area[0], step):
            sx, sy = x - ox, y + below - oy
            if not (0 <= sx < shown[0] and 0 <= sy < shown[1]):
                continue
            fx = (2 * sx + 1) * frame[0] // (2 * shown[0])
            fy = (2 * sy + 1) * frame[1] // (2 * shown[1])
            total += 1
            good += at(left + x, top + y) == colours[(3 * fx + 7 * fy) & 255]
    return good / total if total > area[0] * area[1] / (2 * step * step) else 0.0


def main():
    program = sys.argv[1]
    child, window = start_focused([program, "--single-player", "-Embedding", "--test-pattern", "frame.ppm"],
                                  stdout=subprocess.PIPE, text=True)
    if window is None:
        return 1
    waited, _, _ = select.select([child.stdout], [], [], 60)
    if not waited or not child.stdout.readline().startswith("ready "):
        child.kill()
        print("the program never became ready")
        return 1
    x0, y0, width, height, pixels = read_ppm("frame.ppm")
    colours = pattern_colours(pixels, width, height)
    wx, wy, _, _ = geometry(window)
    menu = y0 - wy
    failures = []
    print(f"window at ({wx}, {wy}), client {width}x{height} below a menu bar of {menu}")

    titles = wait_for(lambda: at_least(3, menu_titles(window, menu))) or []
    if len(titles) < 3:
        print(f"no File, Options and Help on the menu bar: {titles}")
        stop(child)
        return 1
    options = titles[1]
    click((options[0] + options[1]) // 2, wy + menu // 2)
    lines = wait_for(lambda: at_least(3, menu_lines(options[0], wy + menu)))
    if not lines:
        print("the Options menu never opened")
        stop(child)
        return 1
    no_cockpit = lines[2]  # after "Auto LoRes" and "Display Framerate"
    click(options[0] + 20, (no_cockpit[0] + no_cockpit[1]) // 2)
    if not wait_for(lambda: not menu_lines(options[0], wy + menu), 10):
        failures.append("the menu stayed open")
    subprocess.run(["xdotool", "key", "--window", window, "F2"], check=True)
    small = (320, 240 + menu)
    if not wait_for(lambda: geometry(window)[2:] == small):
        failures.append(f"F2 after No Cockpit left the window at {geometry(window)[2:]}")
    shown_small = lambda step=1: shown_share(colours, (320, 240), x0, y0, (320, 240), (320, 240), step=step)
    wait_for(lambda: shown_small() == 1.0, 10)
    share = shown_small()
    if share != 1.0:
        failures.append(f"the 320 x 240 client area shows the frame at {share:.3f}")
    print(f"after No Cockpit and F2: window {geometry(window)[2:]}, frame shown {share:.3f}")

    subprocess.run(["xdotool", "key", "--window", window, "alt+Return"], check=True)
    # The whole window is the client area now, the frame scaled from the 320 x 240 mode into
    # the drawable SDL reports: the window's own size, or the screen's that a window manager
    # would have given it. Without one the window keeps its size and shows one part of that
    # screen-sized drawable, its top or (as OpenGL counts rows from the bottom) its bottom.
    screen = screenshot()[:2]

    def full_screen():
        x, y, w, h = geometry(window)
        for name, drawable, below in (("the window", (w, h), 0), ("the screen's top", screen, 0),
                                      ("the screen's bottom", screen, screen[1] - h)):
            share = shown_share(colours, (320, 240), x, y, (w, h), drawable, (320, 240), below, 2)
            if share > 0.95:
                return f"window {w}x{h} shows {share:.3f} of the frame scaled to {name}"
        return None
    seen = wait_for(full_screen)
    # The frame over the whole window, its top rows included: the menu bar is gone.
    if seen:
        print(f"full screen: {seen}")
    else:
        failures.append("Alt+Enter did not present the frame over the whole window")
    subprocess.run(["xdotool", "key", "--window", window, "Escape"], check=True)
    back = wait_for(lambda: geometry(window)[2:] == small and shown_small(2) == 1.0)
    if not back:
        failures.append(f"Escape left the window at {geometry(window)[2:]} without the frame below its menu bar")
    if len(menu_titles(window, menu)) < 3:
        failures.append("the menu bar did not come back")
    code = stop(child)
    print(("; ".join(failures) or "all as expected") + f"; exit code {code}")
    return 0 if not failures and code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
