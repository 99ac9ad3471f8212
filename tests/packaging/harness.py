"""What the packaging tests share: the paths CTest hands them, and their main."""

import argparse
import sys
import unittest
from pathlib import Path

# Filled in by main() before any test runs: ARGS.vexmark, the built binary, and
# ARGS.source, the top of the source tree, both as absolute paths.
ARGS = argparse.Namespace()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vexmark", required=True)
    parser.add_argument("--source", required=True)
    parsed, rest = parser.parse_known_args()
    ARGS.source = str(Path(parsed.source).resolve())
    ARGS.vexmark = str(Path(parsed.vexmark).resolve())
    unittest.main(module="__main__", argv=[sys.argv[0], *rest], verbosity=2)
