#!/usr/bin/env bash
# What a phone photo's metadata costs a batch: a 4000 x 3000 JPEG tagged as a phone tags it
# (camera, date, GPS, an XMP title, orientation 6, 300 dpi, an Adobe RGB profile), beside the
# same pixels untagged, timed through mirel-cli:
#   open   shrink to 40 x 30 written as BMP: the decode, the metadata read, almost no work after
#   EXT    bright 110 written as jpg, png, webp and tif: open, one operation, the save with its
#          metadata
# Each command runs RUNS times (default 5); the median processor time is printed in
# milliseconds.
# Give two builds of mirel-cli to compare them on the same files.
#
#   bash bench/photo_meta_timing.sh [RUNS] MIREL_CLI [MIREL_CLI...]
#
# Needs exiftool, and a profile: PROFILE, else Ghostscript's a98.icc.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=5
if [[ ${1:-} =~ ^[0-9]+$ ]]; then RUNS=$1; shift; fi
[ $# -ge 1 ] || { echo "usage: $0 [RUNS] MIREL_CLI [MIREL_CLI...]" >&2; exit 2; }
PROFILE=${PROFILE:-/usr/share/color/icc/ghostscript/a98.icc}
[ -f "$PROFILE" ] || { echo "no profile at $PROFILE (set PROFILE)" >&2; exit 2; }
command -v exiftool >/dev/null || { echo "exiftool is needed" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time (package time) is needed" >&2; exit 2; }

DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
bash bench/make_photos.sh "$1" "$DIR/src" 1 >/dev/null
"$1" enlarge 4000 3000 "$(ls "$DIR"/src/*.bmp | head -1)" "$DIR/big.bmp"
"$1" --quality 92 convert "$DIR/big.bmp" "$DIR/plain.jpg"
exiftool -q -o "$DIR/tagged.jpg" -Make=Mirelcam -Model=M-1 \
  -DateTimeOriginal="2026:05:01 10:20:30" -GPSLatitude=35.6586 -GPSLatitudeRef=N \
  -GPSLongitude=139.7454 -GPSLongitudeRef=E -Orientation#=6 -XResolution=300 -YResolution=300 \
  -ResolutionUnit=inches -XMP-dc:Title="Harbour at dawn" "-ICC_Profile<=$PROFILE" \
  "$DIR/plain.jpg"

# The median of RUNS runs' processor time (user + system), in milliseconds: steadier than the
# wall time on a machine that does other work.
median_ms() { # command...
  local times=()
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -f '%U %S' -o "$DIR/time" "$@" >/dev/null
    times+=($(awk '{ printf "%d", ($1 + $2) * 1000 }' "$DIR/time"))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((RUNS + 1) / 2))p"
}

printf '%-40s %-7s %7s %7s %7s %7s %7s\n' cli photo open jpg png webp tif
for CLI in "$@"; do
  for PHOTO in plain tagged; do
    IN=$DIR/$PHOTO.jpg
    row=$(median_ms "$CLI" shrink 40 30 "$IN" "$DIR/out.bmp")
    for EXT in jpg png webp tif; do
      row="$row $(median_ms "$CLI" bright 110 "$IN" "$DIR/out.$EXT")"
    done
    printf '%-40s %-7s %7s %7s %7s %7s %7s\n' "$CLI" "$PHOTO" $row
  done
done
