#!/usr/bin/env bash
# Sets everything up, builds with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
MIREL_CMAKE_ARGS="-DMIREL_WERROR=ON ${MIREL_CMAKE_ARGS:-}" bash scripts/setup.sh
cd "${MIREL_BUILD_DIR:-build}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
