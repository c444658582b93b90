#!/usr/bin/env python3
"""One-point mutation testing of the system's code (host/, bridge/, presenters/).

Copies the committed tree into build/mutation/src, builds it with one preset and checks that the
suite passes there; then, for each mutant of a random sample, makes one textual change to one
line (a comparison, a logical operator, a negation, a boolean or an arithmetic sign turned round,
or a statement left out), builds, runs the whole suite and puts the line back. The working tree
is never touched. Prints one line per mutant and a summary; survivors are listed for review.

  python3 scripts/mutate.py [--preset x64] [--sample 60] [--seed 1] [--skip 0] [--jobs 6]
                            [--only FILE...]
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DIRS = ("host", "bridge", "presenters")

# (pattern, replacement) pairs applied at one occurrence each.
OPERATORS = [
    (r" == ", " != "),
    (r" != ", " == "),
    (r" <= ", " < "),
    (r" >= ", " > "),
    (r" < ", " <= "),
    (r" > ", " >= "),
    (r" && ", " || "),
    (r" \|\| ", " && "),
    (r"\(!(?!=)", "("),
    (r"\btrue\b", "false"),
    (r"\bfalse\b", "true"),
    (r" \+ ", " - "),
    (r" - ", " + "),
    (r"\+\+", "--"),
]

# A line that is one call or assignment statement, which can be left out.
STATEMENT = re.compile(r"^\s*(?!return\b|const\b|static\b|using\b|auto\b|std::\w+\s+\w)"
                       r"[A-Za-z_][\w:.\->\[\]*]*(\(.*\)|\s*=\s*.+);\s*$")


def code_lines(path):
    """Yields (index, line) for lines worth mutating: not comments, includes or assertions."""
    in_block = False
    with open(path) as f:
        for i, line in enumerate(f):
            stripped = line.strip()
            if in_block:
                if "*/" in stripped:
                    in_block = False
                continue
            if stripped.startswith("/*"):
                in_block = "*/" not in stripped
                continue
            if (not stripped or stripped.startswith(("//", "#")) or "static_assert" in stripped
                    or "ORVEX_TEST_SEAM" in stripped):
                continue
            yield i, line.split("//")[0].rstrip("\n") + ("\n" if line.endswith("\n") else "")


def mutants(src, only):
    found = []
    for d in DIRS:
        for dirpath, _, files in os.walk(os.path.join(src, d)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, name), src)
                if only and rel not in only:
                    continue
                for i, line in code_lines(os.path.join(src, rel)):
                    for pattern, replacement in OPERATORS:
                        for m in re.finditer(pattern, line):
                            mutated = line[:m.start()] + replacement + line[m.end():]
                            found.append((rel, i, line, mutated,
                                          f"{pattern.strip() or pattern} -> {replacement.strip()}"))
                    # Whole statements only, replaced by an empty block so that an if or a
                    # loop around it still builds.
                    if STATEMENT.match(line) and line.count("(") == line.count(")"):
                        indent = line[:len(line) - len(line.lstrip())]
                        found.append((rel, i, line, indent + "{}\n", "statement left out"))
    return found


def sync_committed_tree(src):
    """Makes `src` a copy of the committed tree, rewriting only files that differ, so that the
    copy's build stays incremental."""
    fresh = os.path.join(os.path.dirname(src), "fresh")
    shutil.rmtree(fresh, ignore_errors=True)
    os.makedirs(fresh)
    archive = subprocess.run(["git", "archive", "HEAD"], cwd=ROOT, capture_output=True,
                             check=True).stdout
    subprocess.run(["tar", "-x", "-C", fresh], input=archive, check=True)
    for dirpath, _, files in os.walk(fresh):
        for name in files:
            new = os.path.join(dirpath, name)
            old = os.path.join(src, os.path.relpath(new, fresh))
            with open(new, "rb") as f:
                data = f.read()
            if os.path.exists(old):
                with open(old, "rb") as f:
                    if f.read() == data:
                        continue
            os.makedirs(os.path.dirname(old), exist_ok=True)
            shutil.copy2(new, old)
    shutil.rmtree(fresh)


def run(cmd, cwd, timeout):
    try:
        r = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=timeout)
        return r.returncode, r.stdout + r.stderr
    except subprocess.TimeoutExpired:
        return None, "timed out"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--preset", default="x64")
    parser.add_argument("--sample", type=int, default=60)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--skip", type=int, default=0,
                        help="leave out the first SKIP mutants of the shuffled order")
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--only", nargs="*", default=[])
    args = parser.parse_args()

    src = os.path.join(ROOT, "build", "mutation", "src")
    sync_committed_tree(src)
    build = ["cmake", "--build", "--preset", args.preset, "-j", str(args.jobs)]
    test = ["ctest", "--preset", args.preset, "-j", str(args.jobs), "--stop-on-failure",
            "--timeout", "60"]
    for cmd, what in ((["cmake", "--preset", args.preset], "configure"), (build, "build"),
                      (test, "suite")):
        rc, out = run(cmd, src, 3600)
        if rc != 0:
            sys.exit(f"the unmutated {what} failed:\n{out[-3000:]}")

    population = mutants(src, set(args.only))
    random.Random(args.seed).shuffle(population)
    chosen = population[args.skip:args.skip + args.sample]
    print(f"{len(population)} mutants, {len(chosen)} chosen (seed {args.seed})", flush=True)
    counts = {"killed": 0, "survived": 0, "no build": 0}
    survivors = []
    for n, (rel, i, line, mutated, what) in enumerate(chosen, 1):
        path = os.path.join(src, rel)
        with open(path) as f:
            original = f.readlines()
        changed = list(original)
        changed[i] = mutated
        start = time.time()
        try:
            with open(path, "w") as f:
                f.writelines(changed)
            rc, _ = run(build, src, 1200)
            if rc != 0:
                verdict = "no build"
            else:
                rc, _ = run(test, src, 1800)
                verdict = "survived" if rc == 0 else "killed"
        finally:
            with open(path, "w") as f:
                f.writelines(original)
        counts[verdict] += 1
        label = f"{rel}:{i + 1}: {what}: {line.strip()}"
        if verdict == "survived":
            survivors.append(label)
        print(f"[{n}/{len(chosen)}] {verdict:8} {time.time() - start:5.0f}s {label}", flush=True)
    run(build, src, 1200)
    built = counts["killed"] + counts["survived"]
    print(f"\n{counts['killed']} of {built} built mutants killed, {counts['survived']} survived, "
          f"{counts['no build']} did not build")
    for s in survivors:
        print("survived:", s)


if __name__ == "__main__":
    main()
