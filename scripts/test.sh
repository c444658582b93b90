#!/usr/bin/env bash
# Sets the machine up, then configures, builds and tests every preset.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
for preset in x64 i386 asan tsan win32; do
  echo "=== preset ${preset} ==="
  cmake --workflow --preset "${preset}"
done
