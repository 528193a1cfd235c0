"""Starts the program with its test pattern, waits until it has written what its window must
show, compares that with a screenshot of the X screen (xwd), then ends the program with SIGTERM
and expects exit code 0."""
import signal
import struct
import subprocess
import sys


def ended(child):
    """Ends the program with SIGTERM as a session would end it; its exit code, printed."""
    child.send_signal(signal.SIGTERM)
    code = child.wait(timeout=60)
    print(f"exit code {code}")
    return code


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    lines = data.split(b"\n", 4)
    if lines[0] != b"P6" or not lines[1].startswith(b"# "):
        raise ValueError("not the program's frame file")
    x, y = (int(v) for v in lines[1][2:].split())
    width, height = (int(v) for v in lines[2].split())
    pixels = lines[4]
    if len(pixels) != width * height * 3:
        raise ValueError("frame file is short")
    return x, y, width, height, pixels


def screenshot():
    """The X screen as (width, height, function giving the (r, g, b) at a point)."""
    data = subprocess.run(["xwd", "-root", "-silent"], check=True, capture_output=True).stdout
    field = lambda i: struct.unpack_from(">I", data, 4 * i)[0]
    header, version, pixmap_format = field(0), field(1), field(2)
    width, height = field(4), field(5)
    byte_order, bits_per_pixel, bytes_per_line = field(7), field(11), field(12)
    masks = (field(14), field(15), field(16))
    start = header + field(19) * 12
    size = bits_per_pixel // 8
    if version != 7 or pixmap_format != 2 or size not in (3, 4):
        raise ValueError("unexpected screenshot format")
    shifts = [(m & -m).bit_length() - 1 for m in masks]

    def at(x, y):
        offset = start + y * bytes_per_line + x * size
        value = int.from_bytes(data[offset:offset + size], "little" if byte_order == 0 else "big")
        return tuple((value & m) >> s for m, s in zip(masks, shifts))

    return width, height, at


def pixels_differing(x0, y0, width, height, expected):
    """How many pixels of the screen differ from the frame file's, the first few printed."""
    screen_width, screen_height, at = screenshot()
    wrong = 0
    for y in range(height):
        for x in range(width):
            sx, sy = x0 + x, y0 + y
            want = tuple(expected[3 * (y * width + x):3 * (y * width + x) + 3])
            got = at(sx, sy) if 0 <= sx < screen_width and 0 <= sy < screen_height else None
            if got != want:
                if wrong < 5:
                    print(f"at ({x}, {y}): {got} instead of {want}")
                wrong += 1
    return wrong


def main():
    program, frame_file = sys.argv[1], sys.argv[2]
    child = subprocess.Popen([program, "--single-player", "-Embedding", "--test-pattern", frame_file], stdout=subprocess.PIPE,
                             text=True)
    ready = child.stdout.readline().strip()
    if not ready.startswith("ready "):
        child.kill()
        print("the program never became ready")
        return 1
    x0, y0, width, height, expected = read_ppm(frame_file)
    wrong = pixels_differing(x0, y0, width, height, expected)
    distinct = len({expected[i:i + 3] for i in range(0, len(expected), 3 * 97)})
    print(f"window {width}x{height} at ({x0}, {y0}): {wrong} pixels differ, "
          f"{distinct} colours sampled")
    code = ended(child)
    return 0 if wrong == 0 and distinct > 16 and code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
