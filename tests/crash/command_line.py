#!/usr/bin/env python3
"""kelbrin-unzip's --update and --recover forms: their usage errors, the lock's text with the
folder's full path when the folder is given relative, and the staging folder named after the
package's file name without ".zip" in any case, which --recover BASE then finds.
Usage: command_line.py --unzip PATH --scratch DIR
"""
import os
import subprocess
import sys

import case_arguments
import versions
from stepped import Stepped

USAGE = [
    [],
    ["--update"],
    ["--update", "App.zip"],
    ["--update", "App.zip", "app", "app/App.exe", "extra"],
    ["--update", "", "app"],
    ["--update", "App.zip", ""],
    ["--recover", "App"],
    ["--recover", "", "app"],
    ["--recover", "App", "app", "app/App.exe", "extra"],
    ["App.zip", "app", "extra"],
]


def last_line(done):
    lines = done.stderr.decode("utf-8", "replace").splitlines()
    return lines[-1] if lines else ""


def main():
    args = case_arguments.parse(only=False)
    unzip = os.path.abspath(args.unzip)
    scratch = case_arguments.fresh(args.scratch)
    failures = []

    def run(argv, **env):
        return subprocess.run([unzip] + argv, cwd=scratch, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=120, env=dict(os.environ, **env))

    for argv in USAGE:
        done = run(argv)
        if done.returncode != 2 or not last_line(done).startswith("usage: kelbrin-unzip"):
            failures.append(f"{argv}: exit {done.returncode}, {last_line(done)!r}")

    # The package's name in capitals: its base is "APP", whatever the case of ".ZIP".
    v1 = versions.installed()
    entries = versions.package(v1, "v2", seed=2)
    package = os.path.join(scratch, "APP.ZIP")
    versions.write_zip(package, entries)
    folder = os.path.join(scratch, "app")
    versions.install(folder, v1)
    first = Stepped([unzip, "--update", package, "app", "app/App.exe"], os.path.join(scratch, "first.log"), cwd=scratch)
    try:
        if not first.run_until(lambda: any(n.startswith("APP.update.") for n in os.listdir(folder))):
            failures.append(f"no staging folder APP.update.* was seen: {first.last_line()}")
        else:
            wanted = f'Cannot lock "{folder}". Another update is running there'
            for argv in (["--update", package, "app", "app/App.exe"], ["--recover", "APP", "app", "app/App.exe"]):
                done = run(argv, KELBRIN_UNZIP_LOCK_WAIT_MS="200")
                if done.returncode != 1 or last_line(done) != wanted:
                    failures.append(f"{argv[0]} beside a running update: exit {done.returncode}, {last_line(done)!r}")
    finally:
        first.kill()
    done = run(["--recover", "APP", "app", "app/App.exe"])
    left = versions.update_folders(folder) + [n for n in os.listdir(folder) if n.startswith("APP.")]
    if done.returncode != 0 or left or not versions.Snapshot(folder).matches(v1):
        failures.append(f"--recover APP after a killed update: exit {done.returncode}, {last_line(done)!r}, "
                        f"left {left}; " + versions.Snapshot(folder).differences(v1))

    for failure in failures:
        print(f"FAIL: {failure}")
    print(f"{len(USAGE)} usage errors, the lock's text and the base's case: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
