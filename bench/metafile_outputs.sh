#!/usr/bin/env bash
# Lists what mirel-cli makes of every metafile under a folder: for each .emf and .wmf file
# (any depth, in name order), "convert" to BMP, EMF and WMF and "info", one line each with
# the exit status, the sha256 of the file written (or "-" when none) and of standard output,
# and standard error as text on one line. Two lists made before and after a change to the player or its sinks
# must be identical.
#
#   bench/metafile_outputs.sh build/tools/mirel-cli ../shared/corpus > before.txt
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 MIREL_CLI CORPUS_FOLDER" >&2
  exit 2
fi
cli=$(realpath "$1")
corpus=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

hash() { sha256sum "$1" | cut -c1-64; }

find "$corpus" -type f \( -iname '*.emf' -o -iname '*.wmf' \) -printf '%P\n' | LC_ALL=C sort |
while IFS= read -r file; do
  for op in bmp emf wmf info; do
    rm -f out.* stdout stderr
    if [ "$op" = info ]; then
      set +e; "$cli" info "$corpus/$file" >stdout 2>stderr; status=$?; set -e
      out=-
    else
      set +e; "$cli" convert "$corpus/$file" "out.$op" >stdout 2>stderr; status=$?; set -e
      if [ -f "out.$op" ]; then out=$(hash "out.$op"); else out=-; fi
    fi
    printf '%s %s exit=%s out=%s stdout=%s stderr=%s\n' "$file" "$op" "$status" "$out" \
      "$(hash stdout)" "$(tr '\n' '|' <stderr)"
  done
done
