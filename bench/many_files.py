#!/usr/bin/env python3
"""The native side of bench/many_files.sh: an installed folder of N files (the shape of the
end-to-end case answers_with_many_files: a stand-in executable and N small files in 30 folders)
updated by bench/staged_update's "staged" mode, which replaces every file; medians of the runs."""
import argparse
import os
import shutil
import statistics
import subprocess
import zipfile


def make(folder, package, count):
    """v1 installed in `folder`, v2 packed into `package`, each entry replacing a file."""
    os.makedirs(folder)
    with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as z:
        with open(os.path.join(folder, "App.exe"), "wb") as f:
            f.write(b"v1 executable\n" * 1000)
        z.writestr("App.exe", b"v2 executable\n" * 1000)
        for i in range(count):
            name = f"data/{i % 30:02}/file{i}.dat"
            path = os.path.join(folder, *name.split("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(f"file {i} of v1\n".encode())
            z.writestr(name, f"file {i} of v2, one line longer\nthe second line\n".encode())


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tool", required=True)
    p.add_argument("--scratch", required=True)
    p.add_argument("--files", type=int, nargs="+", required=True)
    p.add_argument("--runs", type=int, default=3)
    args = p.parse_args()
    print("| installed files | staging + swap s (staging, swap) | removal after s | longest time between messages ms |")
    print("|---:|---:|---:|---:|")
    for count in args.files:
        base = os.path.join(os.path.abspath(args.scratch), str(count))
        shutil.rmtree(base, ignore_errors=True)
        os.makedirs(base)
        installed, package, work = (os.path.join(base, n) for n in ("installed", "App.zip", "work"))
        make(installed, package, count)
        results = []
        for _ in range(args.runs):
            shutil.rmtree(work, ignore_errors=True)
            shutil.copytree(installed, work)
            subprocess.run(["sync"], check=True)
            out = subprocess.run([args.tool, "staged", package, work], check=True, capture_output=True,
                                 text=True).stdout
            results.append({k: float(v) for k, v in (line.split() for line in out.splitlines())})
        med = lambda key: statistics.median(r[key] for r in results)
        print(f"| {count:,} | {med('staging') + med('swap'):.2f} ({med('staging'):.2f}, {med('swap'):.2f}) "
              f"| {med('cleanup'):.2f} | {med('longest_gap') * 1000:.0f} |", flush=True)
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
