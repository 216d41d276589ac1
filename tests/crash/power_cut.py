#!/usr/bin/env python3
"""The power goes off in the middle of an update, and the next run puts the folder right.

On an ext4 image of its own, loop-mounted, an installed v1 folder is updated to v2 by
`kelbrin-unzip --update`; at each moment of the table (found from the run's own progress on the
disk, or the run's end and a while after it) the file system is shut down as a power cut leaves
it: EXT4_IOC_SHUTDOWN with EXT4_GOING_FLAGS_NOLOGFLUSH, so that nothing more of the journal or of
the data reaches the disk. The run is killed, the image mounted again and `--recover` run; the
folder must then hold v1 or v2 whole (names, sizes, bytes; nothing of the update's own left),
and v2 once the update has reported success. Needs root (mount); fails without it.
Usage: power_cut.py --unzip PATH --scratch DIR [--only NAME]
"""
import fcntl
import os
import shutil
import struct
import subprocess
import sys
import time

import case_arguments
import moments
import versions
from stepped import Stepped

EXT4_IOC_SHUTDOWN = 0x8004587D
EXT4_GOING_FLAGS_NOLOGFLUSH = 2
IMAGE_SIZE = 512 << 20

V1, V2, EITHER = ("v1",), ("v2",), ("v1", "v2")


def cases(entries, kept):
    """(name, the moment's check maker or None for the run's end, seconds after it, versions
    allowed): every moment of the update, then its end and a while after it. Cut during the
    staging, the update never happened; cut after it reported success, it holds."""
    table = [(name, make, 0, V1 if phase == "staging" else EITHER)
             for name, make, phase in moments.of_an_update(entries, kept)]
    return table + [("run_ended", None, 0, V2), ("ended_15s", None, 15, V2)]


def run(command, **kw):
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=120, **kw)


def check(command):
    done = run(command)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(command)}: exit {done.returncode}: {done.stderr.decode(errors='replace')}")


class Image:
    """The ext4 image and its mount; one image for every case, mounted again after each cut."""

    def __init__(self, scratch):
        self.path = os.path.join(scratch, "disk.img")
        self.mount_point = os.path.join(scratch, "mnt")
        os.makedirs(self.mount_point)
        with open(self.path, "wb") as f:
            f.truncate(IMAGE_SIZE)
        # Every table written now, so that no background initialisation writes during a case;
        # an inode for every 4 KiB, as the folders hold small files.
        check(["mkfs.ext4", "-q", "-F", "-i", "4096", "-E", "lazy_itable_init=0,lazy_journal_init=0", self.path])
        self.mount()

    def mount(self):
        check(["mount", "-o", "loop", self.path, self.mount_point])

    def unmount(self):
        for _ in range(50):
            if run(["umount", self.mount_point]).returncode == 0:
                return
            time.sleep(0.2)
        check(["umount", self.mount_point])

    def sync(self):
        check(["sync", "-f", self.mount_point])

    def cut(self):
        """The power cut: the file system stops where it is, its journal unflushed."""
        fd = os.open(self.mount_point, os.O_RDONLY)
        try:
            fcntl.ioctl(fd, EXT4_IOC_SHUTDOWN, struct.pack("I", EXT4_GOING_FLAGS_NOLOGFLUSH))
        finally:
            os.close(fd)


def unmount_stale(mount_point):
    if os.path.ismount(mount_point):
        subprocess.run(["umount", mount_point], check=False)


def run_case(image, unzip, package, v1, expected, case, index, scratch):
    name, moment, after, allowed = case
    folder = os.path.join(image.mount_point, f"case-{index}")
    versions.install(folder, v1)
    image.sync()
    executable = os.path.join(folder, versions.EXECUTABLE)
    log = os.path.join(scratch, f"{name}.log")
    stepped = Stepped([unzip, "--update", package, folder, executable], log)
    failure = None
    try:
        if moment is None:
            status = stepped.finish()
            if status != 0:
                failure = f"the update failed (exit {status}): {stepped.last_line()}"
            time.sleep(after)
        elif not stepped.run_until(moment(folder)):
            failure = f"the run ended (exit {stepped.proc.returncode}) before the moment: {stepped.last_line()}"
        at = f"after {stepped.slices} slices" if moment else f"{after} s after the run's end"
        image.cut()
    finally:
        stepped.kill()
    image.unmount()
    image.mount()
    try:
        if failure:
            return failure
        recovered = run([unzip, "--recover", versions.BASE, folder, executable])
        if recovered.returncode != 0:
            return f"--recover failed (exit {recovered.returncode}): {recovered.stderr.decode(errors='replace').strip()}"
        snapshot = versions.Snapshot(folder)
    finally:
        shutil.rmtree(folder)  # the image holds one case at a time
    found = versions.which(snapshot, expected)
    if found not in allowed:
        shown = {v: expected[v] for v in allowed}
        return f"cut {at}: the folder holds {found or 'no version whole'}: " + versions.describe(
            snapshot, shown)
    print(f"  {name}: cut {at}, then {found}", flush=True)
    return None


def main():
    args = case_arguments.parse()
    if os.geteuid() != 0:
        print("FAIL: the power-cut test mounts an image and must run as root", flush=True)
        return 1
    for tool in ("mkfs.ext4", "mount", "umount", "sync"):
        if shutil.which(tool) is None:
            print(f"FAIL: {tool} is missing (scripts/install-deps.sh installs it)", flush=True)
            return 1

    scratch = args.scratch
    unmount_stale(os.path.join(scratch, "mnt"))
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    v1 = versions.installed()
    entries = versions.package(v1, "v2", seed=2)
    package = os.path.join(scratch, "App.zip")  # outside the image: the cut leaves it readable
    versions.write_zip(package, entries)
    expected = {"v1": v1, "v2": versions.updated(v1, entries)}
    kept = versions.replacing(v1, entries)
    table = [c for c in cases(entries, kept) if args.only in (None, c[0])]
    if not table:
        print(f"FAIL: no case {args.only}")
        return 1
    print(f"v1: {len(v1)} files; v2 package: {len(entries)} entries, {kept} replacing a file", flush=True)

    failures = []
    image = Image(scratch)
    try:
        for index, case in enumerate(table):
            started = time.monotonic()
            failure = run_case(image, args.unzip, package, v1, expected, case, index, scratch)
            print(f"  {case[0]}: {time.monotonic() - started:.1f} s", flush=True)
            if failure:
                print(f"FAIL: {case[0]}: {failure}", flush=True)
                failures.append(case[0])
    finally:
        unmount_stale(image.mount_point)
    if not failures:
        os.remove(image.path)  # kept after a failure, for a look
    print(f"{len(table) - len(failures)} of {len(table)} moments left v1 or v2 whole"
          + (f"; failed: {', '.join(failures)}" if failures else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
