#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/ (or $KESTROVA_BUILD_DIR).
# Extra arguments go to CMake's configure step (e.g. -DKESTROVA_ASAN=ON).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
