#!/usr/bin/env python3
"""Every case of every GoogleTest program is one ctest test, and every ctest test is one case.

A case whose printed name confuses ctest's discovery (a trailing backslash joins two lines) is
merged with its neighbour and never runs; nothing else would say so. This compares ctest's own
list of the build tree with each program's --gtest_list_tests, run the way ctest runs it (with
the emulator, in the test's folder).
Usage: check_discovery.py CTEST BUILD_DIR
"""
import json
import subprocess
import sys
from collections import defaultdict

FILTER = "--gtest_filter="


def listed_cases(command, cwd):
    out = subprocess.run(command + ["--gtest_list_tests"], cwd=cwd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120,
                         check=True).stdout.decode("utf-8", "replace")
    cases, suite = [], None
    for line in out.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            suite = line.split("  #")[0].strip()
        else:
            cases.append(suite + line.split("  #")[0].strip())
    return cases


def main():
    ctest, build = sys.argv[1], sys.argv[2]
    shown = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"], check=True,
                           stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=300).stdout
    programs = defaultdict(list)  # (command without the filter, folder) -> [(filter, test)]
    for test in json.loads(shown)["tests"]:
        command = test.get("command") or []
        filters = [a[len(FILTER):] for a in command if a.startswith(FILTER)]
        if not filters:
            continue
        cwd = next((p["value"] for p in test.get("properties", [])
                    if p["name"] == "WORKING_DIRECTORY"), build)
        program = tuple(a for a in command if not a.startswith(FILTER)
                        and a != "--gtest_also_run_disabled_tests")
        programs[(program, cwd)].append((filters[0], test["name"]))

    failures = 0
    for (program, cwd), tests in sorted(programs.items()):
        cases = listed_cases(list(program), cwd)
        filtered = defaultdict(list)
        for case_filter, name in tests:
            filtered[case_filter].append(name)
        for case in cases:
            if case not in filtered:
                print(f"FAIL: {program[-1]}: case {case} is no ctest test: it never runs")
                failures += 1
        for case_filter, names in filtered.items():
            if case_filter not in cases:
                print(f"FAIL: {program[-1]}: ctest test {names[0]!r} runs no listed case")
                failures += 1
            if len(names) > 1:
                print(f"FAIL: {program[-1]}: case {case_filter} is {len(names)} ctest tests")
                failures += 1
        print(f"{program[-1]}: {len(cases)} cases, {len(tests)} ctest tests")
    if not programs:
        print("FAIL: no GoogleTest program found")
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
