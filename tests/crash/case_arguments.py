"""The command line every crash test takes (the kelbrin-unzip to run, a scratch folder of its
own, and, for the tests made of named cases, one case to run alone), and that folder made
afresh."""
import argparse
import os
import shutil


def parse(*, only=True, more=None):
    """The arguments, with `scratch` made absolute; `more` adds a test's own to the parser."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--unzip", required=True)
    parser.add_argument("--scratch", required=True)
    if only:
        parser.add_argument("--only", help="run this case alone")
    if more:
        more(parser)
    args = parser.parse_args()
    args.scratch = os.path.abspath(args.scratch)
    return args


def fresh(folder):
    """`folder`, emptied of what an earlier run left, and made."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder
