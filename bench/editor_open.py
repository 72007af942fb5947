#!/usr/bin/env python3
"""Time the editor takes to open each file given and show it: the program is started on the file
under the offscreen platform and timed until it idles (its CPU time unchanged for 0.5 s), with
its peak memory. Usage: bench/editor_open.py build/shell/mirel FILE..."""
import os, subprocess, sys, tempfile, time

def ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime

def peak_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0

program, files = sys.argv[1], sys.argv[2:]
with tempfile.TemporaryDirectory() as config:
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=config)
    for name in files:
        start = time.monotonic()
        p = subprocess.Popen([program, name], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        last, busy_until = -1, start
        while p.poll() is None:
            now, t = time.monotonic(), ticks(p.pid)
            if t != last:
                last, busy_until = t, now
            elif now - busy_until > 0.5:
                break
            time.sleep(0.02)
        peak = peak_kb(p.pid) if p.poll() is None else 0
        p.kill()
        p.wait()
        print(f"{os.path.basename(name)}: {busy_until - start:.2f} s, {peak // 1024} MB peak")
