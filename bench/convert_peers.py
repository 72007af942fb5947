#!/usr/bin/python3
"""Whole-process conversions of a 12 MP picture: mirel-cli convert against Pillow (Debian's
python3-pil) doing the same in a fresh interpreter, both started as programs, so that start-up,
reading, decoding, encoding and writing all count.

    /usr/bin/python3 bench/convert_peers.py [BUILD_DIR]        (default: build)

The picture is component_bench's 4000 x 3000 photo (gradients, a checker texture and noise),
written as BMP and, by Pillow at its defaults, as PNG. Jobs:
  png -> png    the comparison that matters (needs mirel-cli to read PNG files)
  bmp -> png, bmp -> webp (lossless), bmp -> tif (LZW)    the writers alone
Each job runs at least 5 times after a warm-up; best and median wall time and the children's
CPU time are printed. The machine may be shared: compare CPU times. mirel-cli's wall time also
holds flushing the new file to the disk before it replaces the old one (every save is atomic);
Pillow writes in place without flushing.
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

PILLOW_CONVERT = ("import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                  "kw = {'lossless': True} if sys.argv[2].endswith('.webp') else "
                  "{'compression': 'tiff_lzw'} if sys.argv[2].endswith('.tif') else {}; "
                  "im.save(sys.argv[2], **kw)")


def run_timed(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)}: {done.stderr.decode(errors='replace').strip()}")
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def measure(name, cmd, out, times=5):
    run_timed(cmd)
    walls, cpus = [], []
    for _ in range(times):
        wall, cpu = run_timed(cmd)
        walls.append(wall)
        cpus.append(cpu)
    size = os.path.getsize(out)
    print(f"{name:34s} wall best {min(walls) * 1e3:7.0f} ms  median {statistics.median(walls) * 1e3:7.0f} ms"
          f"   cpu best {min(cpus) * 1e3:7.0f} ms  median {statistics.median(cpus) * 1e3:7.0f} ms"
          f"   {size / 1e6:6.2f} MB")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    cli = os.path.join(build, "tools", "mirel-cli")
    with tempfile.TemporaryDirectory(prefix="mirel-convert-") as tmp:
        bmp = os.path.join(tmp, "photo.bmp")
        png = os.path.join(tmp, "photo.png")
        subprocess.run([os.path.join(build, "bench", "component_bench"), f"--write_photo={bmp}"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run([sys.executable, "-c", PILLOW_CONVERT, bmp, png], check=True)
        from PIL import Image
        print(f"photo 4000x3000 24-bit, PNG {os.path.getsize(png) / 1e6:.2f} MB; "
              f"Pillow {Image.__version__}")
        reads_png = subprocess.run([cli, "info", png], capture_output=True).returncode == 0
        jobs = [("png", "png")] if reads_png else []
        if not reads_png:
            print("mirel-cli does not read PNG files here: png -> png skipped")
        jobs += [("bmp", "png"), ("bmp", "webp"), ("bmp", "tif")]
        for src, ext in jobs:
            source = png if src == "png" else bmp
            out = os.path.join(tmp, "out." + ext)
            measure(f"mirel-cli convert {src} -> {ext}", [cli, "convert", source, out], out)
            measure(f"Pillow open + save {src} -> {ext}",
                    [sys.executable, "-c", PILLOW_CONVERT, source, out], out)


if __name__ == "__main__":
    main()
