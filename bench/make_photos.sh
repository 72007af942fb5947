#!/usr/bin/env bash
# Makes COUNT different photos of 3000 x 2000 as 24-bit BMP files (18 MB each) in DIR, with
# mirel-cli itself: a corpus photo (or, without the corpus, a generated picture of soft colour
# gradients and grain) enlarged to 6 MP, then brightened by a different amount each.
#
#   bash bench/make_photos.sh MIREL_CLI DIR [COUNT]      (default COUNT: 8)
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=$1
DIR=$2
COUNT=${3:-8}
mkdir -p "$DIR"
SOURCE=../shared/corpus/jpeg/astronaut-420-q90.jpg
if [ ! -f "$SOURCE" ]; then
  # 300 x 200 pixels: gradients in each channel with a little grain, as a plain PPM.
  SOURCE="$DIR/source.ppm"
  awk 'BEGIN {
    srand(7); W = 300; H = 200
    printf "P3\n%d %d\n255\n", W, H
    for (Y = 0; Y < H; Y++) {
      for (X = 0; X < W; X++) {
        R = 128 + 100 * sin(X / 40) * cos(Y / 55) + 20 * rand()
        G = 90 + 0.4 * X - 0.2 * Y + 20 * rand()
        B = 60 + 0.6 * Y + 15 * rand()
        printf "%d %d %d\n", (R < 0 ? 0 : R > 255 ? 255 : R), (G < 0 ? 0 : G > 255 ? 255 : G),
          (B < 0 ? 0 : B > 255 ? 255 : B)
      }
    }
  }' > "$SOURCE"
fi
"$CLI" enlarge 3000 2000 "$SOURCE" "$DIR/base.bmp"
for I in $(seq "$COUNT"); do
  "$CLI" bright "$((90 + 3 * I))" "$DIR/base.bmp" "$DIR/photo$I.bmp"
done
rm -f "$DIR/base.bmp" "$DIR/source.ppm"
