#!/usr/bin/python3
"""Times Pillow (Debian's python3-pil) resizing the picture of bench/ResampleBench.cpp, for
the side-by-side figures of Enlarge and Shrink.

    build/bench/resample_bench --write_photo=/tmp/mirel-resample.bmp
    /usr/bin/python3 bench/pillow_resize.py /tmp/mirel-resample.bmp

Pillow works single-threaded here. Each job runs for a few seconds; the best and the median
time are printed, as wall time and as CPU time of this process (the machine may be shared).
"""
import sys

from PIL import Image

from peer_timing import measure


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "/tmp/mirel-resample.bmp"
    im = Image.open(path)
    im.load()
    print(f"{path}: {im.size[0]}x{im.size[1]} {im.mode}, Pillow {Image.__version__}")
    bilinear = Image.Resampling.BILINEAR
    box = Image.Resampling.BOX
    measure("resize BILINEAR to 8000x6000", lambda: im.resize((8000, 6000), bilinear), seconds=3.0)
    measure("resize BILINEAR to 5000x3750", lambda: im.resize((5000, 3750), bilinear), seconds=3.0)
    measure("resize BOX to 2000x1500", lambda: im.resize((2000, 1500), box), seconds=3.0)
    measure("resize BOX to 1480x1110", lambda: im.resize((1480, 1110), box), seconds=3.0)


if __name__ == "__main__":
    main()
