#!/usr/bin/env python3
"""Two updaters on one folder: the second waits for the first or gives up, and never mixes in.

A first `kelbrin-unzip --update` (v1 to v2) is held at a moment of its staging, swap or removal
(found from its progress on the disk, the run stopped there), and a second run is started beside
it: `--update` of a v3 package or `--recover`, with a short lock wait or a long one.
- With a short wait the second gives up while the first is held: it exits 1 with the lock's
  text as its last line and the folder is as it was when it started. The first then ends with
  the folder at v2.
- With a long wait the second is let run a while (it waits for the lock), then held; the first
  ends with the folder at v2; then the second ends, with the folder at its version (v3 over v2
  for an update, v2 still for a recovery).
Usage: two_updaters.py --unzip PATH --scratch DIR [--only NAME]
"""
import os
import shutil
import sys
import time

import case_arguments
import moments
import versions
from stepped import Stepped

SHORT_WAIT_MS = 300
LONG_WAIT_MS = 300_000  # longer than the test may take: the second run must get the lock
WAITING = 0.3  # seconds the second run goes on, trying for the lock, before it is held


def lock_text(folder):
    return f'Cannot lock "{folder}". Another update is running there'


def second_command(kind, unzip, v3_package, folder):
    executable = os.path.join(folder, versions.EXECUTABLE)
    if kind == "update":
        return [unzip, "--update", v3_package, folder, executable]
    return [unzip, "--recover", versions.BASE, folder, executable]


def run_case(unzip, packages, trees, case, scratch):
    name, make, kind, waits = case
    folder = os.path.join(scratch, name)
    versions.install(folder, trees["v1"])
    first = Stepped([unzip, "--update", packages["v2"], folder, os.path.join(folder, versions.EXECUTABLE)],
                    os.path.join(scratch, f"{name}.first.log"))
    second = None
    try:
        if not first.run_until(make(folder)):
            return f"the first run ended (exit {first.proc.returncode}) before the moment: {first.last_line()}"
        before = versions.Snapshot(folder)
        env = dict(os.environ, KELBRIN_UNZIP_LOCK_WAIT_MS=str(LONG_WAIT_MS if waits else SHORT_WAIT_MS))
        second = Stepped(second_command(kind, unzip, packages["v3"], folder),
                         os.path.join(scratch, f"{name}.second.log"), env=env)
        if not waits:
            status = second.finish()
            if status != 1 or second.last_line() != lock_text(folder):
                return f"the second run, while the first holds the folder, exits {status}: {second.last_line()!r}"
            if versions.Snapshot(folder) != before:
                return "the second run, which could not get the lock, changed the folder"
        else:
            if not second.run_for(WAITING):
                return f"the second run did not wait for the first: exit {second.proc.returncode}: {second.last_line()}"
        status = first.finish()
        if status != 0:
            return f"the first run failed (exit {status}): {first.last_line()}"
        found = versions.which(versions.Snapshot(folder), {"v2": trees["v2"]})
        if found != "v2":
            return "the first run reported success, but: " + versions.describe(
                versions.Snapshot(folder), {"v2": trees["v2"]})
        if waits:
            status = second.finish()
            wanted = "v3" if kind == "update" else "v2"
            if status != 0:
                return f"the second run failed after the first ended (exit {status}): {second.last_line()}"
            snapshot = versions.Snapshot(folder)
            if versions.which(snapshot, {wanted: trees[wanted]}) != wanted:
                return f"the second run reported success, but: " + versions.describe(snapshot, {wanted: trees[wanted]})
    finally:
        first.kill()
        if second:
            second.kill()
    shutil.rmtree(folder)
    return None


def main():
    args = case_arguments.parse()
    scratch = case_arguments.fresh(args.scratch)
    os.makedirs(os.path.join(scratch, "v3"))

    # A third of the others' tree: the pairs are many and every staged file is flushed.
    v1 = versions.installed(files_per_folder=4)
    v2_entries = versions.package(v1, "v2", seed=2, added=100)
    v2 = versions.updated(v1, v2_entries)
    v3_entries = versions.package({p: b for p, b in v2.items() if p != versions.BACKUP}, "v3", seed=3, added=100)
    trees = {"v1": v1, "v2": v2, "v3": versions.updated(v2, v3_entries)}
    packages = {"v2": os.path.join(scratch, "App.zip"), "v3": os.path.join(scratch, "v3", "App.zip")}
    versions.write_zip(packages["v2"], v2_entries)
    versions.write_zip(packages["v3"], v3_entries)

    # Every moment of the first run meets a second that gives up and one that waits, the
    # update and the recovery taking turns.
    table = []
    for i, (moment, make, _) in enumerate(moments.of_an_update(v2_entries, versions.replacing(v1, v2_entries))):
        quick, patient = ("update", "recover") if i % 2 == 0 else ("recover", "update")
        table.append((f"{moment}.{quick}_gives_up", make, quick, False))
        table.append((f"{moment}.{patient}_waits", make, patient, True))
    table = [c for c in table if args.only in (None, c[0])]
    if not table:
        print(f"FAIL: no case {args.only}")
        return 1

    failures = []
    for case in table:
        started = time.monotonic()
        failure = run_case(args.unzip, packages, trees, case, scratch)
        print(f"  {case[0]}: {'FAIL' if failure else 'ok'}, {time.monotonic() - started:.1f} s", flush=True)
        if failure:
            print(f"FAIL: {case[0]}: {failure}", flush=True)
            failures.append(case[0])
    print(f"{len(table) - len(failures)} of {len(table)} pairs of updaters kept to one version at a time"
          + (f"; failed: {', '.join(failures)}" if failures else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
