#!/usr/bin/env python3
"""Runs bench/staged_update on the app and tiny corpora and prints the medians (see staged.sh)."""
import argparse
import os
import shutil
import statistics
import subprocess

from bench import tree_bytes


def run(tool, mode, archive, target):
    out = subprocess.run([tool, mode, archive, target], check=True, capture_output=True, text=True).stdout
    return {k: float(v) for k, v in (line.split() for line in out.splitlines())}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    p.add_argument("--base", required=True)
    p.add_argument("--runs", type=int, default=3)
    args = p.parse_args()
    tool = os.path.join(args.bin, "staged_update")
    work = os.path.join(args.base, "staged")
    print("| corpus | folder | check + extract s | staging + swap s (staging, swap, swap steps) | removal after s | ratio |")
    print("|---|---|---:|---:|---:|---:|")
    notes = []
    for corpus in ("app", "tiny"):
        archive = os.path.abspath(os.path.join(args.base, "archives", f"{corpus}-deflate.zip"))
        tree = os.path.join(args.base, "src", corpus)
        for installed in (True, False):
            results = {"check-extract": [], "staged": []}
            for _ in range(args.runs):
                for mode in results:
                    shutil.rmtree(work, ignore_errors=True)
                    if installed:
                        shutil.copytree(tree, work, symlinks=True)
                    else:
                        os.makedirs(work)
                    subprocess.run(["sync"], check=True)
                    results[mode].append(run(tool, mode, archive, work))
            med = lambda mode, key: statistics.median(r.get(key, 0) for r in results[mode])
            old = med("check-extract", "total")
            new = med("staged", "staging") + med("staged", "swap")
            print(f"| {corpus} | {'installed' if installed else 'empty'} | {old:.3f} "
                  f"| {new:.3f} ({med('staged', 'staging'):.3f}, {med('staged', 'swap'):.3f}, "
                  f"{med('staged', 'swap_steps'):.0f}) | {med('staged', 'cleanup'):.3f} | {new / old:.2f} |")
        size, files = tree_bytes(tree)
        notes.append(f"{corpus}: {files} files, {size / 1e6:.1f} MB unpacked, package "
              f"{os.path.getsize(archive) / 1e6:.1f} MB: the staging needs {size / 1e6:.1f} MB beside "
              f"the installed version until the swap")
    print()
    print("\n".join(notes))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
