#!/usr/bin/env bash
# Sets everything up, builds and starts the editor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ -x build/shell/mirel ]; then
  exec build/shell/mirel "$@"
fi
echo "Built:"
find build -maxdepth 2 -type f -executable \( -name 'mirel*' -o -name '*_tests' -o -name '*_bench' \) | sort
echo "The editor's windows are not built yet; mirel-cli is in build/tools/ once it exists."
