"""Moments of one update of a folder, each told by what the run has left on the disk so far, in
the order they come: the staging folder, its entries, the swap's plan, the executable moved
aside, the rollback folder filling, the commit's mark, the rollback folder emptying. Each is a
function of the folder that returns a check, True from that moment on (the checks that follow a
count or an earlier moment keep what they saw).
"""
import os

from versions import BACKUP, BASE

PLAN_SIZE = 50_000  # the journal's header alone is a line; the plan of some 5,000 steps is far more


def _named(folder, infix):
    try:
        names = os.listdir(folder)
    except OSError:
        return None
    for name in names:
        if name.startswith(BASE + infix):
            return os.path.join(folder, name)
    return None


def staging(folder):
    return _named(folder, ".update.")


def rollback(folder):
    return _named(folder, ".rollback.")


def _count(path):
    """The entries kept in the rollback folder `path`: those of its numbered folders."""
    try:
        names = os.listdir(path)
    except OSError:
        return 0
    count = 0
    for name in names:
        try:
            count += len(os.listdir(os.path.join(path, name)))
        except OSError:
            pass  # removed meanwhile
    return count


def staging_made(folder):
    return lambda: staging(folder) is not None


def share_staged(entries, share, samples=40):
    """At least `share` of `samples` entries of the package, spread over its order, stand in the
    staging folder's content (the workers write them in no fixed order)."""
    order = sorted(entries)
    picked = [order[i * len(order) // samples] for i in range(samples)]

    def make(folder):
        def check():
            s = staging(folder)
            if s is None:
                return False
            content = os.path.join(s, "content")
            return sum(os.path.exists(os.path.join(content, p)) for p in picked) >= share * samples
        return check
    return make


def plan_written(folder):
    """The journal (a file of the staging folder's own) holds the swap's plan."""
    def check():
        s = staging(folder)
        if s is None:
            return False
        for name in os.listdir(s):
            full = os.path.join(s, name)
            if os.path.isfile(full) and os.path.getsize(full) >= PLAN_SIZE:
                return True
        return False
    return check


def moved_aside(folder):
    return lambda: os.path.exists(os.path.join(folder, BACKUP))


def rollback_holds(count):
    """The rollback folder holds at least `count` of what the swap moved out of the way."""
    def make(folder):
        return lambda: _count(rollback(folder) or "") >= count
    return make


def committed(folder):
    """The swap's "finished" mark stands in the staging folder: the old version is garbage."""
    def check():
        s = staging(folder)
        return s is not None and os.path.isfile(os.path.join(s, "finished"))
    return check


def rollback_emptied(fraction):
    """The rollback folder's removal has taken `fraction` of the most it held (1: it is gone)."""
    def make(folder):
        most = [0]

        def check():
            path = rollback(folder)
            held = _count(path) if path else 0
            most[0] = max(most[0], held)
            return most[0] > 0 and held <= most[0] * (1 - fraction) and (fraction < 1 or path is None)
        return check
    return make


def of_an_update(entries, kept):
    """The moments of an update by the package `entries`, in order: (name, check maker, phase),
    the phase one of "staging", "swap" and "removal". `kept` is how many entries replace a file
    (what the rollback folder holds once the swap is over)."""
    return [
        ("staging_made", staging_made, "staging"),
        ("tenth_staged", share_staged(entries, 0.1), "staging"),
        ("half_staged", share_staged(entries, 0.5), "staging"),
        ("all_staged", share_staged(entries, 1.0), "staging"),
        ("plan_written", plan_written, "swap"),
        ("moved_aside", moved_aside, "swap"),
        ("first_kept", rollback_holds(1), "swap"),
        ("half_kept", rollback_holds(kept // 2), "swap"),
        ("all_but_ten_kept", rollback_holds(kept - 10), "swap"),
        ("removal_begun", rollback_emptied(0.1), "removal"),
        ("removal_half", rollback_emptied(0.5), "removal"),
        ("rollback_removed", rollback_emptied(1.0), "removal"),
    ]


def of_the_removal():
    """The moments after an update's commit, in order, while what it replaced is removed. The
    staging folder goes last, in a few calls: too quick for a slice of the run to stop between
    them, so no moment stands there."""
    return [
        ("committed", committed),
        ("removal_begun", rollback_emptied(0.1)),
        ("removal_half", rollback_emptied(0.5)),
        ("removal_nine_tenths", rollback_emptied(0.9)),
        ("rollback_removed", rollback_emptied(1.0)),
    ]
