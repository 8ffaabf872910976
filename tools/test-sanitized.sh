#!/usr/bin/env bash
# Builds the model, crawl, window-controller and window tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ (or $KESTROVA_ASAN_BUILD_DIR) and runs them, each
# test in its own process: a use of freed memory fails the test that caused it, and so does a
# leak in the engine's and the controllers' tests. The window tests run without leak checking:
# Qt and the libraries under it keep process-wide caches that are never freed.
# Extra arguments go to CMake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_ASAN_BUILD_DIR:-$root/build-asan}
jobs=${KESTROVA_JOBS:-$(nproc)}
programs=(test_model test_crawler test_ui_control)
windows=(test_ui)
bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DKESTROVA_ASAN=ON -DKESTROVA_WERROR=ON -DKESTROVA_LOCK_RANKS=ON "$@" >/dev/null
cmake --build "$build" -j "$jobs" --target "${programs[@]}" "${windows[@]}"
labels() { (IFS='|'; echo "^($*)\$"); }
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600 -L "$(labels "${programs[@]}")"
ASAN_OPTIONS=detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS} \
  ctest --output-on-failure -j "$jobs" --timeout 600 -L "$(labels "${windows[@]}")"
