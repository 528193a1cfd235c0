"""Starts the program over the demo world, gives its window the keyboard and presses R: once
the radar is on the program writes what its window must show and stops drawing; a screenshot
of the X screen (xwd) must match it pixel for pixel, the radar's green among its colours. Then
ends the program with SIGTERM and expects exit code 0."""
import select
import subprocess
import sys

from app_flight_check import start_focused
from app_window_check import ended, pixels_differing, read_ppm


def main():
    program, frame_file = sys.argv[1], sys.argv[2]
    child, window = start_focused(
        [program, "--single-player", "-Embedding", "--capture-radar", frame_file],
        stdout=subprocess.PIPE, text=True)
    if window is None:
        return 1
    subprocess.run(["xdotool", "key", "--window", window, "r"], check=True)
    # Without the radar the program never reports: give up after 30 s rather than hang.
    waited, _, _ = select.select([child.stdout], [], [], 30)
    ready = child.stdout.readline().strip() if waited else ""

    if not ready.startswith("ready "):
        child.kill()
        print("the program never showed the radar")
        return 1
    x0, y0, width, height, expected = read_ppm(frame_file)
    wrong = pixels_differing(x0, y0, width, height, expected)
    # The radar's background, (0, 40, 0) through the palette, fills most of its square.
    radar = [tuple(expected[3 * (y * width + x):3 * (y * width + x) + 3])
             for y in range(height - 100, height - 8) for x in range(width - 108, width - 8)]
    greenish = sum(g > 2 * r and g > 2 * b for r, g, b in radar) / max(len(radar), 1)
    print(f"window {width}x{height} at ({x0}, {y0}): {wrong} pixels differ, "
          f"radar {greenish:.2f} green")
    code = ended(child)
    return 0 if wrong == 0 and greenish > 0.5 and code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
