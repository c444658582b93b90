#!/usr/bin/env bash
# Checks that the code of the README's "Using the control" section is, line for line, the
# marked body of examples/minimal/main.cpp, so the README shows a program that builds and runs.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
example_file="$root/examples/minimal/main.cpp"
readme_file="$root/README.md"

example=$(awk '/^\/\/ \[README: end\]$/ { inside = 0 }
               inside { print }
               /^\/\/ \[README: Using the control\]$/ { inside = 1 }' "$example_file")
readme=$(awk '/^## / { section = ($0 == "## Using the control") }
              section && inside && /^```$/ { exit }
              section && inside { print }
              section && /^```cpp$/ { inside = 1 }' "$readme_file")

if [ -z "$example" ]; then
  echo "no marked body in $example_file" >&2
  exit 1
fi
if [ -z "$readme" ]; then
  echo "no cpp block in the section \"Using the control\" of $readme_file" >&2
  exit 1
fi
if ! diff -u --label "examples/minimal/main.cpp (marked body)" <(printf '%s\n' "$example") \
     --label "README.md (Using the control)" <(printf '%s\n' "$readme"); then
  echo "README.md's example differs from examples/minimal/main.cpp; copy the marked body over" >&2
  exit 1
fi
echo "README.md shows examples/minimal/main.cpp ($(printf '%s\n' "$example" | wc -l) lines)"
