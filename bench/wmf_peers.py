"""Whole-process times of libwmf's wmf2gd and mirel-cli on the corpus WMFs, same output size.

    python3 bench/wmf_peers.py [BUILD_DIR]      (default: build; needs wmf2gd from libwmf-bin)

wmf2gd writes a PNG at the picture's size in pixels (--maxwidth/--maxheight/--maxsize);
mirel-cli convert draws the metafile on a white 24-bit bitmap of its size and writes a BMP.
CPU times are those of the child processes, so a shared machine skews them less than wall time.
"""
import os
import pathlib
import resource
import shutil
import subprocess
import statistics
import sys
import tempfile
import time

from peer_timing import report

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build"
CLI = BUILD / "tools" / "mirel-cli"
CORPUS = ROOT.parent / "shared" / "corpus" / "wmf"


def run_timed(name, args, times=10):
    walls, cpus = [], []
    for _ in range(times + 1):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        w0 = time.perf_counter()
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        walls.append(time.perf_counter() - w0)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpus.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    report(name, walls[1:], cpus[1:])
    return statistics.median(cpus[1:])


def main():
    if shutil.which("wmf2gd") is None:
        sys.exit("wmf2gd is not installed (Debian package libwmf-bin)")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    os.environ.update(env)
    out = pathlib.Path(tempfile.mkdtemp())
    total = {"wmf2gd": 0.0, "mirel-cli": 0.0}
    for wmf in sorted(CORPUS.glob("*.wmf")):
        info = subprocess.run([CLI, "info", wmf], check=True, capture_output=True, text=True).stdout
        w, h = info.split()[1].split("x")
        total["wmf2gd"] += run_timed(f"wmf2gd {wmf.name}", ["wmf2gd", f"--maxwidth={w}", f"--maxheight={h}",
                                                          "--maxsize", "-t", "png", "-o", out / "a.png", wmf])
        total["mirel-cli"] += run_timed(f"mirel-cli {wmf.name}", [CLI, "convert", wmf, out / "a.bmp"])
    shutil.rmtree(out)
    print(f"median CPU, all files: wmf2gd {total['wmf2gd'] * 1e3:.1f} ms, mirel-cli {total['mirel-cli'] * 1e3:.1f} ms")


main()
