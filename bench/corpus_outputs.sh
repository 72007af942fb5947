#!/usr/bin/env bash
# Lists what mirel-cli makes of every picture under a folder, to show that a change of the
# code's structure changed no output: for each file (any depth, in name order), "info",
# "convert" to BMP, and every image operation written as BMP (the histogram also as EMF), one
# line each with the exit status, the sha256 of the file written (or "-" when none) and of
# standard output, and standard error as text on one line. Two lists made with the program
# before and after such a change must be identical.
#
#   bench/corpus_outputs.sh build/tools/mirel-cli ../shared/corpus > before.txt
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

ops=("info" "convert" "bright 150" "contrast 130 127" "gamma 1.8" "shrink 33 21"
     "enlarge 4000 4000" "turn 90" "turn 180" "reverse" "reduce 0" "reduce 1" "reduce 2"
     "reduce 3" "reduce 4" "reduce 5" "halftone" "histogram 2 0 0")

run() { # file label out args...
  local file=$1 label=$2 out=$3 status written
  shift 3
  rm -f out.* stdout stderr
  set +e; "$cli" "$@" >stdout 2>stderr; status=$?; set -e
  if [ -n "$out" ] && [ -f "$out" ]; then written=$(hash "$out"); else written=-; fi
  printf '%s %s exit=%s out=%s stdout=%s stderr=%s\n' "$file" "$label" "$status" "$written" \
    "$(hash stdout)" "$(tr '\n' '|' <stderr | sed "s|$work/||g")"
}

find "$corpus" -type f ! -name '*.md' ! -name '*.txt' -printf '%P\n' | LC_ALL=C sort |
while IFS= read -r file; do
  for op in "${ops[@]}"; do
    read -r -a words <<<"$op"
    case "$op" in
      info) run "$file" info "" info "$corpus/$file" ;;
      convert) run "$file" convert out.bmp convert "$corpus/$file" out.bmp ;;
      histogram*)
        run "$file" "$op bmp" out.bmp "${words[@]}" "$corpus/$file" out.bmp
        run "$file" "$op emf" out.emf "${words[@]}" "$corpus/$file" out.emf ;;
      *) run "$file" "$op" out.bmp "${words[@]}" "$corpus/$file" out.bmp ;;
    esac
  done
done
