#!/usr/bin/env bash
# Builds the model, crawl and window-controller tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ (or $KESTROVA_ASAN_BUILD_DIR) and runs them, each
# test in its own process: a use of freed memory or a leak fails the test that caused it.
# Extra arguments go to CMake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_ASAN_BUILD_DIR:-$root/build-asan}
jobs=${KESTROVA_JOBS:-$(nproc)}
programs=(test_model test_crawler test_ui_control)
bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DKESTROVA_ASAN=ON -DKESTROVA_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j "$jobs" --target "${programs[@]}"
labels=$(IFS='|'; echo "^(${programs[*]})\$")
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600 -L "$labels"
