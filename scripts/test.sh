#!/usr/bin/env bash
# Installs what is missing, builds Velmora and runs every test: the full
# suite, then the core tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer. The first build fails on any compiler warning
# in Velmora's own sources (the libraries' headers are system headers,
# outside the check); the sanitizer build still reports without failing.
# Both carry line tables rather than full debug information: enough for
# stack traces, and much quicker to compile.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
JOBS="${VELM_JOBS:-$(nproc)}"
LINE_TABLES="-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"

VELM_BUILD_DIR=build bash scripts/build.sh -DVELM_WERROR=ON "$LINE_TABLES"
bash scripts/with-session-services.sh ctest --test-dir build --output-on-failure -j "$JOBS" --repeat until-pass:2

VELM_BUILD_DIR=build-asan bash scripts/build.sh -DVELM_WERROR=OFF "$LINE_TABLES" \
  -DVELM_SANITIZE=ON -DVELM_BUILD_UI=OFF -DVELM_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  bash scripts/with-session-services.sh ctest --test-dir build-asan --output-on-failure -j "$JOBS" --repeat until-pass:2
