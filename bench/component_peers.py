#!/usr/bin/python3
"""Times Pillow (Debian's python3-pil) on the jobs of bench/ComponentBench.cpp, on the same
picture, for the side-by-side figures.

    build/bench/component_bench --write_photo=/tmp/mirel-photo.bmp
    /usr/bin/python3 bench/component_peers.py /tmp/mirel-photo.bmp

Each job runs for about a second; the best and the median time are printed, both as wall
time and as CPU time of this process (the machine may be shared).
"""
import sys

from PIL import Image

from peer_timing import measure


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "/tmp/mirel-photo.bmp"
    im = Image.open(path)
    im.load()
    print(f"{path}: {im.size[0]}x{im.size[1]} {im.mode}, Pillow {Image.__version__}")
    lut = [min(255, v * 3 // 2) for v in range(256)] * 3
    measure("point (256-entry LUT)", lambda: im.point(lut))
    measure("transpose ROTATE_270 (cw90)", lambda: im.transpose(Image.Transpose.ROTATE_270))
    measure("transpose ROTATE_90", lambda: im.transpose(Image.Transpose.ROTATE_90))
    measure("transpose ROTATE_180", lambda: im.transpose(Image.Transpose.ROTATE_180))
    measure("mirror FLIP_LEFT_RIGHT", lambda: im.transpose(Image.Transpose.FLIP_LEFT_RIGHT))
    measure("histogram()", lambda: im.histogram())


if __name__ == "__main__":
    main()
