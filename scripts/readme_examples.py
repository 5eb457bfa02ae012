#!/usr/bin/env python3
"""Runs the README's examples and writes what they print beneath them.

An example is a fenced block right after a line "<!-- example -->": its
lines that begin with "$ " are commands, and the lines after each, up to
the next command or the end of the block, are what it printed. The
commands run in a scratch folder that holds the repository's samples,
sample devices and build tree under their usual names, so that they write
nothing into the repository; the converter's progress lines (a pipe gets
one per step, a terminal a line redrawn in place) are left out.

Usage: scripts/readme_examples.py [--check] [--build DIR] [README]
  --check   change nothing: fail, showing the difference, when an example's
            output is not what the README says
  --build   the build tree whose programs are run (default build/release)
"""
import argparse
import difflib
import os
import re
import subprocess
import sys
import tempfile

MARKER = "<!-- example -->"
PROGRESS = re.compile(r"^device \d+ of \d+ \(.*\): frame \d+ of \d+$")


def run(command, folder):
    done = subprocess.run(["bash", "-c", command], cwd=folder, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=600)
    return [line for line in done.stdout.splitlines() if not PROGRESS.match(line)]


def regenerate(lines, folder):
    out = []
    i = 0
    while i < len(lines):
        out.append(lines[i])
        if lines[i].strip() != MARKER:
            i += 1
            continue
        i += 1
        if i >= len(lines) or not lines[i].startswith("```"):
            sys.exit(f"README line {i}: {MARKER} must be followed by a fenced block")
        out.append(lines[i])
        i += 1
        while i < len(lines) and not lines[i].startswith("```"):
            if lines[i].startswith("$ "):
                out.append(lines[i])
                out.extend(run(lines[i][2:], folder))
            i += 1
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--build", default="build/release")
    parser.add_argument("readme", nargs="?")
    args = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    readme = args.readme or os.path.join(root, "README.md")
    build = os.path.abspath(args.build if os.path.isabs(args.build)
                            else os.path.join(root, args.build))
    with open(readme, encoding="utf-8") as f:
        lines = f.read().split("\n")
    with tempfile.TemporaryDirectory(prefix="tavisto-readme-") as folder:
        for name in ("samples", "sample-sdk"):
            os.symlink(os.path.join(root, name), os.path.join(folder, name))
        os.makedirs(os.path.join(folder, "build"))
        os.symlink(build, os.path.join(folder, "build", "release"))
        new = regenerate(lines, folder)
    if new == lines:
        return 0
    if args.check:
        sys.stdout.writelines(difflib.unified_diff(
            [l + "\n" for l in lines], [l + "\n" for l in new], "README.md",
            "README.md as the programs print it"))
        print("the README's examples are stale: run scripts/readme_examples.py")
        return 1
    with open(readme, "w", encoding="utf-8") as f:
        f.write("\n".join(new))
    print(f"rewrote the examples of {readme}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
