#!/usr/bin/env python3
"""Checks a built Windows program: check_program.py EXE MACHINE [OBJDUMP]

MACHINE is i386 or x86-64. With OBJDUMP (a binutils objdump for the target), the imports
read here are compared with its listing too. Prints one line per check; exits 1 on a fault.
"""
import sys

import pe_file
import program_checks


def main(argv):
    if len(argv) not in (3, 4):
        sys.exit(__doc__)
    try:
        pe = pe_file.read(argv[1])
    except (OSError, pe_file.PeError) as e:
        print(f"FAIL {argv[1]}: {e}")
        return 1
    failed = False
    for name, faults in program_checks.check_program(pe, argv[2], argv[3] if len(argv) > 3 else None):
        print(f"{'FAIL' if faults else 'ok  '} {name}")
        for fault in faults:
            print(f"       {fault}")
        failed = failed or bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
