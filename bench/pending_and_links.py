#!/usr/bin/env python3
"""Time kelbrin-unzip on two shapes whose bookkeeping once grew faster than the archive: files
alternating between two folders deep below the target (the pending files of the workers), and
links at every depth from 1 to N (the check that no path passes through one). Prints seconds and
peak memory for 1 and 4 workers. A script that prints figures, not a test.

  bench/pending_and_links.py KELBRIN_UNZIP [KELBRIN_UNZIP ...]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile


def deep_files(path, depth=1900, files=300):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        base = "d/" * depth
        for i in range(files):
            z.writestr(base + ("x/" if i % 2 else "y/") + str(i), b"x" * 100)


def deep_links(path, count):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for depth in range(1, count + 1):
            info = zipfile.ZipInfo("a/" * (depth - 1) + "l%d" % depth)
            info.create_system = 0  # MS-DOS attributes: 0x40 marks a link
            info.external_attr = 0x40
            z.writestr(info, "l%d" % depth)  # a link to its own name's neighbour, inside


def run(tool, archive, workers):
    out = tempfile.mkdtemp(prefix="kelbrin-bench-")
    try:
        env = dict(os.environ, KELBRIN_UNZIP_WORKERS=str(workers))
        start = time.monotonic()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M", tool, archive, out], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        elapsed = time.monotonic() - start
        rss = proc.stderr.strip().splitlines()[-1]
        return "%.2f s %s KB%s" % (elapsed, rss, "" if proc.returncode == 0 else " (exit %d)" % proc.returncode)
    finally:
        subprocess.run(["rm", "-rf", out])  # deeper than shutil.rmtree goes


def main():
    work = tempfile.mkdtemp(prefix="kelbrin-bench-zips-")
    try:
        cases = [("300 files, two folders 1,900 deep", os.path.join(work, "deep.zip"), deep_files)]
        for n in (125, 500, 1000):
            cases.append(("%d links at depths 1..%d" % (n, n), os.path.join(work, "links%d.zip" % n),
                          lambda p, n=n: deep_links(p, n)))
        for label, archive, make in cases:
            make(archive)
            for tool in sys.argv[1:]:
                for workers in (1, 4):
                    print("%-36s %-40s %d worker(s): %s" % (label, tool, workers, run(tool, archive, workers)))
                    sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
