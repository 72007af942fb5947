#!/usr/bin/env bash
# mirel-cli on many files: 8 photos of 6 MP through "bright 150" in one call (all cores)
# against 8 calls one after another, with the outputs compared byte for byte; beside them
# ImageMagick (convert -modulate 150) and Pillow (a 150 % point table) run by GNU parallel on
# the same files. Whole processes, wall-clock time; each figure is the best of RUNS runs,
# because the machine may be shared.
#
#   bash bench/batch_bench.sh [BUILD_DIR] [RUNS]     (default: build 3)
#
# Needs ImageMagick's convert, GNU parallel (apt-get install parallel) and Pillow
# (apt-get install python3-pil) for the peers; without them only mirel-cli is timed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
RUNS=${2:-3}
CLI=$(realpath "$BUILD/tools/mirel-cli")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/mirel-batch-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
JOBS=$(nproc)

# Eight different 3000 x 2000 photos made from one of the corpus's.
SOURCE=../shared/corpus/jpeg/astronaut-420-q90.jpg
mkdir -p "$WORK/in"
for I in 1 2 3 4 5 6 7 8; do
  convert "$SOURCE" -resize '3000x2000!' -modulate "$((90 + 3 * I))" -quality 90 \
    "$WORK/in/photo$I.jpg"
done
FILES=("$WORK"/in/photo*.jpg)

# Best wall-clock seconds of RUNS runs of the command.
best() {
  local Best=""
  for _ in $(seq "$RUNS"); do
    local Start End T
    Start=$(date +%s.%N)
    "$@" > /dev/null
    End=$(date +%s.%N)
    T=$(echo "$End - $Start" | bc -l)
    if [ -z "$Best" ] || [ "$(echo "$T < $Best" | bc -l)" = 1 ]; then Best=$T; fi
  done
  printf '%.3f' "$Best"
}

one_by_one() {
  rm -rf "$WORK/seq" && mkdir "$WORK/seq"
  for F in "${FILES[@]}"; do "$CLI" bright 150 "$F" "$WORK/seq/$(basename "$F")"; done
}
one_call() {
  rm -rf "$WORK/batch" && mkdir "$WORK/batch"
  "$CLI" bright 150 -o "$WORK/batch" "${FILES[@]}"
}
magick() {
  rm -rf "$WORK/im" && mkdir "$WORK/im"
  parallel -j "$JOBS" convert {} -modulate 150 "$WORK/im/{/}" ::: "${FILES[@]}"
}
pillow() {
  rm -rf "$WORK/pil" && mkdir "$WORK/pil"
  parallel -j "$JOBS" /usr/bin/python3 -c "'import sys; from PIL import Image; \
Image.open(sys.argv[1]).point(lambda v: min(255, v * 1536 >> 10)).save(sys.argv[2], quality=90)'" \
    {} "$WORK/pil/{/}" ::: "${FILES[@]}"
}

SEQ=$(best one_by_one)
BATCH=$(best one_call)
for F in "${FILES[@]}"; do
  cmp -s "$WORK/seq/$(basename "$F")" "$WORK/batch/$(basename "$F")" ||
    { echo "outputs differ: $(basename "$F")" >&2; exit 1; }
done
echo "8 photos of 3000 x 2000, bright 150, $JOBS processors, best of $RUNS runs (wall clock):"
printf '  %-44s %8s s\n' "mirel-cli, 8 calls one after another" "$SEQ"
printf '  %-44s %8s s   (%.2f x; outputs identical)\n' "mirel-cli bright 150 -o DIR (one call)" \
  "$BATCH" "$(echo "$SEQ / $BATCH" | bc -l)"
if command -v parallel > /dev/null && command -v convert > /dev/null; then
  printf '  %-44s %8s s\n' "parallel + convert -modulate 150" "$(best magick)"
fi
if command -v parallel > /dev/null && /usr/bin/python3 -c 'import PIL' 2> /dev/null; then
  printf '  %-44s %8s s\n' "parallel + Pillow point table" "$(best pillow)"
fi
