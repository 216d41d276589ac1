#!/usr/bin/env python3
"""Runs one end-to-end case of the updater under Wine and checks what it did.

Each case gets a scratch folder of its own: `work` is the application's folder and the
updater's current directory, `served` is what the package server offers, and the driver's
event log, the server's request log and the outputs of both are kept there for a look after a
failure. Run inside scripts/with-wine.sh (it sets WINEPREFIX and DISPLAY); ctest does that.
"""
import argparse
import hashlib
import json
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import time
import zipfile

sys.dont_write_bytecode = True  # no compiled module beside the sources
from file_events import FileEvents  # noqa: E402

INTAKE = "Atualização de sistema"
DOWNLOAD = "Realizando download do arquivo"
UNPACK = "Descompactando o arquivo"
DONE = "Sistema atualizado com sucesso"
DESIGN_TEXT = "PnInforma"
MISSING_PARAMETERS = "É necessário passar os parametros"
UNPACK_FAILED = "Erro ao descompactar o arquivo:\r\n"
TITLE = "Kelbrin"
FULL_SEQUENCE = [INTAKE, DOWNLOAD, UNPACK, DONE]
# The timed checks measure short spans between the updater's own moments: the texts as its
# hook hands them over, its file events (file_events.py) and its exit, never the test's own
# steps. Each span holds at most one pause or wait and a few small steps beside it, so a pause
# too many or too few shows in the span it falls in, while the machine's load lengthens only
# those small steps.
PAUSE = 1.0  # each of the updater's fixed pauses, in seconds
SLACK = 0.1  # what a lower bound allows for the moments' delivery from two threads
# What a span may hold beside its pause: the end of the step before it and the start of the one
# after it (a few Wine calls), and the delivery of its two moments: at most 0.16 s with eight
# busy processes beside the suite, so one pause too many (2 s) still fails.
BESIDE = 0.6
# From the first deletion after the last pause to the exit: the application started through the
# shell, the URL cache purged, the window closed. Starting a process is what load lengthens most
# under Wine: 0.1 s on an idle machine, at most 0.65 s with eight busy processes, 2.5 s while
# the machine also compiled on every core. No pause lies there (the last one is timed on its
# own, before the deletion), so this only bounds a hang.
FINISHING = 3.0
# How long the swap retries a rename refused because another program holds the file.
HELD_FILE_RETRY = 2.0
WAIT_CHECK = 0.25  # how often the updater looks whether the application still runs
# A long wait's slack: a fixed part for its two moments, and a part that grows with its length.
WAIT_SLACK = 0.3
WAIT_SLACK_PER_SECOND = 0.02
SEEDED_URL = "http://127.0.0.1/kelbrin-e2e/seeded-entry"

HERE = os.path.dirname(os.path.abspath(__file__))


def win_path(path):
    """The Windows form of a Linux path, through Wine's drive Z: (the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def compressible_chunks(size, seed, chunk=1 << 20):
    """`size` bytes, a chunk at a time, that deflate shrinks some sixtyfold: zeros with a few
    random bytes in every 4 KiB, so a large entry makes a small package that takes long to
    unpack."""
    rng = random.Random(seed)
    block = bytearray(chunk)
    for at in range(0, chunk, 4096):
        block[at:at + 32] = rng.randbytes(32)
    block = bytes(block)
    for at in range(0, size, chunk):
        yield block[:min(chunk, size - at)]


def payload(size, seed):
    """Bytes that deflate barely shrinks, so that unpacking them takes visible time."""
    rng = random.Random(seed)
    return rng.randbytes(size)


class Run:
    """What the driver saw of one run of the updater, and the file events in its folder."""

    def __init__(self, events, files=(), files_overflowed=False):
        self.events = events
        self.files = list(files)
        self.files_overflowed = files_overflowed  # some file events were lost

    def file_moments(self, kinds, match, after=None, before=None):
        """When file events of one of `kinds` came for the paths `match` accepts (relative to
        the folder, with "/"), between the two moments."""
        return [e.unix for e in self.files if e.kind in kinds and match(e.path)
                and (after is None or e.unix >= after) and (before is None or e.unix <= before)]

    def of(self, kind):
        return [e for e in self.events if e["ev"] == kind]

    def texts(self):
        """The status texts in the order the updater set them, as its UI thread reported them
        through the driver's hook (each one, however briefly it stood)."""
        return [e["text"] for e in self.of("shown")]

    def read_texts(self):
        """The distinct texts read from the panel from outside, without the design text that
        it has until the first tick. Polling may miss a short one, never invent one."""
        texts = [e["text"] for e in self.of("text")]
        if texts and texts[0] == DESIGN_TEXT:
            texts = texts[1:]
        return texts

    def first(self, kind, **match):
        for e in self.of(kind):
            if all(e.get(k) == v for k, v in match.items()):
                return e
        return None

    def when(self, kind, **match):
        e = self.first(kind, **match)
        return e["unix"] if e else None

    def exit(self):
        return self.first("exit")


ANY_CHANGE = ("written", "created", "attributes", "moved_to", "moved_from", "deleted")


class Timeline:
    """The moments of one update of the application `app_name` in the run's folder, each from
    the updater's own doing; None where it was not seen."""

    def __init__(self, run, app_name):
        base, ext = os.path.splitext(app_name)
        package, backup = base + ".zip", base + "_old" + ext
        ours = lambda path: path.split("/")[0].startswith(base + ".update.")
        staged = lambda path: ours(path) and path.split("/")[1:2] == ["content"]
        first = lambda moments: moments[0] if moments else None
        last = lambda moments: moments[-1] if moments else None
        exit_event = run.exit()
        self.unpacking = run.when("shown", text=UNPACK)
        self.done = run.when("shown", text=DONE)
        self.ended = exit_event and exit_event["unix"]
        # The package's last write: the download is over.
        self.downloaded = last(run.file_moments(("written",), lambda p: p == package,
                                                before=self.unpacking))
        # The rollback folder is made once the swap is planned, right after the wait for the
        # application; the wait began with the staging's last change.
        self.planned = first(run.file_moments(
            ("created",), lambda p: p.startswith(base + ".rollback.") and "/" not in p))
        self.staged = last(run.file_moments(ANY_CHANGE, staged, before=self.planned))
        self.moved_aside = first(run.file_moments(("moved_to",), lambda p: p == backup))
        # The executable back at its path after an undone swap (a staged one went there first).
        self.restored = last(run.file_moments(("moved_to",), lambda p: p == app_name,
                                              after=self.moved_aside))
        self.cleaned = first(run.file_moments(("deleted",), lambda p: p in (package, backup),
                                              after=self.done))


class Case:
    def __init__(self, args):
        self.args = args
        self.scratch = os.path.abspath(args.scratch)
        shutil.rmtree(self.scratch, ignore_errors=True)
        self.work = os.path.join(self.scratch, "work")
        self.served = os.path.join(self.scratch, "served")
        os.makedirs(self.work)
        os.makedirs(self.served)
        self.server = None
        self.port = None
        self.background = []  # Wine programs a case started beside the updater
        self.failures = []
        self.v1 = read(args.app_v1)
        self.v2 = read(args.app_v2)

    # --- checks -------------------------------------------------------------------------
    def check(self, condition, message):
        if not condition:
            self.failures.append(message)
        return condition

    def equal(self, actual, expected, what):
        return self.check(actual == expected, f"{what}: expected {expected!r}, got {actual!r}")

    # --- the package server ---------------------------------------------------------------
    def start_server(self, delay=0.0, not_found=(), rate=0, time_limit=100):
        """`time_limit`: the server ends by itself then, whatever the case did; at least the
        case's whole length on a loaded machine."""
        command = [sys.executable, os.path.join(HERE, "package_server.py"),
                   "--root", self.served, "--delay", str(delay), "--rate", str(rate),
                   "--log", os.path.join(self.scratch, "requests.jsonl"),
                   "--time-limit", str(time_limit)]
        for path in not_found:
            command += ["--not-found", path]
        self.server = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        self.port = int(self.server.stdout.readline())
        return self.port

    def url(self, name):
        return f"http://127.0.0.1:{self.port}/{name}"

    def requests(self):
        path = os.path.join(self.scratch, "requests.jsonl")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def stop(self):
        if self.server:
            self.server.kill()
            self.server.wait(timeout=10)
            self.server = None
        for p in self.background:
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(timeout=10)
                self.failures.append(f"a program started beside the updater did not end: {p.args}")
        self.background = []

    # --- files ------------------------------------------------------------------------------
    def put(self, name, data, folder=None):
        path = os.path.join(folder or self.work, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def package(self, name, entries):
        """A deflated ZIP package in the served folder."""
        path = os.path.join(self.served, name)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for entry, data in entries.items():
                z.writestr(entry, data)
        return path

    def snapshot(self, folder=None):
        """Every file below the folder with a digest of its content."""
        folder = folder or self.work
        files = {}
        for root, _, names in os.walk(folder):
            for n in names:
                p = os.path.join(root, n)
                files[os.path.relpath(p, folder)] = hashlib.sha256(read(p)).hexdigest()
        return files

    def marker(self, app_path, wait=10.0, lines=1, kind="started"):
        """The lines the sample application wrote at its starts (or, with kind "exited", at its
        ends), as dicts, once there are at least `lines` of them or `wait` seconds have passed.
        The application is started through the shell and may write a moment after the updater
        has ended."""
        path = f"{app_path}.{kind}.txt"
        deadline = time.monotonic() + wait
        while True:
            data = read(path) if os.path.exists(path) else b""
            complete = data[:data.rfind(b"\n") + 1].decode("utf-8").splitlines()
            if len(complete) >= lines or time.monotonic() >= deadline:
                break
            time.sleep(0.1)
        return [dict(field.split("=", 1) for field in line.split("\t")) for line in complete]

    # --- Wine programs ----------------------------------------------------------------------
    def wine(self, argv, name, timeout):
        out_path = os.path.join(self.scratch, name + ".out")
        err_path = os.path.join(self.scratch, name + ".err")
        # Output to files, not pipes: a program the updater starts may inherit them.
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            p = subprocess.Popen([self.args.wine] + argv, stdout=out, stderr=err,
                                 stdin=subprocess.DEVNULL)
            try:
                p.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(timeout=10)
                self.failures.append(f"{name}: did not end within {timeout} s")
        self.last_exit = p.returncode
        with open(out_path, encoding="ascii", errors="replace") as f:
            return [json.loads(line) for line in f if line.startswith("{")]

    def start_in_background(self, exe, argv, name):
        """Starts a Wine program from the application folder without waiting for it; stop()
        waits for it, bounded."""
        out = open(os.path.join(self.scratch, name + ".out"), "wb")
        err = open(os.path.join(self.scratch, name + ".err"), "wb")
        with out, err:
            self.background.append(subprocess.Popen([self.args.wine, win_path(exe)] + argv,
                                                    cwd=self.work, stdout=out, stderr=err,
                                                    stdin=subprocess.DEVNULL))

    def hold_without_sharing(self, path):
        """Starts a program of another name, in a folder of its own (nothing for the updater to
        wait for), that holds `path` open without sharing for 12 s. Returns the holder's path,
        or None when it could not hold the file."""
        holder = self.put("Holder.exe", self.v1, folder=os.path.join(self.scratch, "holder"))
        self.start_in_background(holder, ["--stay", "12", "--hold", win_path(path)], "holder")
        running = self.marker(holder, wait=20)
        held = self.equal([s.get("hold_error") for s in running], ["0"], "the holder holding its file")
        return holder if held else None

    def cache_urls(self):
        events = self.wine([self.args.driver, "cache-list"], "cache-list", 30)
        return events[0]["urls"] if events else None

    def seed_cache(self):
        events = self.wine([self.args.driver, "cache-add", SEEDED_URL], "cache-add", 30)
        ok = bool(events) and events[0]["error"] == 0
        self.check(ok, f"could not put an entry into the URL cache: {events}")
        urls = self.cache_urls() or []
        self.check(SEEDED_URL in urls, f"seeded entry not listed in the URL cache: {urls}")

    def run_updater(self, args, close_on=None, stable_ms=1500, timeout_ms=30000, probe_ms=0,
                    watch_file=None, kill_on=None, kill_after_ms=0):
        """`watch_file`: each message box event says whether that file existed as it opened.
        `kill_on`: the driver ends the updater `kill_after_ms` after it set that text."""
        argv = [self.args.driver, "run", "--exe", win_path(self.args.updater),
                "--cwd", win_path(self.work), "--timeout", str(timeout_ms),
                "--args-hex", args.encode("utf-8").hex()]
        if probe_ms:
            argv += ["--probe-answers", str(probe_ms)]
        if close_on:
            argv += ["--close-on-hex", close_on.encode("utf-8").hex(), "--stable", str(stable_ms)]
        if watch_file:
            argv += ["--watch-file", win_path(watch_file)]
        if kill_on:
            argv += ["--kill-on-hex", kill_on.encode("utf-8").hex(), "--kill-after", str(kill_after_ms)]
        print("updater arguments:", args)
        with FileEvents(self.work) as files:
            events = self.wine(argv, "driver", timeout_ms / 1000 + 30)
            if not events:
                # The driver's first line comes before it starts the updater, so with no line at
                # all the updater never ran: Wine failed to start the driver (seen once in a few
                # hundred runs on a loaded machine). Running the same case again is sound.
                print(f"the driver printed nothing (exit {self.last_exit}); starting it once more")
                files.events.clear()
                events = self.wine(argv, "driver", timeout_ms / 1000 + 30)
        with open(os.path.join(self.scratch, "files.txt"), "a", encoding="utf-8") as f:
            f.writelines(f"{e!r}\n" for e in files.events)
        run = Run(events, files.events, files.overflowed)
        for e in run.events:
            if e["ev"] != "answer":  # hundreds of them: summed up by the case that asks for them
                print(" ", json.dumps(e, ensure_ascii=False))
        self.check(run.exit() is not None, "the driver reported no exit of the updater")
        self.check(not run.of("timeout"), "the updater had to be killed")
        exit_event = run.exit()
        if exit_event and not kill_on:
            self.equal(exit_event["code"], 0, "exit status")
        return run

    # --- checks shared by several cases -----------------------------------------------------
    def expect_texts(self, run, expected):
        self.equal(run.texts(), expected, "status texts in order")
        # What a user could read must be those texts too, in the same order.
        read, rest = run.read_texts(), iter(expected)
        self.check(all(t in rest for t in read),
                   f"texts read from the panel {read!r} are not in the order {expected!r}")
        # Whatever was read before the first text was set is the panel's design text.
        for e in run.events:
            if e["ev"] == "shown":
                break
            if e["ev"] == "text":
                self.equal(e["text"], DESIGN_TEXT, "status text before the first tick")
        started = run.first("started")
        self.check(started is not None and started["hook_error"] == 0,
                   f"the driver could not hook the updater's status texts: {started}")

    def expect_no_dialog(self, run):
        self.equal([(d["title"], d["texts"]) for d in run.of("dialog")], [], "message boxes")

    def expect_one_dialog(self, run, title, text, status):
        dialogs = run.of("dialog")
        if self.equal(len(dialogs), 1, "number of message boxes"):
            d = dialogs[0]
            self.equal(d["title"], title, "message box title")
            self.equal(d["texts"], [text], "message box text")
            self.equal(d["status"], status, "status text while the message box is open")
            self.check(d["owned_by_form"] and not d["form_enabled"],
                       "the message box is not modal over the update window")

    def expect_ended_by_itself(self, run):
        self.equal(run.of("close"), [], "close requests by the driver")

    def expect_left_open(self, run, status):
        """The updater stayed open, idle on the status text, until the driver closed it."""
        close = run.first("close")
        if self.check(close is not None, f"the window did not stay open on {status!r}"):
            self.equal(close["status"], status, "status text when closed")
            exit_event = run.exit()
            if exit_event:
                self.check(exit_event["unix"] >= close["unix"],
                           "the updater ended before the driver closed it")

    def timeline(self, run, app_name):
        """The run's moments (Timeline), whose file events must all have been seen."""
        self.check(not run.files_overflowed, "file events were lost (the system's queue overflowed)")
        return Timeline(run, app_name)

    def expect_span(self, later, earlier, length, what, beside=BESIDE, lowest=None):
        """From `earlier` to `later` lie `length` seconds of pauses or retries, and no more than
        `beside` seconds of small steps; `lowest`, when given, is the lower bound instead."""
        if self.check(later is not None and earlier is not None, f"{what}: moment not seen"):
            gap = later - earlier
            low = length - SLACK if lowest is None else lowest
            print(f"  span: {what}: {gap:.3f} s (expected {length:.2f} s, {low:.2f} to "
                  f"{length + beside:.2f})")
            self.check(gap >= low, f"{what}: {gap:.3f} s, at least {low:.3f} s expected")
            limit = length + beside
            self.check(gap <= limit, f"{what}: {gap:.3f} s, more than {length:.3f} s and "
                       f"{beside:.3f} s of small steps (limit {limit:.3f} s)")

    def expect_pause(self, later, earlier, pauses, what, besides=0.0):
        """Between the two moments lie `pauses` pauses, no more, and `besides` seconds of other
        work measured apart."""
        self.expect_span(later, earlier, pauses * PAUSE, what, beside=BESIDE + besides)

    def expect_wait(self, later, earlier, length, what):
        """From `earlier` to `later` the updater waited `length` seconds, looking every
        WAIT_CHECK seconds; the slack grows with the length."""
        slack = WAIT_SLACK + WAIT_SLACK_PER_SECOND * length
        self.expect_span(later, earlier, length, what, beside=WAIT_CHECK + slack,
                         lowest=length - slack)

    def expect_updated(self, run, app, pauses_before_done, package_path, earlier_starts=(),
                       waited=False):
        """The whole sequence ran and left the new application started from its path.
        `pauses_before_done`: the pauses between the download and the success text (after the
        download; after moving the executable aside, which comes once the package is staged).
        `earlier_starts`: versions of the application the case itself started before.
        `waited`: the updater waited for the application to end before the swap, for a time
        that only the case knows (the spans that hold it have no upper bound here)."""
        self.expect_texts(run, FULL_SEQUENCE)
        self.expect_no_dialog(run)
        self.expect_ended_by_itself(run)
        base, ext = os.path.splitext(app)
        if self.check(os.path.exists(app), "application file missing after the update"):
            self.check(read(app) == self.v2, "application file is not the package's")
        self.check(not os.path.exists(base + "_old" + ext), "backup left behind")
        self.check(not os.path.exists(base + ".zip"), "package left behind")
        starts = self.marker(app, lines=len(earlier_starts) + 1)
        self.equal([s.get("version") for s in starts], list(earlier_starts) + ["v2"],
                   "versions started")
        if len(starts) > len(earlier_starts):
            started = starts[len(earlier_starts)]
            self.equal(started.get("path", "").lower(), win_path(app).lower(),
                       "path the application was started from")
            # Started with no working directory of its own: it inherits the updater's.
            self.equal(started.get("cwd", "").lower(), win_path(self.work).lower(),
                       "current directory of the started application")
        gets = [(r["path"], r["status"]) for r in self.requests()]
        self.equal(gets, [(package_path, 200)], "requests to the server")
        self.expect_update_spans(run, os.path.basename(app), pauses_before_done - 1, waited)
        self.check(not self.update_folders(), f"update folders left: {self.update_folders()}")
        urls = self.cache_urls()
        self.equal(urls, [], "URL cache entries after the update")

    def expect_update_spans(self, run, app_name, pauses_after_move, waited):
        """The spans of a whole update: the pause after the download, no wait when no
        application runs (`waited`: the case checks it), the pause after the move aside when
        there was one, the pause after the success text, and a short end. The download and the
        staging are work, measured by their own moments."""
        t = self.timeline(run, app_name)
        self.expect_pause(t.unpacking, t.downloaded, 1,
                          "from the package's last write to the unpacking text")
        if not waited:
            self.expect_span(t.planned, t.staged, 0, "from the staging's end to the swap's plan "
                             "(no application runs)", beside=WAIT_CHECK + BESIDE)
        self.expect_pause(t.done, t.planned, pauses_after_move,
                          "from the swap's plan to the success text (the swap, after the move)")
        self.expect_pause(t.cleaned, t.done, 1, "from the success text to the first deletion")
        self.expect_span(t.ended, t.cleaned, 0, "from the first deletion to the end",
                         beside=FINISHING)

    def update_folders(self, folder=None):
        """The updater's staging and rollback folders in the folder."""
        folder = folder or self.work
        return sorted(n for n in os.listdir(folder) if ".update." in n or ".rollback." in n)

    def expect_not_updated(self, app, before):
        self.equal(self.snapshot(), before, "files of the application folder")
        self.equal(self.marker(app, wait=1.0), [], "starts of the application")


CASES = {}
# The updater each case runs: "kelbrin", the real one, or "stand-in", the stand-in of its window.
UPDATERS = {}


def case(function=None, *, updater="kelbrin"):
    def register(f):
        CASES[f.__name__] = f
        UPDATERS[f.__name__] = updater
        return f
    return register(function) if function else register


# --- the driver against a stand-in of the updater's window ----------------------------------
@case(updater="stand-in")
def driver_sees_every_text(c):
    """The driver catches a text that is replaced at once and one that stands for 5 ms, as long
    as messages are processed after each; it reads a task dialog and a message box."""
    steps = [f"text:{INTAKE}", f"text:{DOWNLOAD}", "sleep:1000", f"text:{UNPACK}", "sleep:5",
             f"text:{DONE}", "sleep:300", "taskdialog:first\\r\\nsecond line",
             f"messagebox:{MISSING_PARAMETERS}", "text:end"]
    run = c.run_updater(" ".join(f'"{s}"' for s in steps), close_on="end", stable_ms=500)
    c.expect_texts(run, FULL_SEQUENCE + ["end"])
    c.equal([(d["title"], d["texts"], d["status"]) for d in run.of("dialog")],
            [(TITLE, ["first\r\nsecond line"], DONE), (TITLE, [MISSING_PARAMETERS], DONE)],
            "message boxes")
    c.expect_left_open(run, "end")


# --- successful updates ---------------------------------------------------------------------
def update_case(c, app_name="App.exe", folder=(), installed=True, extra_args="",
                earlier_backup=None, with_digest=False):
    c.work = os.path.join(c.work, *folder)
    os.makedirs(c.work, exist_ok=True)
    app = os.path.join(c.work, app_name)
    base = os.path.splitext(app_name)[0]
    if installed:
        c.put(app_name, c.v1)
    if earlier_backup is not None:
        c.put(base + "_old.exe", earlier_backup)
    data = payload(4 << 20, app_name)
    package = c.package("package.zip", {app_name: c.v2, "data/payload.bin": data})
    c.start_server(delay=0.5)
    c.seed_cache()
    url = c.url("package.zip")
    if with_digest:
        url += "#sha256=" + hashlib.sha256(read(package)).hexdigest().upper()
    args = f"{url} {quote(win_path(app))}{extra_args}"
    run = c.run_updater(args)
    c.expect_updated(run, app, pauses_before_done=2 if installed and earlier_backup is None else 1,
                     package_path="/package.zip")
    unpacked = os.path.join(c.work, "data", "payload.bin")
    c.check(os.path.exists(unpacked) and read(unpacked) == data, "unpacked data missing or differs")
    return run


ANSWER_LIMIT_MS = 1000  # the longest the window may take to answer outside the pauses
PROBE_MS = 20
DOWNLOAD_LAG_MS = 500  # how long the updater may take to see the last byte the server sent


def unix_to_ms(run):
    """A function that turns the package server's wall-clock moments into the driver's clock."""
    e = next((e for e in run.events if "unix" in e and "ms" in e), None)
    offset = e["unix"] * 1000 - e["ms"] if e else 0
    return lambda unix: unix * 1000 - offset


def percentile(values, fraction):
    ordered = sorted(values)
    if not ordered:
        return None
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def rising(c, readings, what):
    """Bar readings of one step: they never go back and pass through values between the ends."""
    positions = [r["pos"] for r in readings]
    c.check(all(b >= a for a, b in zip(positions, positions[1:])),
            f"{what}: the bar went back: {positions}")
    high = readings[0]["high"] if readings else 0
    between = {p for p in positions if 0 < p < high}
    c.check(len(between) >= 2, f"{what}: the bar did not rise through its range: {sorted(between)}")


@case
def answers_during_update(c):
    """A package served slowly, with a large entry that takes a while to unpack: the window
    answers all through the download, the unpacking and the rest, and its progress bar rises
    during the download and again during the unpacking, full before the success text."""
    # Large enough that unpacking it without letting messages run takes seconds.
    large_mb = c.args.large_mb or 512
    app = c.put("App.exe", c.v1)
    path = os.path.join(c.served, "App.zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("App.exe", c.v2)
        with z.open("data/large.bin", "w", force_zip64=True) as entry:
            for chunk in compressible_chunks(large_mb << 20, "large"):
                entry.write(chunk)
    size = os.path.getsize(path)
    rate = c.args.rate or max(256 << 10, size // 4)  # some four seconds of download
    print(f"package: {size} bytes with an entry of {large_mb} MiB, served at {rate} bytes/s")
    c.start_server(rate=rate)
    run = c.run_updater(f"{c.url('App.zip')} {win_path(app)}", probe_ms=PROBE_MS,
                        timeout_ms=int(30000 + size / rate * 1000 + large_mb * 40))
    c.expect_texts(run, FULL_SEQUENCE)
    c.expect_no_dialog(run)
    unpacked = os.path.join(c.work, "data", "large.bin")
    c.check(os.path.exists(unpacked) and os.path.getsize(unpacked) == large_mb << 20,
            "the large entry was not unpacked whole")
    if os.path.exists(unpacked):
        os.remove(unpacked)  # no use for a look after a failure; it only fills the build tree

    to_ms = unix_to_ms(run)
    requests = c.requests()
    downloaded = to_ms(requests[0]["finished"]) if requests else None
    shown = {e["text"]: e["ms"] for e in run.of("shown")}
    exit_event = run.exit()
    moments = [shown.get(DOWNLOAD), downloaded, shown.get(UNPACK), shown.get(DONE),
               exit_event and exit_event["ms"]]
    if not c.check(None not in moments, f"a moment of the update was not seen: {moments}"):
        return
    start, downloaded, unpacking, done, ended = moments
    # The pauses: after the download (and the move), and after the success text.
    pauses = [(downloaded, unpacking), (done, ended)]
    answers = [a for a in run.of("answer") if a["sent_ms"] >= start]
    times = [a["took_ms"] for a in answers]
    worst, p99 = max(times, default=None), percentile(times, 0.99)
    print(f"answers: {len(answers)} from download to exit, worst {worst:.1f} ms, "
          f"99th percentile {p99:.1f} ms" if times else "answers: none")
    slow, _ = answers_outside(run, start, pauses)
    c.check(not slow, f"answers that waited over {ANSWER_LIMIT_MS} ms outside the pauses "
                      f"(ms after the download began, ms taken, ms outside the pauses): {slow}")
    during = lambda begin, end: [a for a in answers if begin <= a["sent_ms"] < end]
    c.check(len(during(start, downloaded)) >= 20 and len(during(unpacking, done)) >= 10,
            "too few answers during the download or the unpacking to show anything")

    # A reading shows the bar as it stood at some moment between the probe's send and the end
    # of its reading: a stretch of the update takes only the readings wholly inside it. (The
    # hook logs a text before the panel takes it, so what follows the text comes after.)
    readings = [a for a in answers if "pos" in a]
    within = lambda begin, end: [r for r in readings
                                 if begin <= r["sent_ms"] and r["read_ms"] < end]
    # Hidden until the download starts; shown from then on (a reading may come between the text
    # and the bar).
    c.check(all(not a["bar_visible"] for a in run.of("answer")
                if "pos" in a and a["read_ms"] < start),
            "the bar was shown before the download")
    download_bar = within(start, downloaded)
    while download_bar and not download_bar[0]["bar_visible"]:
        download_bar.pop(0)
    c.check(download_bar and download_bar[0]["sent_ms"] - start < 500,
            "the bar did not appear when the download started")
    rising(c, download_bar, "download")
    c.check(all(r["bar_visible"] for r in download_bar), "the bar was hidden during the download")
    # The server's last byte is not yet the updater's: its last report of the download may come
    # a little after, so the bar only has to be full from then on.
    before_unpacking = within(downloaded, unpacking)
    filling = [r for r in before_unpacking if r["pos"] != r["high"]]
    c.check(before_unpacking and before_unpacking[-1]["pos"] == before_unpacking[-1]["high"]
            and all(r["sent_ms"] - downloaded < DOWNLOAD_LAG_MS for r in filling)
            and all(r["pos"] == r["high"] for r in before_unpacking[len(filling):]),
            "the bar was not full between the download and the unpacking: "
            "(ms after the last byte, position, range) "
            f"{[(round(r['sent_ms'] - downloaded), r['pos'], r['high']) for r in before_unpacking]}")
    unpack_bar = within(unpacking, done)
    # The bar is full from the download until the unpacking's first report sets it back.
    while unpack_bar and unpack_bar[0]["pos"] == unpack_bar[0]["high"]:
        unpack_bar.pop(0)
    rising(c, unpack_bar, "unpacking")
    # Nothing moves the bar after the success text: full then means full before it.
    after = [r for r in readings if r["sent_ms"] >= done]
    c.check(after and all(r["pos"] == r["high"] == 1000 for r in after),
            f"the bar was not full at the success text: {[(r['pos'], r['high']) for r in after[:3]]}")


@case
def closed_during_download(c):
    """The window is closed while the package is still coming in: the close waits for the
    update, which runs on to its end, restarts the application and only then ends."""
    app = c.put("App.exe", c.v1)
    c.package("App.zip", {"App.exe": c.v2, "data/payload.bin": payload(1 << 20, "close")})
    size = os.path.getsize(os.path.join(c.served, "App.zip"))
    c.start_server(rate=size // 4)  # some four seconds of download
    # The driver closes once the download text has stood for a second with the window answering.
    run = c.run_updater(f"{c.url('App.zip')} {win_path(app)}", close_on=DOWNLOAD, stable_ms=1000)
    c.expect_texts(run, FULL_SEQUENCE)
    c.expect_no_dialog(run)
    close = run.first("close")
    requests = c.requests()
    if c.check(close is not None and requests, "the window was not closed during the download"):
        c.equal(close["status"], DOWNLOAD, "status text when closed")
        c.check(close["unix"] < requests[0]["finished"], "the close came after the download")
    c.check(read(app) == c.v2, "application file is not the package's")
    c.equal([s.get("version") for s in c.marker(app)], ["v2"], "versions started")
    t = c.timeline(run, "App.exe")
    c.expect_pause(t.cleaned, t.done, 1, "from the success text to the first deletion")
    c.expect_span(t.ended, t.cleaned, 0, "from the first deletion to the end", beside=FINISHING)


def quote(path):
    return f'"{path}"' if " " in path else path


@case
def full_update(c):
    update_case(c)


@case
def first_installation(c):
    update_case(c, installed=False)


@case
def earlier_backup_left(c):
    # The move onto the old backup fails; unpacking replaces the application in place and the
    # old backup goes with the clean-up.
    update_case(c, earlier_backup=b"backup left by an earlier run\n")


@case
def quoted_path_with_spaces(c):
    update_case(c, app_name="Sample App.exe", folder=("Program Files", "Vendor App"))


@case
def hash_matches(c):
    # The digest in the URL's fragment is the package's: the update goes on as without it, and
    # the server is asked for the path alone (checked with the requests).
    update_case(c, with_digest=True)


SETTINGS_V1 = b"settings of v1\n"
SETTINGS_V2 = b"settings of v2\n"
WAIT_LIMIT = 30.0  # how long the updater waits at most for the application to end, in seconds


def start_running_application(c, stay):
    """v1 installed and started from its path, running on for `stay` seconds with one of the
    files the package replaces held without sharing; the package served. The application's
    path and the held file, or None when the application could not be made to run so."""
    app = c.put("App.exe", c.v1)
    held = c.put(os.path.join("data", "settings.dat"), SETTINGS_V1)
    c.package("package.zip", {"App.exe": c.v2, "data/settings.dat": SETTINGS_V2,
                              "data/payload.bin": payload(1 << 20, "waits")})
    c.start_server(delay=0.5)
    c.seed_cache()
    c.start_in_background(app, ["--stay", str(stay), "--hold", win_path(held)], "application-v1")
    running = c.marker(app, wait=20)
    if not c.equal([(s.get("version"), s.get("hold_error")) for s in running], [("v1", "0")],
                   "the running application, holding its data file"):
        return None
    return app, held


def application_end(c, app, wait):
    """When the v1 the case started ended (Unix seconds), or None."""
    exits = c.marker(app, wait=wait, kind="exited")
    ended = float(exits[0]["unix"]) if exits and exits[0].get("version") == "v1" else None
    c.check(ended is not None, f"no end of the running application recorded: {exits}")
    return ended


@case
def waits_for_running_application(c):
    """The application has not finished exiting when the updater is ready to move it aside: it
    runs on for a few seconds, holding one of the files the package replaces without sharing.
    The updater waits for it to end, then moves, unpacks and restarts as usual."""
    # Long enough to outlast the download, the first pause and the staging by seconds on a
    # loaded machine, well short of the updater's limit.
    started = start_running_application(c, stay=20)
    if not started:
        return
    app, held = started
    # The path is given with its folders in upper case: the running process is recognised by
    # its full path compared without regard to case.
    folder, name = win_path(app).rsplit("\\", 1)
    run = c.run_updater(f"{c.url('package.zip')} {folder.upper()}\\{name}")
    c.expect_updated(run, app, pauses_before_done=2, package_path="/package.zip",
                     earlier_starts=["v1"], waited=True)
    c.check(read(held) == SETTINGS_V2, "the data file the application held was not replaced")
    ended = application_end(c, app, wait=5)
    if ended is None:
        return
    t = c.timeline(run, "App.exe")
    # The application still ran when the staging was over, or this case shows nothing.
    c.check(t.staged is not None and t.staged < ended - 1.0,
            "the application ended before the updater was ready to move it")
    # The wait ended with the application, at the next look: never before it. The application's
    # record comes before its process has gone, which takes Wine a while on a loaded machine.
    c.expect_span(t.planned, ended, 0, "from the application's end to the swap's plan",
                  beside=WAIT_CHECK + 2 * BESIDE, lowest=0.0)


@case
def stops_waiting_after_30_seconds(c):
    """An application that runs on longer than the updater waits for: after its limit the
    updater goes on as without the wait. The swap meets the held file, fails, and everything,
    the executable included, is put back before the message box opens."""
    started = start_running_application(c, stay=WAIT_LIMIT + 15)
    if not started:
        return
    app, held = started
    before = c.snapshot()
    run = c.run_updater(f"{c.url('package.zip')} {win_path(app)}", close_on=UNPACK,
                        stable_ms=1000, timeout_ms=int((WAIT_LIMIT + 30) * 1000), watch_file=app)
    c.expect_texts(run, [INTAKE, DOWNLOAD, UNPACK])
    dialogs = run.of("dialog")
    expect_cannot_create(c, dialogs, held)
    c.expect_left_open(run, UNPACK)
    requests = c.requests()
    c.equal([(r["path"], r["status"]) for r in requests], [("/package.zip", 200)],
            "requests to the server")
    # The pause after the download, the whole wait, then the swap's retries on the file the
    # application holds (a running executable can be renamed), until the executable is back:
    # the pause after the move comes only once a swap is committed, and this one is undone.
    t = c.timeline(run, "App.exe")
    c.expect_pause(t.unpacking, t.downloaded, 1,
                   "from the package's last write to the unpacking text")
    c.expect_wait(t.planned, t.staged, WAIT_LIMIT,
                  "from the staging's end to the swap's plan (the whole wait)")
    c.expect_span(t.restored, t.moved_aside, HELD_FILE_RETRY,
                  "from the move aside to the executable's return (the retries)")
    if dialogs and t.restored is not None:
        c.check(t.restored < dialogs[0]["unix"], "the message box came before the executable was back")
    expect_application_at_dialog(c, dialogs)
    markers = (".started.txt", ".exited.txt")
    c.equal({k: v for k, v in c.snapshot().items() if not k.endswith(markers)},
            dict({k: v for k, v in before.items() if not k.endswith(markers)},
                 **{"App.zip": hashlib.sha256(read(os.path.join(c.served, "package.zip")))
                    .hexdigest()}),
            "files of the application folder, apart from the application's own records")
    ended = application_end(c, app, wait=WAIT_LIMIT)
    if ended is not None and dialogs:
        c.check(ended > dialogs[0]["unix"],
                "the application had ended before the unpacking: the wait did not give up")


@case
def third_argument_ignored(c):
    other = c.put("Other.exe", c.v1)
    run = update_case(c, extra_args=f' {win_path(other)} "a fourth one"')
    c.check(read(other) == c.v1, "the file named by the third argument changed")
    starts = c.marker(os.path.join(c.work, "App.exe"))
    if starts:
        c.check("Other" not in starts[0]["args"] and "fourth" not in starts[0]["args"],
                f"the application got the extra arguments: {starts[0]['args']!r}")


# --- failed downloads -------------------------------------------------------------------------
def failed_download_case(c, url, package_may_stay=True):
    app = c.put("App.exe", c.v1)
    c.seed_cache()
    before = {k: v for k, v in c.snapshot().items()}
    run = c.run_updater(f"{url} {win_path(app)}", close_on=DOWNLOAD)
    c.expect_texts(run, [INTAKE, DOWNLOAD])
    c.expect_no_dialog(run)
    c.expect_left_open(run, DOWNLOAD)
    if package_may_stay:
        # Whatever the download service left under the package's name may stay; nothing else
        # moves.
        after = {k: v for k, v in c.snapshot().items() if k != "App.zip"}
        c.equal(after, before, "files of the application folder, apart from the package")
    else:
        c.equal(c.snapshot(), before, "files of the application folder")
    c.equal(c.marker(app, wait=1.0), [], "starts of the application")
    urls = c.cache_urls() or []
    c.check(SEEDED_URL in urls, f"the URL cache was purged after a failed download: {urls}")


@case
def download_not_found(c):
    c.package("App.zip", {"App.exe": c.v2})
    c.start_server(not_found=["/App.zip"])
    failed_download_case(c, c.url("App.zip"))
    c.equal([(r["path"], r["status"]) for r in c.requests()], [("/App.zip", 404)],
            "requests to the server")


@case
def download_refused(c):
    # A port that is bound but not listening refuses every connection.
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        failed_download_case(c, f"http://127.0.0.1:{s.getsockname()[1]}/App.zip")


@case
def hash_mismatch(c):
    # The digest differs from the package's in its last digit only: the whole digest counts.
    package = c.package("App.zip", {"App.exe": c.v2})
    digest = hashlib.sha256(read(package)).hexdigest()
    wrong = digest[:-1] + ("0" if digest[-1] != "0" else "1")
    c.start_server(delay=0.3)
    failed_download_case(c, c.url("App.zip") + "#sha256=" + wrong, package_may_stay=False)
    # Downloaded in full, and asked for without the fragment.
    c.equal([(r["path"], r["status"], r["bytes"]) for r in c.requests()],
            [("/App.zip", 200, len(read(package)))], "requests to the server")


# --- a package that cannot be unpacked -------------------------------------------------------
def spoil_crc(path, index):
    """Adds one to the CRC-32 stored for the entry `index` (from 0) in both its local and its
    central header, leaving its data as it is."""
    data = bytearray(read(path))
    end = data.rfind(b"PK\x05\x06")
    entries, directory = struct.unpack_from("<H4xI", data, end + 10)
    at = directory
    for i in range(entries):
        assert data[at:at + 4] == b"PK\x01\x02"
        crc, = struct.unpack_from("<I", data, at + 16)
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, at + 28)
        local, = struct.unpack_from("<I", data, at + 42)
        if i == index:
            assert data[local:local + 4] == b"PK\x03\x04"
            assert struct.unpack_from("<I", data, local + 14)[0] == crc
            struct.pack_into("<I", data, at + 16, (crc + 1) & 0xFFFFFFFF)
            struct.pack_into("<I", data, local + 14, (crc + 1) & 0xFFFFFFFF)
        at += 46 + name_len + extra_len + comment_len
    with open(path, "wb") as f:
        f.write(data)


@case
def damaged_third_entry(c):
    """Only the third entry is damaged (a wrong CRC-32), after two that are sound: the package
    is found out while it is staged, before anything in the folder is touched, and the
    application is left as it was."""
    app = c.put("App.exe", c.v1)
    c.put(os.path.join("data", "a.dat"), b"a of v1\n")
    c.put(os.path.join("data", "b.dat"), b"b of v1\n")
    c.put(os.path.join("data", "own.dat"), b"a file of the application's own\n")
    package = c.package("App.zip", {"App.exe": c.v2, "data/a.dat": b"a of v2\n",
                                    "data/b.dat": payload(1 << 20, "third"),
                                    "data/c.dat": b"c of v2\n"})
    spoil_crc(package, 2)
    with zipfile.ZipFile(package) as z:
        if not c.equal(z.testzip(), "data/b.dat", "the package's first damaged entry"):
            return
    before = c.snapshot()
    c.start_server(delay=0.3)
    c.seed_cache()
    run = c.run_updater(f"{c.url('App.zip')} {win_path(app)}", close_on=UNPACK, stable_ms=1000,
                        watch_file=app)
    c.expect_texts(run, [INTAKE, DOWNLOAD, UNPACK])
    c.expect_one_dialog(run, TITLE, UNPACK_FAILED + "Error reading zip file", UNPACK)
    expect_application_at_dialog(c, run.of("dialog"))
    c.expect_left_open(run, UNPACK)
    # Byte for byte as before, the executable at its path, no backup; the package stays.
    c.equal(c.snapshot(), dict(before, **{"App.zip": hashlib.sha256(read(package)).hexdigest()}),
            "files of the application folder")
    c.equal(c.marker(os.path.join(c.work, "App_old.exe"), wait=1.0) + c.marker(app, wait=0),
            [], "starts of the application")
    urls = c.cache_urls() or []
    c.check(SEEDED_URL in urls, f"the URL cache was purged after a failed unpacking: {urls}")


def expect_application_at_dialog(c, dialogs):
    """The executable was at its path while the message box was open (run with watch_file)."""
    c.check(dialogs and all(d.get("watched_file_exists") for d in dialogs),
            "the application's executable was not at its path when the message box opened")


def expect_rolled_back(c, run, before, package, app, reason=None, held=None):
    """The unpacking failed with `reason` (or on the file `held`) and left the folder byte for
    byte as it was, the package aside; the executable was back at its path when the message box
    opened."""
    c.expect_texts(run, [INTAKE, DOWNLOAD, UNPACK])
    dialogs = run.of("dialog")
    if held:
        expect_cannot_create(c, dialogs, held)
    else:
        c.expect_one_dialog(run, TITLE, UNPACK_FAILED + reason, UNPACK)
    expect_application_at_dialog(c, dialogs)
    c.expect_left_open(run, UNPACK)
    c.equal(c.snapshot(), dict(before, **{"App.zip": hashlib.sha256(read(package)).hexdigest()}),
            "files of the application folder")
    c.equal(c.update_folders(), [], "update folders left")
    c.equal(c.marker(app, wait=1.0), [], "starts of the application")


def expect_cannot_create(c, dialogs, held):
    """One message box: the unpacking could not create the held file."""
    if c.equal(len(dialogs), 1, "number of message boxes"):
        # The system's own text for the sharing violation follows; it differs from Windows'.
        expected = UNPACK_FAILED + f'Cannot create file "{win_path(held)}". '
        texts = dialogs[0]["texts"]
        c.check(len(texts) == 1 and texts[0].lower().startswith(expected.lower()),
                f"message box text: expected {expected!r} and the system's text, got {texts!r}")
        c.equal(dialogs[0]["status"], UNPACK, "status text while the message box is open")


@case
def held_file_restores_backup(c):
    """A sound package whose swap fails part way, on a file that another program holds
    without sharing: the executable and the files already swapped in are put back, the new
    files taken out again, before the message box opens."""
    app = c.put("App.exe", c.v1)
    held = c.put(os.path.join("data", "held.dat"), b"held by another program\n")
    package = c.package("App.zip", {"App.exe": c.v2, "data/new.dat": b"new in v2\n",
                                    "data/held.dat": b"held.dat of v2\n"})
    holder = c.hold_without_sharing(held)
    if not holder:
        return
    before = c.snapshot()
    c.start_server(delay=0.3)
    c.seed_cache()
    run = c.run_updater(f"{c.url('App.zip')} {win_path(app)}", close_on=UNPACK, stable_ms=1000,
                        watch_file=app)
    dialogs = run.of("dialog")
    expect_rolled_back(c, run, before, package, app, held=held)
    # The failure came from the hold: the holder was still running when the box was shown.
    exits = c.marker(holder, wait=20, kind="exited")
    if c.check(exits and dialogs, f"no end of the holder recorded: {exits}"):
        c.check(float(exits[0]["unix"]) > dialogs[0]["unix"],
                "the holder had ended before the unpacking failed")


@case
def damaged_package(c):
    app = c.put("App.exe", c.v1)
    damaged = b"This is not a ZIP archive, and has no end of central directory record.\n" * 4
    c.put("App.zip", damaged, folder=c.served)
    c.start_server(delay=0.3)
    c.seed_cache()
    run = c.run_updater(f"{c.url('App.zip')} {win_path(app)}", close_on=UNPACK, stable_ms=1000)
    c.expect_texts(run, [INTAKE, DOWNLOAD, UNPACK])
    c.expect_one_dialog(run, TITLE, UNPACK_FAILED + "Error reading zip file", UNPACK)
    c.expect_left_open(run, UNPACK)
    # The application's executable was never moved; the package stays.
    c.equal(c.snapshot(), {"App.exe": hashlib.sha256(c.v1).hexdigest(),
                           "App.zip": hashlib.sha256(damaged).hexdigest()},
            "files of the application folder")
    c.equal(c.marker(os.path.join(c.work, "App_old.exe"), wait=1.0) + c.marker(app, wait=0),
            [], "starts of the application")
    urls = c.cache_urls() or []
    c.check(SEEDED_URL in urls, f"the URL cache was purged after a failed unpacking: {urls}")


@case
def package_without_application(c):
    """A sound package that does not hold the application's executable: the update would
    leave nothing to start, so it is refused and undone."""
    app = c.put("App.exe", c.v1)
    c.put(os.path.join("data", "a.dat"), b"a of v1\n")
    package = c.package("App.zip", {"data/a.dat": b"a of v2\n", "data/b.dat": b"b of v2\n"})
    before = c.snapshot()
    c.start_server(delay=0.3)
    run = c.run_updater(f"{c.url('App.zip')} {win_path(app)}", close_on=UNPACK, stable_ms=1000,
                        watch_file=app)
    expect_rolled_back(c, run, before, package, app,
                       reason=f'Cannot find file "{win_path(app)}" after unpacking')


@case
def current_directory_differs(c):
    """The application lies in a folder other than the updater's current directory: the
    package lands in the current directory, so the executable would be missing from its own
    folder afterwards; the update is refused and undone in both folders."""
    apps = os.path.join(c.scratch, "apps")
    app = c.put("App.exe", c.v1, folder=apps)
    c.put("settings.dat", b"v1 settings\n", folder=apps)
    c.put("notes.txt", b"the current directory's own\n")
    package = c.package("App.zip", {"App.exe": c.v2, "settings.dat": b"v2 settings\n"})
    apps_before = c.snapshot(apps)
    before = c.snapshot()
    c.start_server(delay=0.3)
    run = c.run_updater(f"{c.url('App.zip')} {win_path(app)}", close_on=UNPACK, stable_ms=1000,
                        watch_file=app)
    expect_rolled_back(c, run, before, package, app,
                       reason=f'Cannot find file "{win_path(app)}" after unpacking')
    c.equal(c.snapshot(apps), apps_before, "files of the application's own folder")


@case
def held_last_entry(c):
    """The package's last entry is a file that another program holds without sharing: every
    entry before it has been swapped in when the swap meets it; all of them are undone."""
    app = c.put("App.exe", c.v1)
    c.put(os.path.join("data", "a.dat"), b"a of v1\n")
    held = c.put(os.path.join("data", "z_held.dat"), b"held by another program\n")
    package = c.package("App.zip", {"App.exe": c.v2, "data/a.dat": b"a of v2\n",
                                    "data/new.dat": b"new in v2\n",
                                    "data/z_held.dat": b"z of v2\n"})
    if not c.hold_without_sharing(held):
        return
    before = c.snapshot()
    c.start_server(delay=0.3)
    run = c.run_updater(f"{c.url('App.zip')} {win_path(app)}", close_on=UNPACK, stable_ms=1000,
                        watch_file=app)
    expect_rolled_back(c, run, before, package, app, held=held)


@case
def ended_during_staging(c):
    """The updater is ended (TerminateProcess) at ten moments spread over the staging of a
    large package: each time the folder is as before but for the staging folder; the next
    run removes what the last one left and updates normally."""
    app = c.put("App.exe", c.v1)
    c.put(os.path.join("data", "own.dat"), b"the application's own\n")
    # Many files, so that the staging takes a while on any disk (each file is created, written,
    # closed and given its time and attributes), and a large one among them.
    entries = {"App.exe": c.v2, "data/large.bin": payload(32 << 20, "large")}
    for i in range(4000):
        entries[f"data/{i % 40:02}/file{i}.dat"] = payload(2048, f"file{i}")
    path = os.path.join(c.served, "App.zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for entry, data in entries.items():
            z.writestr(entry, data)
    package_digest = hashlib.sha256(read(path)).hexdigest()
    c.start_server(time_limit=590)  # twelve runs, some 30 s each on a loaded machine
    url = f"{c.url('App.zip')} {win_path(app)}"
    # How long the staging takes here: a whole update of a copy in a folder of its own.
    trial = os.path.join(c.scratch, "trial")
    os.makedirs(trial)
    shutil.copy(app, trial)
    work, c.work = c.work, trial
    run = c.run_updater(f"{c.url('App.zip')} {win_path(os.path.join(trial, 'App.exe'))}")
    c.work = work
    unpack, done = run.when("shown", text=UNPACK), run.when("shown", text=DONE)
    if not c.check(unpack and done, "the trial update did not get through"):
        return
    staging = done - unpack - PAUSE  # the swap and the rest take a few milliseconds
    print(f"staging took about {staging:.2f} s")
    if not c.check(staging > 0.5, f"the staging is too short to end it at ten moments: {staging:.2f} s"):
        return
    before = c.snapshot()
    past_staging = 0
    for i in range(10):
        # Within the first half: on a busy machine a later run stages faster than the trial.
        after_ms = int(staging * 1000 * (0.04 + 0.05 * i))
        run = c.run_updater(url, kill_on=UNPACK, kill_after_ms=after_ms)
        kills = run.of("kill")
        if not c.check(kills, f"run {i}: the updater was not ended"):
            continue
        left = c.snapshot()
        swapping = [n for n in c.update_folders() if ".rollback." in n]  # made after the staging
        if swapping:
            # Ended in the swap after all: the next run's recovery must undo it (checked by the
            # folder the next run leaves); at most two such of ten.
            past_staging += 1
            c.check(past_staging <= 2, f"run {i}: {past_staging} runs ended after the staging")
            continue
        c.equal({k: v for k, v in left.items() if ".update." not in k},
                dict(before, **{"App.zip": package_digest}),
                f"run {i}, ended {after_ms} ms into the staging"
                f"{' (but the staging was over)' if swapping else ''}: the folder but for the staging")
        c.check(len(c.update_folders()) <= 1, f"run {i}: folders left: {c.update_folders()}")
    run = c.run_updater(url)
    c.expect_texts(run, FULL_SEQUENCE)
    c.expect_no_dialog(run)
    c.expect_ended_by_itself(run)
    c.check(read(app) == c.v2, "application file is not the package's")
    c.equal(c.update_folders(), [], "update folders left after the last run")
    c.check(not os.path.exists(os.path.join(c.work, "App_old.exe")), "backup left behind")
    c.check(not os.path.exists(os.path.join(c.work, "App.zip")), "package left behind")
    for name, data in entries.items():
        if name != "App.exe":
            c.check(read(os.path.join(c.work, *name.split("/"))) == data, f"{name} differs")
    c.equal([s.get("version") for s in c.marker(app)], ["v2"], "versions started")


# --- missing parameters ------------------------------------------------------------------------
def missing_parameters_case(c, make_args):
    app = c.put("App.exe", c.v1)
    c.package("App.zip", {"App.exe": c.v2})
    c.start_server()
    before = c.snapshot()
    run = c.run_updater(make_args(c.url("App.zip"), win_path(app)))
    c.expect_texts(run, [INTAKE])
    c.expect_one_dialog(run, TITLE, MISSING_PARAMETERS, INTAKE)
    c.expect_ended_by_itself(run)
    c.expect_not_updated(app, before)
    c.equal(c.requests(), [], "requests to the server")


@case
def no_parameters(c):
    missing_parameters_case(c, lambda url, app: "")


@case
def url_only(c):
    missing_parameters_case(c, lambda url, app: url)


@case
def empty_quoted_url(c):
    # The empty argument is skipped: the path becomes the first parameter, the second is empty.
    missing_parameters_case(c, lambda url, app: f'"" {app}')


@case
def blank_quoted_url(c):
    missing_parameters_case(c, lambda url, app: f'"   " {app}')


# --- one updater per folder; the end of the session during the swap; many installed files ------
MANY_FILES = 3000  # installed files that the package replaces, so that the swap takes a while
LOCK_FILE = "kelbrin-update.lock"  # the folder's lock, which an ended updater leaves behind
APPLICATION_RECORDS = (".started.txt", ".exited.txt")


def install_many_files(c, count=MANY_FILES):
    """v1 installed with `count` files beside its executable, and a package of v2 that replaces
    each of them and the executable. The package's entries, name to content."""
    c.put("App.exe", c.v1)
    entries = {"App.exe": c.v2}
    for i in range(count):
        name = f"data/{i % 30:02}/file{i}.dat"
        c.put(os.path.join(*name.split("/")), f"file {i} of v1\n".encode())
        entries[name] = f"file {i} of v2, one line longer\nthe second line\n".encode()
    c.package("App.zip", entries)
    return entries


def digests(entries):
    """What snapshot() gives for a folder holding exactly these entries."""
    return {os.path.join(*name.split("/")): hashlib.sha256(data).hexdigest()
            for name, data in entries.items()}


def application_files(c, without=()):
    """The application folder's files, without the package, the update folders, the sample
    application's own records and the names in `without`."""
    return {k: v for k, v in c.snapshot().items()
            if k != "App.zip" and k not in without and not k.endswith(APPLICATION_RECORDS)
            and ".update." not in k and ".rollback." not in k}


def outside_pauses(answer, pauses):
    """How long the answer waited outside the pauses, in ms."""
    start, end = answer["sent_ms"], answer["sent_ms"] + answer["took_ms"]
    return answer["took_ms"] - sum(max(0, min(end, p_end) - max(start, p_begin))
                                   for p_begin, p_end in pauses)


def answers_outside(run, begin, pauses):
    """The answers from `begin` on that waited over ANSWER_LIMIT_MS outside the pauses, as
    (ms after `begin`, ms taken, ms outside the pauses); and how many answers there were."""
    answers = [a for a in run.of("answer") if a["sent_ms"] >= begin]
    slow = [(round(a["sent_ms"] - begin), round(a["took_ms"]), round(outside_pauses(a, pauses)))
            for a in answers if outside_pauses(a, pauses) > ANSWER_LIMIT_MS]
    return slow, len(answers)


class BackgroundDriver:
    """A driver that runs its updater while the case goes on, so that a second one can be
    started beside it; its events are read from its output file as they come."""

    def __init__(self, c, name, args, timeout_ms, probe_ms=0):
        self.name = name
        self.out_path = os.path.join(c.scratch, name + ".out")
        argv = [c.args.driver, "run", "--exe", win_path(c.args.updater), "--cwd", win_path(c.work),
                "--timeout", str(timeout_ms), "--args-hex", args.encode("utf-8").hex()]
        if probe_ms:
            argv += ["--probe-answers", str(probe_ms)]
        with open(self.out_path, "wb") as out, open(os.path.join(c.scratch, name + ".err"), "wb") as err:
            self.process = subprocess.Popen([c.args.wine] + argv, stdout=out, stderr=err,
                                            stdin=subprocess.DEVNULL)
        c.background.append(self.process)  # waited for, bounded, when the case stops
        self.timeout = timeout_ms / 1000 + 30

    def run(self):
        with open(self.out_path, encoding="ascii", errors="replace") as f:
            return Run([json.loads(line) for line in f if line.startswith("{") and line.endswith("\n")])

    def wait_for(self, kind, within, **match):
        """The first such event, as soon as the driver has logged it; None after `within` s."""
        deadline = time.monotonic() + within
        while True:
            ended = self.process.poll() is not None
            e = self.run().first(kind, **match)
            if e or ended or time.monotonic() >= deadline:
                return e
            time.sleep(0.02)

    def finish(self, c):
        try:
            self.process.wait(timeout=self.timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)
            c.failures.append(f"{self.name}: did not end within {self.timeout} s")
        run = self.run()
        for e in run.events:
            if e["ev"] != "answer":
                print(f"  {self.name}:", json.dumps(e, ensure_ascii=False))
        c.check(run.exit() is not None, f"{self.name}: no exit of the updater reported")
        c.check(not run.of("timeout"), f"{self.name}: the updater had to be killed")
        return run


def second_updater_case(c, entries, rate, during):
    """A second updater started in the same folder, for the same package, while the first one is
    at the text `during` (and, at the unpacking, before its swap): it waits at its first text,
    the window answering, until the first has ended; the first updates alone, then the second
    does the same update again after it. The folder ends up the new version, whole."""
    app = c.put("App.exe", c.v1)
    c.package("App.zip", entries)
    c.start_server(rate=rate)
    args = f"{c.url('App.zip')} {win_path(app)}"
    first = BackgroundDriver(c, "driver-first", args, timeout_ms=100000)
    reached = first.wait_for("shown", 60, text=during)
    if not c.check(reached, f"the first updater did not reach {during!r}"):
        first.finish(c)
        return
    second = BackgroundDriver(c, "driver-second", args, timeout_ms=140000, probe_ms=PROBE_MS)
    began = second.wait_for("shown", 60, text=INTAKE)
    swapping = [n for n in c.update_folders() if ".rollback." in n]
    first_run, second_run = first.finish(c), second.finish(c)
    if not c.check(began, "the second updater showed no text"):
        return
    c.check(first_run.first("shown", text=DONE) is None or
            first_run.when("shown", text=DONE) > began["unix"],
            "the first updater had finished before the second one began")
    if during == UNPACK:
        c.check(not swapping, "the first updater's staging was over before the second one began: "
                              "the package must take longer to stage")
    else:
        requests = c.requests()
        c.check(requests and requests[0]["finished"] > began["unix"],
                "the first updater's download was over before the second one began")

    for run in (first_run, second_run):
        c.expect_texts(run, FULL_SEQUENCE)
        c.expect_no_dialog(run)
        c.expect_ended_by_itself(run)
    # The first one's lock is held through its last pause, after its success text: only then
    # may the second one go on. So the folder was new with one success text shown, and the
    # second's comes only after the first has ended.
    first_done = first_run.when("shown", text=DONE)
    second_download = second_run.when("shown", text=DOWNLOAD)
    if c.check(first_done and second_download, "a moment of the two updates was not seen"):
        c.check(second_download >= first_done + PAUSE - SLACK,
                f"the second updater went on {second_download - first_done:.3f} s after the first "
                "one's success text, before the first one had ended")
    # Waiting, the second one's window answered.
    waited = second_run.first("shown", text=INTAKE), second_run.first("shown", text=DOWNLOAD)
    if waited[0] and waited[1]:
        answers = [a for a in second_run.of("answer")
                   if waited[0]["ms"] <= a["sent_ms"] < waited[1]["ms"]]
        slow = [(round(a["sent_ms"] - waited[0]["ms"]), round(a["took_ms"])) for a in answers
                if a["took_ms"] > ANSWER_LIMIT_MS]
        c.check(not slow, f"answers of the waiting updater over {ANSWER_LIMIT_MS} ms: {slow}")
        c.check(len(answers) >= 10, f"only {len(answers)} answers of the waiting updater")
    c.equal(application_files(c), digests(entries), "files of the application folder")
    c.equal(c.update_folders(), [], "update folders left")
    c.check(not os.path.exists(os.path.join(c.work, "App.zip")), "package left behind")
    c.equal([s.get("version") for s in c.marker(app, lines=2)], ["v2", "v2"], "versions started")
    c.equal([(r["path"], r["status"]) for r in c.requests()], [("/App.zip", 200)] * 2,
            "requests to the server")


@case
def second_updater_during_download(c):
    entries = {"App.exe": c.v2, "data/payload.bin": payload(1 << 20, "second")}
    size = len(c.v2) + (1 << 20)
    second_updater_case(c, entries, rate=size // 6, during=DOWNLOAD)  # some six seconds


@case
def second_updater_during_staging(c):
    # Many files, each created, written, flushed and closed: a staging of seconds.
    entries = {"App.exe": c.v2}
    for i in range(6000):
        entries[f"data/{i % 40:02}/file{i}.dat"] = payload(2048, f"file{i}")
    second_updater_case(c, entries, rate=0, during=UNPACK)


@case
def session_ends_during_swap(c):
    """While the swap of 3,000 installed files runs, the session's end is asked for: the window
    holds it up. Then the session ends all the same: when the window has returned from that,
    the swap (or its undo) is over, the folder the new version whole or the old one whole, and
    the update's journal is marked finished; the updater is then ended, as the system would."""
    entries = install_many_files(c)
    before = application_files(c)
    c.start_server()
    argv = [c.args.driver, "run", "--exe", win_path(c.args.updater), "--cwd", win_path(c.work),
            "--timeout", "100000", "--end-session-in", win_path(c.work),
            "--args-hex", f"{c.url('App.zip')} {win_path(os.path.join(c.work, 'App.exe'))}"
            .encode("utf-8").hex()]
    run = Run(c.wine(argv, "driver", 130))
    for e in run.events:
        print(" ", json.dumps(e, ensure_ascii=False))
    query, ended = run.first("query_end_session"), run.first("end_session")
    if not c.check(query and ended, "the session's end was not played during the swap"):
        return
    c.check(query["answered"] and query["result"] == 0,
            f"the window let the session end while the swap ran: {query}")
    if query["block_reason_known"]:  # Windows tells; Wine keeps no reason
        c.equal(query.get("block_reason"), UNPACK, "the reason given for holding up the end")
    c.check(ended["answered"], f"the window did not return from the session's end: {ended}")
    c.check(run.first("kill", after="end_session"), "the updater was not ended after the session")
    c.expect_texts(run, [INTAKE, DOWNLOAD, UNPACK])
    c.expect_no_dialog(run)
    after = application_files(c, without=(LOCK_FILE,))
    new = dict(digests(entries), **{"App_old.exe": hashlib.sha256(c.v1).hexdigest()})
    c.check(after == new or after == before,
            "the folder is neither the new version whole nor the old one: "
            f"{len(set(after.items()) ^ set(new.items()))} files differ from the new, "
            f"{len(set(after.items()) ^ set(before.items()))} from the old")
    print("the folder is the", "new" if after == new else "old" if after == before else "neither",
          "version")
    staging = [n for n in c.update_folders() if ".update." in n]
    c.check(all(os.path.isfile(os.path.join(c.work, n, "finished")) for n in staging),
            f"an update folder's journal is not marked finished: {staging}")


# Files of the application's own beside the installed version, which the package does not name:
# the update leaves them as they are.
OWN_FILES = {"settings.ini": b"[user]\nname=own\n", "data/00/notes.txt": b"the user's notes\n",
             "logs/today.log": b"a log the application wrote\n"}
START_AFTER_DONE = 1.3  # the application runs within this of the success text (1 s is the pause)
# What a loaded machine adds to the start of a process under Wine beyond the goal's 0.3 s
# (0.1 s idle, at most 0.65 s with eight busy processes beside the suite); the pause before it
# is timed on its own, so an extra one still fails.
LOADED_START = 0.5


@case
def answers_with_many_files(c):
    """An update that replaces 3,000 installed files (the benchmark's --files takes more), beside
    a few files of the application's own: the window answers within a second outside the three
    pauses, from the download to the exit (the swap, the removal of the old version, the start
    and the cache purge included); the success text comes before the old version is removed and
    the application starts within 1.3 s of it (and what load adds to a process's start); afterwards the old version is gone and the folder
    is the package's tree and the application's own files."""
    count = c.args.files or MANY_FILES
    entries = install_many_files(c, count)
    for name, data in OWN_FILES.items():
        c.put(os.path.join(*name.split("/")), data)
    c.start_server(delay=0.3)
    app = os.path.join(c.work, "App.exe")
    run = c.run_updater(f"{c.url('App.zip')} {win_path(app)}", probe_ms=PROBE_MS,
                        timeout_ms=100000 + 40 * count)
    c.expect_texts(run, FULL_SEQUENCE)
    c.expect_no_dialog(run)
    c.equal(application_files(c), dict(digests(entries), **digests(OWN_FILES)),
            "files of the application folder")
    c.equal(c.update_folders(), [], "update folders left")
    c.check(not os.path.exists(os.path.join(c.work, "App_old.exe")), "backup left behind")

    t = c.timeline(run, "App.exe")
    to_ms = unix_to_ms(run)
    requests = c.requests()
    shown = {e["text"]: e["ms"] for e in run.of("shown")}
    exit_event = run.exit()
    # The commit's mark: the pause after the move aside follows it.
    committed = run.file_moments(("written", "created", "moved_to"),
                                 lambda p: p.startswith("App.update.") and p.endswith("/finished"))
    # The old version's removal: the first entry deleted below the rollback folder.
    removed = run.file_moments(("deleted",), lambda p: p.startswith("App.rollback.") and "/" in p)
    starts = c.marker(app)
    started = float(starts[0]["unix"]) if starts and "unix" in starts[0] else None
    moments = {"download": shown.get(DOWNLOAD),
               "downloaded": to_ms(requests[0]["finished"]) if requests else None,
               "unpacking": shown.get(UNPACK), "committed": to_ms(committed[0]) if committed else None,
               "done": shown.get(DONE), "cleaned": to_ms(t.cleaned) if t.cleaned else None,
               "removed": to_ms(removed[0]) if removed else None,
               "started": to_ms(started) if started else None,
               "ended": exit_event["ms"] if exit_event else None}
    missing = [k for k, v in moments.items() if v is None]
    if not c.check(not missing, f"moments of the update not seen: {missing}"):
        return
    m = moments
    c.check(m["done"] < m["removed"], f"the old version's removal began {m['done'] - m['removed']:.0f} ms "
                                      "before the success text")
    c.expect_pause(t.cleaned, run.when("shown", text=DONE), 1, "from the success text to the first deletion")
    limit = (START_AFTER_DONE + LOADED_START) * 1000
    c.check(m["done"] <= m["started"] <= m["done"] + limit,
            f"the application started {m['started'] - m['done']:.0f} ms after the success text "
            f"(at most {limit:.0f} ms: {START_AFTER_DONE * 1000:.0f} ms and what a loaded machine "
            "adds to a process's start)")
    # The three pauses: after the download, after the move aside (once the swap is committed),
    # after the success text; through to the exit, every other wait counts.
    pauses = [(m["downloaded"], m["unpacking"]), (m["committed"], m["done"]), (m["done"], m["cleaned"])]
    slow, count_answers = answers_outside(run, m["download"], pauses)
    c.check(not slow, f"answers that waited over {ANSWER_LIMIT_MS} ms outside the pauses "
                      f"(ms after the download began, ms taken, ms outside the pauses): {slow}")
    during = [a for a in run.of("answer") if m["unpacking"] <= a["sent_ms"] < m["done"]]
    after = [a for a in run.of("answer") if m["cleaned"] <= a["sent_ms"] < m["ended"]]
    c.check(count_answers >= 20 and len(during) >= 10 and after,
            f"too few answers to show anything: {count_answers} in all, {len(during)} during the "
            f"unpacking, {len(after)} after the last pause")
    answers = [a for a in run.of("answer") if a["sent_ms"] >= m["download"]]
    longest = max(answers, key=lambda a: outside_pauses(a, pauses), default=None)
    if longest:
        print(f"figures: files {count}; download end to success text "
              f"{(m['done'] - m['downloaded']) / 1000:.2f} s; success text to application started "
              f"{(m['started'] - m['done']) / 1000:.2f} s; longest answer outside the pauses "
              f"{outside_pauses(longest, pauses):.0f} ms, "
              f"{(longest['sent_ms'] - m['download']) / 1000:.1f} s after the download began; "
              f"exit {(m['ended'] - m['done']) / 1000:.2f} s after the success text")


# --- paths longer than the old limit of the system ----------------------------------------
LONG_PATHS = (250, 400)  # the deepest path of a package below the application folder


def deep_entry(length, top):
    """An entry name of exactly `length` characters below the folder `top` ("/" counted as the
    separator it becomes), in folders of at most 100 characters, one of them not ASCII."""
    name = top
    while length - len(name) > 101:
        size = min(100, length - len(name) - 12)
        name += "/" + (f"{len(name):04}-ç-").ljust(size, "x")
    return name + "/" + "f".ljust(length - len(name) - 5, "-") + ".dat"


@case
def long_paths(c):
    """Packages whose deepest paths below the application folder are 250 and 400 characters
    long, each updating an application folder of its own: the staging folder's characters on
    top make no path too long, and the folder ends as the package's tree."""
    root = c.work
    c.start_server(delay=0.3)
    for length in LONG_PATHS:
        c.work = os.path.join(root, f"app{length}")
        app = c.put("App.exe", c.v1)
        entries = {"App.exe": c.v2, deep_entry(length, "data"): b"deepest\n",
                   deep_entry(length // 2, "data"): b"half way\n",
                   deep_entry(length - 1, "more"): b"beside it\n"}
        c.equal(max(len(name) for name in entries), length, "the package's deepest path")
        c.package(f"App{length}.zip", entries)
        print(f"deepest path {length}: {win_path(os.path.join(c.work, deep_entry(length, 'data')))}")
        run = c.run_updater(f"{c.url(f'App{length}.zip')} {win_path(app)}")
        c.expect_texts(run, FULL_SEQUENCE)
        c.expect_no_dialog(run)
        c.equal(application_files(c), digests(entries), f"files of the application folder ({length})")
        c.equal(c.update_folders(), [], f"update folders left ({length})")
        c.equal([s.get("version") for s in c.marker(app)], ["v2"], f"versions started ({length})")


def main():
    # --list: one line per case, "<name> <updater>", for the build to make one test of each.
    if sys.argv[1:] == ["--list"]:
        for name, updater in UPDATERS.items():
            print(name, updater)
        return 0
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("case", choices=sorted(CASES))
    for option in ("--updater", "--driver", "--app-v1", "--app-v2", "--wine", "--scratch"):
        parser.add_argument(option, required=True)
    # The benchmark's larger package, for answers_during_update.
    parser.add_argument("--large-mb", type=int, help="size of the large entry in MiB")
    parser.add_argument("--rate", type=int, help="bytes a second the package is served at")
    # The benchmark's larger folder, for answers_with_many_files.
    parser.add_argument("--files", type=int, help="installed files the package replaces")
    args = parser.parse_args()
    for needed in ("WINEPREFIX", "DISPLAY"):
        if needed not in os.environ:
            print(f"{needed} is not set: run inside scripts/with-wine.sh", file=sys.stderr)
            return 2
    c = Case(args)
    try:
        CASES[args.case](c)
    except Exception:
        for f in c.failures:
            print("  -", f)
        raise
    finally:
        c.stop()
    if c.failures:
        print(f"FAILED {args.case}:")
        for f in c.failures:
            print("  -", f)
        return 1
    print(f"passed {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
