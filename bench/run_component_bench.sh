#!/usr/bin/env bash
# The image component's benchmarks and their Pillow peers, side by side on the same picture.
#
#   bash bench/run_component_bench.sh [BUILD_DIR]     (default: build)
#
# The machine may be shared: compare CPU times, and the medians of the repetitions.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
PHOTO=${TMPDIR:-/tmp}/mirel-component-photo.bmp
"$BUILD/bench/component_bench" --write_photo="$PHOTO"
"$BUILD/bench/component_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
/usr/bin/python3 bench/component_peers.py "$PHOTO"
rm -f "$PHOTO"
