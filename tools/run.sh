#!/usr/bin/env bash
# Sets everything up, builds and starts Kestrova.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
bash "$root/tools/build.sh"
exec "$build/kestrova" "$@"
