#!/usr/bin/env bash
# mirel-cli on many files in one call against one call per file: 8 BMP photos of 3000 x 2000
# (24-bit, 18 MB each) through "bright 150", on the disk of the work folder (each output is
# flushed to the disk as every save is). Every run writes into a fresh empty folder; the
# outputs of the one call are compared byte for byte with those of the calls one after
# another. Whole processes, wall-clock time; each figure is the median of RUNS runs, since
# the machine may be shared.
#
#   bash bench/batch_speedup.sh [BUILD_DIR] [RUNS] [JOBS]   (default: build 3 <processors>)
#
# The photos are made by bench/make_photos.sh (from a corpus photo when there is one, else
# from a generated picture), with mirel-cli itself. MIREL_BENCH_DIR chooses the work folder
# (default: a new folder in BUILD_DIR; /tmp may be a memory file system, where flushing costs
# nothing); MIREL_BENCH_SETTLE the seconds of rest before each timed command (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
RUNS=${2:-3}
JOBS=${3:-$(nproc)}
CLI=$(realpath "$BUILD/tools/mirel-cli")
WORK=$(mktemp -d "${MIREL_BENCH_DIR:-$BUILD}/batch-speedup-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

bash bench/make_photos.sh "$CLI" "$WORK/in" 8
FILES=("$WORK"/in/photo*.bmp)

# Seconds of wall-clock time that the command takes.
seconds() {
  local Start End
  Start=$(date +%s.%N)
  "$@" > /dev/null
  End=$(date +%s.%N)
  echo "$End - $Start" | bc -l
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

one_by_one() {
  for F in "${FILES[@]}"; do "$CLI" bright 150 "$F" "$WORK/seq/$(basename "$F")"; done
}
one_call() {
  "$CLI" bright 150 -o "$WORK/batch" -j "$JOBS" "${FILES[@]}"
}
# For comparison: one call per file, JOBS calls at a time.
by_xargs() {
  printf '%s\0' "${FILES[@]}" |
    xargs -0 -P "$JOBS" -I{} sh -c '"$1" bright 150 "$2" "$3/$(basename "$2")"' _ "$CLI" {} \
      "$WORK/xargs"
}

# Nothing of the previous run is left to be written while the next is timed: on a virtual
# disk the host may go on storing for a while after the guest's flush has returned, and the
# run after a heavy one would pay for it. Each command's own previous outputs are removed
# just before it, so that each finds the same memory freed for the files it writes, and the
# order of the commands alternates from run to run: on a virtual machine the first touch of
# memory costs more than the reuse of memory just freed.
declare -A TIMES=([seq]="" [batch]="" [xargs]="")
timed() {
  local Name=$1
  shift
  rm -rf "${WORK:?}/$Name" && mkdir "$WORK/$Name"
  sync
  sleep "${MIREL_BENCH_SETTLE:-2}"
  TIMES[$Name]+="$(seconds "$@") "
}

for R in $(seq "$RUNS"); do
  if [ $((R % 2)) = 1 ]; then
    timed seq one_by_one
    timed batch one_call
    timed xargs by_xargs
  else
    timed xargs by_xargs
    timed batch one_call
    timed seq one_by_one
  fi
  for F in "${FILES[@]}"; do
    for D in batch xargs; do
      cmp -s "$WORK/seq/$(basename "$F")" "$WORK/$D/$(basename "$F")" ||
        { echo "outputs differ: $D/$(basename "$F")" >&2; exit 1; }
    done
  done
  read -r -a SEQ <<< "${TIMES[seq]}"
  read -r -a BATCH <<< "${TIMES[batch]}"
  read -r -a XARGS <<< "${TIMES[xargs]}"
  printf 'run %d: one after another %.3f s, one call %.3f s, xargs %.3f s\n' "$R" "${SEQ[-1]}" \
    "${BATCH[-1]}" "${XARGS[-1]}"
done
S=$(median ${TIMES[seq]})
B=$(median ${TIMES[batch]})
X=$(median ${TIMES[xargs]})
echo "8 photos of 3000 x 2000 (BMP, 24-bit), bright 150, $JOBS jobs on $(nproc) processors,"
echo "median of $RUNS runs (wall clock), outputs identical:"
printf '  %-40s %8.3f s\n' "8 calls one after another" "$S"
printf '  %-40s %8.3f s   %.2f x\n' "one call: bright 150 -o DIR (-j $JOBS)" "$B" \
  "$(echo "$S / $B" | bc -l)"
printf '  %-40s %8.3f s   %.2f x\n' "one call per file, xargs -P $JOBS" "$X" \
  "$(echo "$S / $X" | bc -l)"
