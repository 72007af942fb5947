#!/usr/bin/env python3
"""Times Pillow's Image.open(...).load() on the picture bmp_bench leaves behind, the peer
figure for BM_LoadBmp. Usage: pillow_bmp.py [file] (run bmp_bench first)."""
import os
import sys
import tempfile
import time

from PIL import Image

path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    tempfile.gettempdir(), "mirel-bench", "photo-4000x3000-24.bmp")
if not os.path.exists(path):
    sys.exit(f"{path} is missing: run bmp_bench first")
times = []
for _ in range(20):
    start = time.perf_counter()
    with Image.open(path) as im:
        im.load()
    times.append(time.perf_counter() - start)
times.sort()
print(f"Pillow {Image.__version__} load {im.size[0]}x{im.size[1]}: "
      f"median {times[len(times) // 2] * 1000:.1f} ms, best {times[0] * 1000:.1f} ms")
