#!/usr/bin/env python3
"""Times kelbrin-unzip on archives whose entries lie ever deeper (see deep_paths.sh)."""
import argparse
import os
import statistics
import struct
import subprocess
import zlib


def archive(names):
    """A stored archive of small files with the given names."""
    out, central = bytearray(), bytearray()
    for name in names:
        data = b"x"
        raw = name.encode()
        offset = len(out)
        crc = zlib.crc32(data)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0x5821, crc, 1, 1, len(raw), 0)
        out += raw + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0x5821, crc, 1, 1,
                               len(raw), 0, 0, 0, 0, 0x20, offset)
        central += raw
    start = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(names), len(names), len(central), start, 0)
    return bytes(out)


def remove(target):
    """rm -rf: Python's own removal recurses once per level and stops near 1,000."""
    subprocess.run(["rm", "-rf", target], check=True)


def run(kelbrin, zip_path, target, runs):
    """Median wall seconds and peak RSS (kB) over `runs` runs, and the last line of stderr."""
    times, peaks, message = [], [], ""
    for _ in range(runs):
        remove(target)
        r = subprocess.run(["/usr/bin/time", "-f", "TIME %e %M", kelbrin, zip_path, target],
                           capture_output=True, text=True)
        lines = r.stderr.strip().splitlines()
        wall, peak = lines[-1].split()[1:3]
        times.append(float(wall))
        peaks.append(int(peak))
        said = [l for l in lines[:-1] if not l.startswith("Command exited with")]
        message = said[-1] if said else "ok"
    remove(target)
    return statistics.median(times), max(peaks), message


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--kelbrin", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--runs", type=int, default=3)
    a = p.parse_args()
    os.makedirs(a.work, exist_ok=True)
    kelbrin = os.path.abspath(a.kelbrin)
    os.chdir(a.work)  # short relative paths: the depth, not the folder, sets the length

    print("| case | depth | path bytes | wall s | peak RSS MB | outcome |")
    print("|---|---:|---:|---:|---:|---|")
    cases = [("one entry", n, ["a/" * n + "f"]) for n in (250, 500, 1000, 2000)]
    cases.append(("one entry", 32767, ["a/" * 32767 + "f"]))
    cases += [("300 entries", n, ["a/" * n + "b%d/f" % i for i in range(300)]) for n in (250, 500, 1000, 1900)]
    for label, depth, names in cases:
        name = "deep-%s-%d.zip" % (label.split()[0], depth)
        with open(name, "wb") as f:
            f.write(archive(names))
        wall, peak, message = run(kelbrin, name, "t", a.runs)
        outcome = "ok" if message == "ok" else message.split(" \"")[0] + " ... " + message.rsplit(". ", 1)[-1]
        print("| %s | %d | %d | %.3f | %.1f | %s |" % (label, depth, len(names[0]) + 2, wall, peak / 1024, outcome))
        os.remove(name)


if __name__ == "__main__":
    main()
