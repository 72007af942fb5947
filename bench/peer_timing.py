"""Timing of peer programs beside the benchmarks: best and median of wall and CPU time."""
import statistics
import time


def report(name, walls, cpus):
    print(f"{name:36s} wall best {min(walls) * 1e3:7.1f} ms  median {statistics.median(walls) * 1e3:7.1f} ms"
          f"   cpu best {min(cpus) * 1e3:7.1f} ms  median {statistics.median(cpus) * 1e3:7.1f} ms")


def measure(name, job, seconds=1.0, at_least=5):
    """Runs job once to warm up, then for `seconds` and at least `at_least` times."""
    job()
    walls, cpus = [], []
    start = time.perf_counter()
    while time.perf_counter() - start < seconds or len(walls) < at_least:
        w0, c0 = time.perf_counter(), time.process_time()
        job()
        walls.append(time.perf_counter() - w0)
        cpus.append(time.process_time() - c0)
    report(name, walls, cpus)
