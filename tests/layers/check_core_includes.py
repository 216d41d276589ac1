#!/usr/bin/env python3
"""The portable core builds on every system from its own layers alone: a file of src/rtl,
src/zip or src/update includes only headers of its own layer or of those below it (rtl, then
zip, then update), and nothing of Windows: no <windows.h> and no _WIN32 branch, which the
native builds would never compile. Prints each breach and fails on any.

Usage: check_core_includes.py SOURCE_DIR
"""
import pathlib
import re
import sys

# Each layer of the core with the layers it may include.
ALLOWED = {"rtl": {"rtl"}, "zip": {"rtl", "zip"}, "update": {"rtl", "zip", "update"}}
QUOTED = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')
WINDOWS = re.compile(r"^\s*#\s*(include\s*<windows\.h>|if.*\b_WIN32\b)", re.IGNORECASE)


def breaches(src: pathlib.Path):
    for layer, allowed in ALLOWED.items():
        files = sorted(p for p in (src / layer).rglob("*") if p.suffix in (".hpp", ".cpp", ".h"))
        if not files:
            yield f"{src / layer}: no sources found"
        for path in files:
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                where = f"{path.relative_to(src)}:{number}: {line.strip()}"
                quoted = QUOTED.match(line)
                if quoted and quoted.group(1) not in allowed:
                    yield f"{where}: the {layer} layer may include only {sorted(allowed)}"
                if WINDOWS.match(line):
                    yield f"{where}: Windows in the portable core"


def main() -> int:
    found = list(breaches(pathlib.Path(sys.argv[1])))
    for breach in found:
        print(breach)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
