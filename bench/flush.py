#!/usr/bin/env python3
"""Times bench/staged_update's extraction with and without flushes and prints the medians (see flush.sh)."""
import argparse
import os
import shutil
import statistics
import subprocess
import time
import types

import bench

CORPORA = ("app", "many")


def run(tool, mode, archive, target):
    out = subprocess.run([tool, mode, archive, target], check=True, capture_output=True, text=True).stdout
    return {k: float(v) for k, v in (line.split() for line in out.splitlines())}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    p.add_argument("--scale", type=float, default=1.0)
    p.add_argument("--runs", type=int, default=3)
    args = p.parse_args()
    base = os.path.join("build", "bench", f"scale-{args.scale:g}")
    src = bench.make_corpus(types.SimpleNamespace(bin=args.bin, scale=args.scale), base, list(CORPORA))
    os.makedirs(os.path.join(base, "archives"), exist_ok=True)
    tool = os.path.join(args.bin, "staged_update")
    work = os.path.join(base, "flush")
    print(f"load {os.getloadavg()[0]:.1f}; medians of {args.runs} runs")
    print("| corpus | files, folders | extraction s | sync after s | extraction, files to flush s | volume flush s | cost |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for corpus in CORPORA:
        archive = os.path.abspath(os.path.join(base, "archives", f"{corpus}-deflate.zip"))
        bench.pack(os.path.join(src, corpus), archive, "deflate")
        plain, synced, flushed, folders = [], [], [], []
        count = 0
        for _ in range(args.runs):
            for mode in ("extract", "extract-flushed"):
                bench.fresh(work)  # empty, and everything before it on disk
                r = run(tool, mode, archive, work)
                if mode == "extract":
                    plain.append(r["extract"])
                    start = time.monotonic()
                    os.sync()
                    synced.append(time.monotonic() - start)
                else:
                    flushed.append(r["extract"])
                    folders.append(r["volume_flush"])
                    count = sum(len(dirs) for _, dirs, _ in os.walk(work))
        files = sum(len(names) for _, _, names in os.walk(work))
        m = statistics.median
        cost = (m(flushed) + m(folders)) / m(plain) - 1
        print(f"| {corpus} | {files}, {count} | {m(plain):.3f} | {m(synced):.3f} | {m(flushed):.3f} "
              f"| {m(folders):.3f} | {cost * 100:+.0f} % |")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
