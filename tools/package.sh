#!/usr/bin/env bash
# Builds the Debian package: a Release build into build-package/ (or $KESTROVA_PACKAGE_DIR),
# then CPack's DEB generator. Prints the package's path (kestrova_<version>_<arch>.deb).
# Extra arguments go to CMake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_PACKAGE_DIR:-$root/build-package}
bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF \
  "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build"
rm -f kestrova_*.deb
cpack -G DEB >/dev/null
ls "$build"/kestrova_*.deb
