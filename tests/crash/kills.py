#!/usr/bin/env python3
"""Updates killed at random moments, their recoveries killed too, and the folder always whole.

A first run updates v1 to v2 whole and tells how many slices (stepped.py) an update takes here.
Then, for each of KILLS moments drawn from a seeded generator (the seed printed, --seed to run
the same again), a fresh v1 folder is updated by `kelbrin-unzip --update` and SIGKILLed after
that many slices, its `--recover` SIGKILLed after a drawn number of slices as well, and a final
`--recover` run to its end: the folder must then hold v1 or v2 whole, with no staging or
rollback folder and no lock left.
Usage: kills.py --unzip PATH --scratch DIR [--seed N] [--kills N]
"""
import os
import random
import shutil
import subprocess
import sys
import time

import case_arguments
import moments
import versions
from stepped import Stepped

KILLS = 40
SEED = 20261217
PHASES = ("staging", "swap", "removal")
RECOVERY_SLICES = 60  # a recovery that undoes a whole swap takes some tens of slices


def final_recovery(unzip, folder, executable):
    return subprocess.run([unzip, "--recover", versions.BASE, folder, executable], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=300)


def run_marking(run, table, folder, slices=None):
    """Steps `run` to its end or to `slices` slices; the slice at which each moment of `table`
    was first seen."""
    checks = [(name, make(folder)) for name, make, _ in table]
    reached = {}
    while True:
        for name, check in checks:
            if name not in reached and check():
                reached[name] = run.slices
        if (slices is not None and run.slices >= slices) or not run.step():
            return reached


def main():
    def more(parser):
        parser.add_argument("--seed", type=int, default=SEED)
        parser.add_argument("--kills", type=int, default=KILLS)

    args = case_arguments.parse(only=False, more=more)
    scratch = case_arguments.fresh(args.scratch)

    v1 = versions.installed()
    entries = versions.package(v1, "v2", seed=2)
    trees = {"v1": v1, "v2": versions.updated(v1, entries)}
    package = os.path.join(scratch, "App.zip")
    versions.write_zip(package, entries)

    def update(folder, log):
        return Stepped([args.unzip, "--update", package, folder, os.path.join(folder, versions.EXECUTABLE)], log)

    table = moments.of_an_update(entries, versions.replacing(v1, entries))

    # Where each phase of a whole update begins on this machine now, in slices, so that the
    # kills spread over the staging, the swap and the removal alike, short as the last two are.
    folder = os.path.join(scratch, "whole")
    versions.install(folder, v1)
    whole = update(folder, os.path.join(scratch, "whole.log"))
    reached = run_marking(whole, table, folder)
    begins = {}
    for name, _, phase in table:
        if name in reached:
            begins.setdefault(phase, reached[name])
    if whole.proc.returncode != 0 or versions.which(versions.Snapshot(folder), trees) != "v2":
        print(f"FAIL: a whole update does not leave v2 (exit {whole.proc.returncode}): {whole.last_line()}")
        return 1
    if len(begins) != len(PHASES):
        print(f"FAIL: a whole update showed only the phases {sorted(begins)}")
        return 1
    shutil.rmtree(folder)
    ends = {PHASES[i]: begins[PHASES[i + 1]] for i in range(len(PHASES) - 1)}
    ends[PHASES[-1]] = whole.slices
    begins[PHASES[0]] = 0
    print(f"seed {args.seed}; a whole update takes {whole.slices} slices; the phases begin at {begins}",
          flush=True)

    rng = random.Random(args.seed)
    failures, found = [], {"v1": 0, "v2": 0}
    recoveries_killed = 0
    for index in range(args.kills):
        phase = rng.choice(PHASES)
        at, recovery_at = rng.randint(begins[phase], ends[phase]), rng.randrange(RECOVERY_SLICES + 1)
        folder = os.path.join(scratch, f"kill-{index}")
        executable = os.path.join(folder, versions.EXECUTABLE)
        versions.install(folder, v1)
        started = time.monotonic()
        run = update(folder, os.path.join(scratch, f"kill-{index}.log"))
        try:
            reached = run_marking(run, table, folder, at)
            landed = "its end" if run.ended() else max(reached, key=reached.get, default="its start")
        finally:
            run.kill()
        recovery = Stepped([args.unzip, "--recover", versions.BASE, folder, executable],
                           os.path.join(scratch, f"kill-{index}.recover.log"))
        try:
            while recovery.slices < recovery_at and recovery.step():
                pass
            recoveries_killed += not recovery.ended()
        finally:
            recovery.kill()
        done = final_recovery(args.unzip, folder, executable)
        snapshot = versions.Snapshot(folder)
        version = versions.which(snapshot, trees)
        left = versions.update_folders(folder)
        case = f"kill {index}: update killed after {at} slices ({phase}, past {landed}), recovery after {recovery_at}"
        if done.returncode != 0:
            failure = f"the final --recover failed (exit {done.returncode}): {done.stderr.decode(errors='replace').strip()}"
        elif left:
            failure = f"left behind: {left}"
        elif version is None:
            failure = "no version whole: " + versions.describe(snapshot, trees)
        else:
            failure = None
            found[version] += 1
            shutil.rmtree(folder)
        print(f"  {case}: {failure and 'FAIL' or version}, {time.monotonic() - started:.1f} s", flush=True)
        if failure:
            print(f"FAIL: {case}: {failure}", flush=True)
            failures.append(index)
    print(f"{args.kills - len(failures)} of {args.kills} killed updates left v1 or v2 whole "
          f"(v1 {found['v1']}, v2 {found['v2']}; {recoveries_killed} recoveries killed part way)"
          + (f"; failed: {failures}" if failures else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
