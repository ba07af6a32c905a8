#!/usr/bin/env bash
# Installs what is missing, builds Velmora and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
VELM_BUILD_DIR=build bash scripts/build.sh
exec ./build/velmora
