#!/usr/bin/env bash
# Sets everything up, builds and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
bash "$root/tools/build.sh" -DKESTROVA_WERROR=ON -DKESTROVA_LOCK_RANKS=ON "$@"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
