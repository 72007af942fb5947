#!/usr/bin/env bash
# Time and peak memory of mirel-cli converting each bomb of the corpus to a BMP (drawn whole or
# refused): usage bench/bombs.sh build/tools/mirel-cli [corpus folder]
# bench/icon_bombs.py writes a folder of icons with one large PNG image each, for this.
CLI=${1:-build/tools/mirel-cli}
DIR=${2:-../shared/corpus/bombs}
OUT=$(mktemp -d)
for f in "$DIR"/*; do
  /usr/bin/time -f "%e s wall, %U s user, %S s system, %M KB peak" -o "$OUT/time" \
    "$CLI" convert "$f" "$OUT/out.bmp" > "$OUT/said" 2>&1
  echo "$(basename "$f"): $(cat "$OUT/time" | tail -1); $(head -c 160 "$OUT/said")"
  rm -f "$OUT/out.bmp"
done
rm -rf "$OUT"
