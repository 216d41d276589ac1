#!/usr/bin/env python3
"""An update ended after its commit, while what it replaced is being removed: the folder is the
new version, and the next run removes what is left of the old one.

For each moment of the removal (moments.of_the_removal: the commit's mark written, the
rollback folder a tenth, half and nine tenths removed, gone, the staging's content gone), a
fresh v1 folder is updated by `kelbrin-unzip --update`, stepped until the moment holds on the
disk and SIGKILLed there. Apart from the update's own folders the folder must then be v2 whole,
with some of the update left behind; a `--recover` then runs to its end and must leave v2
whole with nothing of the update's own.
Usage: ended_after_commit.py --unzip PATH --scratch DIR [--only NAME]
"""
import os
import shutil
import subprocess
import sys
import time

import case_arguments
import moments
import versions
from stepped import Stepped


def without_update_folders(folder):
    """The folder's snapshot, leaving out the update's own folders and lock."""
    snapshot = versions.Snapshot(folder)
    own = set(versions.update_folders(folder))
    ours = lambda path: path.split("/")[0] in own
    snapshot.files = {p: v for p, v in snapshot.files.items() if not ours(p)}
    snapshot.dirs = {p for p in snapshot.dirs if not ours(p)}
    snapshot.others = {p for p in snapshot.others if not ours(p)}
    return snapshot


def run_case(unzip, package, v1, v2, name, moment, scratch):
    """The failure's text, or None."""
    folder = os.path.join(scratch, name)
    executable = os.path.join(folder, versions.EXECUTABLE)
    versions.install(folder, v1)
    run = Stepped([unzip, "--update", package, folder, executable], os.path.join(scratch, f"{name}.log"))
    try:
        reached = run.run_until(moment(folder))
    finally:
        run.kill()
    if not reached:
        return f"the update ended before the moment (exit {run.proc.returncode}): {run.last_line()}"
    left = versions.update_folders(folder)
    if not left:
        return "nothing of the update was left at the moment: it shows nothing"
    ended = without_update_folders(folder)
    if not ended.matches(v2):
        return "ended, the folder is not v2 whole: " + ended.differences(v2)
    done = subprocess.run([unzip, "--recover", versions.BASE, folder, executable], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=300)
    if done.returncode != 0:
        return f"--recover failed (exit {done.returncode}): {done.stderr.decode(errors='replace').strip()}"
    if versions.update_folders(folder):
        return f"the next run left {versions.update_folders(folder)} (there were {left})"
    after = versions.Snapshot(folder)
    if not after.matches(v2):
        return "after the next run, the folder is not v2 whole: " + after.differences(v2)
    shutil.rmtree(folder)
    return None


def main():
    args = case_arguments.parse()
    scratch = case_arguments.fresh(args.scratch)

    v1 = versions.installed()
    entries = versions.package(v1, "v2", seed=2)
    v2 = versions.updated(v1, entries)
    package = os.path.join(scratch, "App.zip")
    versions.write_zip(package, entries)

    table = [(name, make) for name, make in moments.of_the_removal() if args.only in (None, name)]
    if not table:
        print(f"FAIL: no case {args.only}")
        return 1
    failures = []
    for name, make in table:
        started = time.monotonic()
        failure = run_case(args.unzip, package, v1, v2, name, make, scratch)
        print(f"  {name}: {'FAIL' if failure else 'ok'}, {time.monotonic() - started:.1f} s", flush=True)
        if failure:
            print(f"FAIL: {name}: {failure}", flush=True)
            failures.append(name)
    print(f"{len(table) - len(failures)} of {len(table)} updates ended after the commit left v2, and the "
          "next run the folder clean" + (f"; failed: {', '.join(failures)}" if failures else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
