#!/usr/bin/env bash
# Sets everything up, builds and starts the editor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ -x build/shell/mirel ]; then
  exec build/shell/mirel "$@"
fi
echo "Built:"
find build -maxdepth 3 -type f -executable \( -name 'mirel*' -o -name '*_tests' -o -name '*_bench' \) | sort
echo "The editor's windows are not built yet; meanwhile build/tools/mirel-cli runs the image operations (--help)."
