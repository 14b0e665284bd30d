#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that every source file of the project opens with its licence
line: SPDX-License-Identifier: MIT in the file's own comment syntax, on the
first line (the second after a #! line).

  licence_lines.py SOURCE_DIR

Exits 0 when every file has it, 1 naming those that do not, 77 when
SOURCE_DIR is not a git checkout (the file list comes from git).
"""
import os
import subprocess
import sys

TAG = "SPDX-License-Identifier: MIT"
SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp", ".inc", ".py", ".sh", ".cmake", ".in")
SOURCE_NAMES = ("CMakeLists.txt", "run")


def is_source(path):
    name = os.path.basename(path)
    return not path.startswith("fuzz/corpus/") and (name.endswith(SOURCE_SUFFIXES) or name in SOURCE_NAMES)


def has_licence_line(path):
    with open(path, encoding="utf-8") as source:
        first = source.readline()
        second = source.readline()
    return TAG in (second if first.startswith("#!") else first)


def main():
    source_dir = sys.argv[1]
    listed = subprocess.run(["git", "-C", source_dir, "ls-files"], capture_output=True, text=True)
    if listed.returncode != 0:
        print("not a git checkout: nothing to check")
        return 77
    sources = [path for path in listed.stdout.split() if is_source(path)]
    missing = [path for path in sources if not has_licence_line(os.path.join(source_dir, path))]
    for path in missing:
        print(f"{path}: no '{TAG}' line at the top")
    print(f"{len(sources) - len(missing)} of {len(sources)} source files have their licence line")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
