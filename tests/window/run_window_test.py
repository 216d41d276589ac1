#!/usr/bin/env python3
"""One window test: runs the window probe under Wine at the given DPI, takes a screenshot of
the update window while the probe holds it open, and checks that the picture fills its area,
stretched, and that the status panel lies below it on the button face. With --change-to the
probe instead hands the window a change of DPI and checks it again (no screenshot).

Runs inside scripts/with-wine.sh (WINELOADER, WINEPREFIX and DISPLAY set). At 96 DPI it uses
that session; at any other DPI it starts a session of its own under --out, whose prefix gets
the DPI, so no other test's prefix ever changes. Saves the screenshot as --out/window.png.
"""
import argparse
import os
import queue
import re
import struct
import subprocess
import sys
import threading
import zlib
from pathlib import Path

WINESERVER = "/usr/lib/wine/wineserver"
DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
TOLERANCE = 48          # per channel, picture against screen: the stretch blends neighbours
FACE_TOLERANCE = 6      # per channel, a pixel "is" the button face
READY_LIMIT_S = 90


def win_path(path):
    """The Windows form of a Unix path, through the Z: drive every Wine prefix has."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def quiet(cmd, **kw):
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True, timeout=60, **kw)


def log_pixels(wine):
    out = quiet([wine, "reg", "query", DESKTOP_KEY, "/v", "LogPixels"]).stdout
    match = re.search(r"LogPixels\s+REG_DWORD\s+0x([0-9a-fA-F]+)", out)
    return int(match.group(1), 16) if match else None


def restart_wine(wine):
    """A new persistent server, with Wine's helper processes detached from our pipes."""
    for cmd in ([WINESERVER, "-k"], [WINESERVER, "-w"], [WINESERVER, "-p"],
                [wine, "wineboot", "-u"]):
        subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)


def ensure_dpi(wine, dpi, own_prefix):
    current = log_pixels(wine)
    if (current or 96) == dpi:
        return None
    if not own_prefix:
        return f"the shared prefix has LogPixels {current}, not {dpi}"
    quiet([wine, "reg", "add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD",
           "/d", str(dpi), "/f"])
    restart_wine(wine)  # each process reads the DPI as it starts: restart the desktop too
    if log_pixels(wine) != dpi:
        return f"LogPixels did not take the value {dpi}"
    return None


def read_ppm(data):
    match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    width, height, maxval = map(int, match.groups())
    assert maxval == 255
    return width, height, data[match.end():match.end() + width * height * 3]


class Image:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def crop(self, left, top, right, bottom):
        rows = [self.rgb[(y * self.width + left) * 3:(y * self.width + right) * 3]
                for y in range(top, bottom)]
        return Image(right - left, bottom - top, b"".join(rows))

    def png(self):
        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))
        stride = self.width * 3
        raw = b"".join(b"\0" + self.rgb[y * stride:(y + 1) * stride] for y in range(self.height))
        return (b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def screenshot():
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, check=True, timeout=60).stdout
    return Image(*read_ppm(data))


def load_picture(path):
    """The picture's own pixels, RGB (it is opaque), decoded by ImageMagick."""
    with open(path, "rb") as f:
        width, height = struct.unpack(">II", f.read(24)[16:24])
    rgb = subprocess.run(["stream", "-map", "rgb", "-storage-type", "char", str(path), "-"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True,
                         timeout=60).stdout
    return Image(width, height, rgb)


def near(a, b, tolerance):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def grid(rect, margin, columns, rows):
    left, top, right, bottom = rect
    for j in range(rows):
        for i in range(columns):
            x = left + margin + (right - left - 2 * margin - 1) * i // (columns - 1)
            y = top + margin + (bottom - top - 2 * margin - 1) * j // (rows - 1)
            yield x, y


def check_bar(shot, bar, highlight, held, check):
    """The progress bar drawn at its position: filled in the system's highlight colour up to
    `held` of its width, not beyond."""
    left, top, right, bottom = bar
    middle = (top + bottom) // 2
    width = right - left
    filled_end = left + width * held
    inside = [x for x in range(left + 2, right - 2)]
    filled = [x for x in inside if x < filled_end - 3]
    empty = [x for x in inside if x > filled_end + 3]
    lit = lambda xs: sum(near(shot.pixel(x, middle), highlight, FACE_TOLERANCE * 4) for x in xs)
    check(filled and lit(filled) >= 0.8 * len(filled), "the progress bar is filled up to its position",
          f"{lit(filled)} of {len(filled)} pixels left of {held:.0%} are highlight {highlight}")
    check(empty and lit(empty) <= 0.2 * len(empty), "the progress bar is empty beyond its position",
          f"{lit(empty)} of {len(empty)} pixels right of {held:.0%} are highlight {highlight}")


def check_screenshot(shot, rects, face, picture, check):
    image, status = rects["image"], rects["status"]
    # The picture, stretched to the whole control: each sampled pixel matches the picture's
    # pixel at the same relative place.
    width, height = image[2] - image[0], image[3] - image[1]
    samples = list(grid(image, 2, 40, 25))
    matching = on_face = 0
    for x, y in samples:
        px = min(picture.width - 1, ((x - image[0]) * 2 + 1) * picture.width // (2 * width))
        py = min(picture.height - 1, ((y - image[1]) * 2 + 1) * picture.height // (2 * height))
        seen = shot.pixel(x, y)
        matching += near(seen, picture.pixel(px, py), TOLERANCE)
        on_face += near(seen, face, FACE_TOLERANCE)
    check(matching >= 0.9 * len(samples), "the picture fills Image1, stretched",
          f"{matching} of {len(samples)} samples match the picture")
    check(on_face <= 0.1 * len(samples), "Image1 is not bare button face",
          f"{on_face} of {len(samples)} samples are button face {face}")
    corner = shot.pixel(image[0] + 3, image[1] + 3)
    check(corner[2] > corner[0] + 20, "the picture's light-blue background at Image1's corner",
          f"pixel {corner}")

    # Between Panel1's edge and the picture lies only its bevel (highlight and shadow): no
    # line of bare button face, at any DPI.
    panel = rects["panel1"]
    mid_x, mid_y = (image[0] + image[2]) // 2, (image[1] + image[3]) // 2
    seams = [(x, mid_y) for x in [*range(panel[0], image[0]), *range(image[2], panel[2])]]
    seams += [(mid_x, y) for y in [*range(panel[1], image[1]), *range(image[3], panel[3])]]
    bare = [(x, y) for x, y in seams if near(shot.pixel(x, y), face, FACE_TOLERANCE)]
    check(not bare, "the picture meets Panel1's bevel on every side",
          f"button face at {bare}" if bare else f"{len(seams)} bevel pixels")

    # The status panel: below the picture, on the button face, with its text drawn.
    check(status[1] >= image[3], "the status panel lies below the picture",
          f"status top {status[1]}, picture bottom {image[3]}")
    samples = list(grid(status, 3, 60, 6))
    on_face = sum(near(shot.pixel(x, y), face, FACE_TOLERANCE) for x, y in samples)
    check(on_face >= 0.75 * len(samples), "the status panel is button face",
          f"{on_face} of {len(samples)} samples are {face}")
    dark = sum(1 for y in range(status[1] + 3, status[3] - 3)
               for x in range(status[0] + 3, status[2] - 3)
               if sum(shot.pixel(x, y)) < 240)
    check(dark >= 50, "the status text is drawn", f"{dark} dark pixels")


def run_probe(args, wine):
    out = Path(args.out)
    scratch = out / "scratch"
    scratch.mkdir(parents=True, exist_ok=True)
    change = [str(args.change_to)] if args.change_to else []
    probe = subprocess.Popen(
        [wine, args.probe, win_path(args.kelbrin), win_path(scratch), str(args.dpi), *change],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
        errors="replace")
    lines = queue.Queue()

    def reader():
        for line in probe.stdout:
            lines.put(line.rstrip("\n"))
        lines.put(None)
    threading.Thread(target=reader, daemon=True).start()

    failures = []

    def check(ok, what, detail=""):
        print(f"{'ok' if ok else 'FAIL'}: {what}" + (f" -- {detail}" if detail else ""))
        if not ok:
            failures.append(what)
        return ok

    rects, face, highlight, held, ready = {}, None, None, None, False
    while True:
        try:
            line = lines.get(timeout=READY_LIMIT_S)
        except queue.Empty:
            check(False, "the probe says ready in time")
            break
        if line is None:
            break
        print(line)
        words = line.split()
        if words[:1] == ["rect"]:
            rects[words[1]] = tuple(map(int, words[2:6]))
        elif words[:2] == ["color", "btnface"]:
            face = tuple(map(int, words[2:5]))
        elif words[:2] == ["color", "highlight"]:
            highlight = tuple(map(int, words[2:5]))
        elif line.startswith("note: the bar is held at "):
            position, _, of = line.split()[-3:]
            held = int(position) / int(of)
        elif line == "ready":
            ready = True
            break
    if ready and face and {"window", "panel1", "image", "status", "progress"} <= rects.keys():
        shot = screenshot()
        window = rects["window"]
        bounds = (max(0, window[0]), max(0, window[1]), min(shot.width, window[2]),
                  min(shot.height, window[3]))
        (out / "window.png").write_bytes(shot.crop(*bounds).png())
        print(f"screenshot: {out / 'window.png'}")
        check_screenshot(shot, rects, face, load_picture(args.picture), check)
        if check(highlight is not None and held is not None, "the probe gave the bar's colour and position"):
            check_bar(shot, rects["progress"], highlight, held, check)
    elif ready or not args.change_to:
        check(False, "the probe gave the rectangles and the button-face colour")
    try:
        probe.stdin.write("done\n")
        probe.stdin.close()
    except OSError:
        pass
    try:
        probe.wait(timeout=60)
    except subprocess.TimeoutExpired:
        probe.kill()
        probe.wait()
    while True:
        try:
            line = lines.get(timeout=5)
        except queue.Empty:
            break
        if line is None:
            break
        print(line)
    check(probe.returncode == 0, "the probe's own checks", f"exit status {probe.returncode}")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dpi", type=int, required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--kelbrin", required=True)
    parser.add_argument("--picture", required=True)
    parser.add_argument("--with-wine", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--wine", help="what runs the probe (the build's emulator); "
                        "KELBRIN_WINE when not given")
    parser.add_argument("--change-to", type=int,
                        help="hand the window a change to this DPI instead of a screenshot")
    parser.add_argument("--own-session", action="store_true",
                        help="already inside the session this test started for itself")
    args = parser.parse_args()
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)

    if args.dpi != 96 and not args.own_session:
        (out / "session").mkdir(exist_ok=True)  # Wine makes the prefix, not its parents
        return subprocess.run([args.with_wine, str(out / "session"), sys.executable, __file__,
                               *sys.argv[1:], "--own-session"], timeout=220).returncode

    wine = os.environ.get("KELBRIN_WINE") or os.environ.get("WINELOADER")
    if not wine or not os.environ.get("WINEPREFIX") or not os.environ.get("DISPLAY"):
        print("FAIL: run inside scripts/with-wine.sh")
        return 1
    problem = ensure_dpi(wine, args.dpi, args.own_session)
    if problem:
        print(f"FAIL: {problem}")
        return 1
    return run_probe(args, args.wine or wine)


if __name__ == "__main__":
    sys.exit(main())
