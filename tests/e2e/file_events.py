"""What the updater does to the files below a folder, as Linux's inotify reports it, with the
moment each event was read.

Wine turns the updater's file calls into the system's own (a closed file that was written, a
rename, a deletion, a time or attribute set), so these are moments of the updater itself, and
they come on the same clock (Unix seconds) as the driver's events and the sample application's
records. A folder made below is watched as soon as it is reported; what was made in it before
that is reported then, as "created".
"""
import ctypes
import os
import select
import struct
import threading
import time

IN_MODIFY, IN_ATTRIB, IN_CLOSE_WRITE = 0x2, 0x4, 0x8
IN_MOVED_FROM, IN_MOVED_TO, IN_CREATE, IN_DELETE = 0x40, 0x80, 0x100, 0x200
IN_Q_OVERFLOW, IN_ISDIR = 0x4000, 0x40000000
WATCHED = IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE
KINDS = ((IN_CLOSE_WRITE, "written"), (IN_MOVED_FROM, "moved_from"), (IN_MOVED_TO, "moved_to"),
         (IN_CREATE, "created"), (IN_DELETE, "deleted"), (IN_ATTRIB, "attributes"))
HEADER = struct.Struct("iIII")  # struct inotify_event: wd, mask, cookie, len


class FileEvent:
    def __init__(self, unix, kind, path, is_dir):
        self.unix, self.kind, self.path, self.is_dir = unix, kind, path, is_dir

    def __repr__(self):
        return f"{self.unix:.3f} {self.kind} {self.path}{'/' if self.is_dir else ''}"


class FileEvents:
    """Watches `folder` and every folder made below it while in a `with` block; `events` is the
    list of FileEvent in the order they came, paths relative to `folder` with "/"."""

    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        self.events = []
        self.overflowed = False
        self._libc = ctypes.CDLL(None, use_errno=True)
        self._fd = self._libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self._fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self._dirs = {}  # watch descriptor -> path relative to the folder
        self._stop_r, self._stop_w = os.pipe()
        self._watch("")
        self._thread = threading.Thread(target=self._read, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        time.sleep(0.2)  # what the system has yet to hand over
        os.write(self._stop_w, b"x")
        self._thread.join(timeout=10)
        for fd in (self._fd, self._stop_r, self._stop_w):
            os.close(fd)

    def _watch(self, relative):
        path = os.path.join(self.folder, relative)
        wd = self._libc.inotify_add_watch(self._fd, os.fsencode(path), WATCHED)
        if wd >= 0:
            self._dirs[wd] = relative
        return wd >= 0

    def _watch_tree(self, relative, now):
        """A folder just reported: watched from now on, with whatever it already holds."""
        if not self._watch(relative):
            return
        try:
            names = sorted(os.listdir(os.path.join(self.folder, relative)))
        except OSError:
            return
        for name in names:
            child = f"{relative}/{name}" if relative else name
            is_dir = os.path.isdir(os.path.join(self.folder, child))
            self.events.append(FileEvent(now, "created", child, is_dir))
            if is_dir:
                self._watch_tree(child, now)

    def _read(self):
        while True:
            ready, _, _ = select.select([self._fd, self._stop_r], [], [], 5.0)
            if self._fd in ready:
                self._take(time.time())
            if self._stop_r in ready:
                self._take(time.time())
                return

    def _take(self, now):
        try:
            data = os.read(self._fd, 1 << 20)
        except BlockingIOError:
            return
        at = 0
        while at + HEADER.size <= len(data):
            wd, mask, _, length = HEADER.unpack_from(data, at)
            name = data[at + HEADER.size:at + HEADER.size + length].rstrip(b"\0")
            at += HEADER.size + length
            if mask & IN_Q_OVERFLOW:
                self.overflowed = True
            if wd not in self._dirs or not name:
                continue  # events of a watched folder itself come through its parent too
            parent = self._dirs[wd]
            name = os.fsdecode(name)
            path = f"{parent}/{name}" if parent else name
            is_dir = bool(mask & IN_ISDIR)
            for bit, kind in KINDS:
                if mask & bit:
                    self.events.append(FileEvent(now, kind, path, is_dir))
            if is_dir and mask & (IN_CREATE | IN_MOVED_TO):
                self._watch_tree(path, now)
