"""A kelbrin-unzip run driven in short slices: stopped (SIGSTOP) between them, so that the disk
can be looked at while nothing moves, and a moment of the run is found from its own progress on
the disk rather than from a delay. On a loaded machine the slices do less work each and the run
takes more of them; a moment is still the same state on the disk.
"""
import glob
import os
import signal
import subprocess
import time

SLICE = 0.002  # seconds the run goes on between two looks
STOP_WAIT = 30.0  # a thread in a system call stops when the call returns


class Stepped:
    def __init__(self, argv, log, env=None, cwd=None):
        self.log = log
        with open(log, "wb") as err:
            self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=err, stderr=err, env=env, cwd=cwd)
        self.slices = 0
        self._stop()

    def _stopped(self):
        """Every thread stopped, or the process ended."""
        for stat in glob.glob(f"/proc/{self.proc.pid}/task/*/stat"):
            try:
                with open(stat) as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
            except (OSError, IndexError):
                continue  # the thread ended meanwhile
            if state not in ("T", "t", "Z", "X"):
                return False
        return True

    def _stop(self):
        if self.proc.poll() is not None:
            return
        os.kill(self.proc.pid, signal.SIGSTOP)
        end = time.monotonic() + STOP_WAIT
        while not self._stopped():
            if self.proc.poll() is not None:
                return
            if time.monotonic() > end:
                raise AssertionError(f"kelbrin-unzip (pid {self.proc.pid}) does not stop")
            time.sleep(0.0005)

    def ended(self):
        return self.proc.poll() is not None

    def step(self):
        """One slice of the run; False once it has ended."""
        self.slices += 1
        return self.run_for(SLICE)

    def run_for(self, seconds):
        """The run goes on for `seconds`, then is stopped again; False once it has ended."""
        if self.ended():
            return False
        os.kill(self.proc.pid, signal.SIGCONT)
        time.sleep(seconds)
        self._stop()
        return not self.ended()

    def run_until(self, moment, limit=300.0):
        """Slices until `moment()` holds (the process then stopped); False when the run ended first."""
        end = time.monotonic() + limit
        while not moment():
            if not self.step():
                return False
            if time.monotonic() > end:
                raise AssertionError(f"kelbrin-unzip made no progress to the moment in {limit:.0f} s")
        return True

    def finish(self, limit=300.0):
        """Lets the run go on to its end; its exit status."""
        if not self.ended():
            os.kill(self.proc.pid, signal.SIGCONT)
        try:
            return self.proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError(f"kelbrin-unzip did not end in {limit:.0f} s")

    def kill(self):
        if not self.ended():
            os.kill(self.proc.pid, signal.SIGKILL)
        self.proc.wait(timeout=60)

    def last_line(self):
        with open(self.log, "rb") as f:
            lines = f.read().decode("utf-8", "replace").splitlines()
        return lines[-1] if lines else ""

    def output(self):
        with open(self.log, "rb") as f:
            return f.read().decode("utf-8", "replace")
