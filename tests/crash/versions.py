"""The application folders and packages that the crash tests update, and the look at a folder
that tells which version it holds.

A version is a dict of relative paths ("/"-separated) to bytes, a file each, plus the folders
they imply. v1 is the installed folder (some 3,000 small files a few folders deep, App.exe among
them); a package replaces most of its files and adds some, and the folder it leaves is v1 with
the package laid over it, and App.exe's old bytes as App_old.exe (the updater deletes the backup
only after the unpacking, which is all that kelbrin-unzip --update runs).
"""
import hashlib
import os
import random
import zipfile

EXECUTABLE = "App.exe"
BACKUP = "App_old.exe"
BASE = "App"  # the packages are all called App.zip, as the updater names them


def _content(rng, tag, path):
    """Small, compressible and unlike any other version's bytes at that path, never empty."""
    words = [tag, path] + [f"{rng.randrange(1 << 20):x}" for _ in range(rng.randrange(2, 120))]
    return (" ".join(words) + "\n").encode()


def installed(seed=1, folders=(8, 6, 4), files_per_folder=12):
    """v1: files in every folder of a tree of `folders` (fan-out per level), App.exe at the top."""
    rng = random.Random(seed)
    tree = {EXECUTABLE: b"MZ v1 " + _content(rng, "v1", EXECUTABLE)}
    level, dirs = [""], [""]
    for fan_out in folders:
        level = [f"{d}d{i}/" for d in level for i in range(fan_out)]
        dirs += level
    for d in dirs:
        for i in range(files_per_folder if d else 2):
            path = f"{d}f{i}.dat"
            tree[path] = _content(rng, "v1", path)
    return tree


def package(base_tree, tag, seed, replaced=0.85, added=300):
    """The entries of a package over `base_tree`: `replaced` of its files with new bytes
    (App.exe always), and `added` new files, some in a folder of their own."""
    rng = random.Random(seed)
    entries = {}
    for path in sorted(base_tree):
        if path == EXECUTABLE or rng.random() < replaced:
            entries[path] = (b"MZ " if path == EXECUTABLE else b"") + _content(rng, tag, path)
    for i in range(added):
        path = f"{tag}-new/n{i % 7}/a{i}.dat" if i % 2 else f"d{i % 8}/{tag}-a{i}.dat"
        entries[path] = _content(rng, tag, path)
    return entries


def write_zip(path, entries):
    """A deflated package of `entries`, in sorted order."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name in sorted(entries):
            z.writestr(name, entries[name])


def updated(before, entries):
    """The folder that a whole update of `before` by `entries` leaves: the entries laid over it,
    and the executable moved aside first (never over a backup already there)."""
    after = dict(before)
    if EXECUTABLE in before and BACKUP not in before:
        after[BACKUP] = before[EXECUTABLE]
    after.update(entries)
    return after


def install(root, tree):
    """Writes `tree` into the folder `root`, which must not exist yet."""
    os.makedirs(root)
    for path in sorted(tree):
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(tree[path])


def folders_of(tree):
    out = set()
    for path in tree:
        parts = path.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            out.add("/".join(parts[:i]))
    return out


def digest(data):
    return hashlib.sha256(data).hexdigest()


class Snapshot:
    """What stands in a folder: every folder's and file's relative path, each file's size and
    digest, and anything else (links, devices) by kind."""

    def __init__(self, root):
        self.files, self.dirs, self.others = {}, set(), set()
        for top, dirnames, filenames in os.walk(root):
            rel = os.path.relpath(top, root)
            prefix = "" if rel == "." else rel + "/"
            for d in dirnames:
                (self.others if os.path.islink(os.path.join(top, d)) else self.dirs).add(prefix + d)
            for name in filenames:
                full = os.path.join(top, name)
                if os.path.islink(full) or not os.path.isfile(full):
                    self.others.add(prefix + name)
                    continue
                with open(full, "rb") as f:
                    data = f.read()
                self.files[prefix + name] = (len(data), digest(data))

    def key(self):
        return (tuple(sorted(self.files.items())), tuple(sorted(self.dirs)), tuple(sorted(self.others)))

    def __eq__(self, other):
        return self.key() == other.key()

    def matches(self, tree):
        return not self.others and self.dirs == folders_of(tree) and self.files == {
            p: (len(b), digest(b)) for p, b in tree.items()}

    def differences(self, tree, limit=6):
        """A short account of how this folder differs from `tree`, for the failure's text."""
        expected = {p: (len(b), digest(b)) for p, b in tree.items()}
        missing = sorted(set(expected) - set(self.files))
        extra = sorted(set(self.files) - set(expected)) + sorted(self.others)
        extra += sorted(self.dirs - folders_of(tree))
        changed = sorted(p for p in set(expected) & set(self.files) if expected[p] != self.files[p])
        empty = [p for p in changed if self.files[p][0] == 0]
        short = [p for p in changed if 0 < self.files[p][0] < expected[p][0]]
        parts = [f"{len(missing)} missing {missing[:limit]}", f"{len(extra)} extra {extra[:limit]}",
                 f"{len(changed)} other bytes (of them {len(empty)} empty, {len(short)} short) {changed[:limit]}"]
        return "; ".join(parts)


def which(snapshot, versions):
    """The name of the version that `snapshot` holds whole, or None."""
    for name, tree in versions.items():
        if snapshot.matches(tree):
            return name
    return None


def describe(snapshot, versions):
    return " | ".join(f"against {name}: {snapshot.differences(tree)}" for name, tree in versions.items())


def update_folders(root):
    """The names in `root` that are an update's own: staging and rollback folders, the lock."""
    return sorted(n for n in os.listdir(root)
                  if n.startswith(BASE + ".update.") or n.startswith(BASE + ".rollback.") or n.endswith(".lock"))


def replacing(before, entries):
    """How many entries replace a file of `before` that the swap moves into its rollback folder
    (the executable is moved aside instead)."""
    return sum(1 for p in entries if p in before and p != EXECUTABLE)
