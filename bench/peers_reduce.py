#!/usr/bin/python3
"""Times the peers of bench/ReduceBench.cpp on the same picture, single-threaded, for the
side-by-side figures: Pillow's median cut (and its fast octree, for orientation)
from Debian's python3-pil, and ImageMagick's reduction to 256 colours with and without
Floyd-Steinberg dithering (apt-get install imagemagick).

    build/bench/reduce_bench --write_photo=/tmp/mirel-reduce-photo.bmp
    /usr/bin/python3 bench/peers_reduce.py /tmp/mirel-reduce-photo.bmp

Pillow jobs run for about two seconds each and print the best and the median time (wall and
CPU of this process); ImageMagick runs three times, its time being that of the whole command
less the same command without the reduction (reading and writing the files).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image

from peer_timing import measure, report


def command_time(args, runs=3):
    walls, cpus = [], []
    for _ in range(runs):
        before = os.times()
        w0 = time.perf_counter()
        subprocess.run(args, check=True)
        walls.append(time.perf_counter() - w0)
        after = os.times()
        cpus.append(after.children_user + after.children_system
                    - before.children_user - before.children_system)
    return walls, cpus


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "/tmp/mirel-reduce-photo.bmp"
    im = Image.open(path)
    im.load()
    im = im.convert("RGB")
    print(f"{path}: {im.size[0]}x{im.size[1]}, Pillow {Image.__version__}")
    measure("Pillow quantize(256, MEDIANCUT)",
            lambda: im.quantize(256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE),
            seconds=2.0, at_least=3)
    measure("Pillow quantize(256, FASTOCTREE)",
            lambda: im.quantize(256, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.NONE),
            seconds=2.0, at_least=3)

    convert = shutil.which("convert", path="/usr/bin")
    if convert is None:
        print("ImageMagick not installed (apt-get install imagemagick): skipped")
        return
    version = subprocess.run([convert, "-version"], capture_output=True, text=True).stdout.split("\n")[0]
    print(version)
    env_args = [convert, "-limit", "thread", "1", path]
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.bmp")
        base_w, base_c = command_time(env_args + [out])
        for name, ops in (("ImageMagick -colors 256 (no dither)", ["+dither", "-colors", "256"]),
                          ("ImageMagick -dither FloydSteinberg -colors 256",
                           ["-dither", "FloydSteinberg", "-colors", "256"])):
            walls, cpus = command_time(env_args + ops + [out])
            report(name + " (whole command)", walls, cpus)
            print(f"{'':36s} less reading and writing: {(min(walls) - min(base_w)) * 1e3:7.0f} ms")


if __name__ == "__main__":
    main()
