"""Times the module's merge against the same merge written with vectorised NumPy.

    python benchmarks/benchmark_merge.py [--sizes 1000 10000] [--repeats 3] [--threads 1 2 0]

For each field size it reports the best of `--repeats` runs of the NumPy merge
and of the module at each worker count (0 is the default count: all cores
unless CROPROWS_NUM_THREADS or CROPROWS_CPU_COUNT says otherwise; one thread
is always timed, first), checks that every run gives the same records as the NumPy
merge (as multisets, bit for bit), and prints the speed-up over NumPy and over
one worker thread.
"""
import argparse
import os
import sys
import time
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "examples"))

import numpy_merge  # noqa: E402
from field_generator import generate_field  # noqa: E402


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[1_000, 10_000],
                        help="approximate crop-row counts of the fields (default 1000 10000)")
    parser.add_argument("--points-per-row", type=int, default=30, help="mean points per crop row (default 30)")
    parser.add_argument("--repeats", type=int, default=3, help="runs per measurement, the best counts (default 3)")
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 2, 0],
                        help="worker counts of the module, 0 for the default (default 1 2 0)")
    parser.add_argument("--tolerance", type=float, default=0.05, help="tolerance of the merge (default 0.05)")
    parser.add_argument("--seed", type=int, default=0, help="seed of the generated fields (default 0)")
    parser.add_argument("--show-progress", action="store_true",
                        help="draw the module's progress bar (hidden by default through NO_COLOR)")
    return parser.parse_args()


def best_time(run, repeats):
    """Shortest wall time of `repeats` runs, and the result of the last run."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        result = run()
        best = min(best, time.perf_counter() - start)
    return best, result


def sorted_bits(records):
    bits = np.ascontiguousarray(records).view(np.uint64)
    return bits[np.lexsort(bits.T[::-1])] if len(bits) else bits


def same_records(a, b):
    return a.shape == b.shape and np.array_equal(sorted_bits(a), sorted_bits(b))


def main():
    arguments = parse_arguments()
    if not arguments.show_progress:
        os.environ.setdefault("NO_COLOR", "1")  # the progress bar is drawn only without NO_COLOR
    from croprows import merge_points_removing_overlap

    threads = [1] + [n for n in arguments.threads if n != 1]  # one thread first: the others are set against it
    overridden = any(os.environ.get(name) for name in ("CROPROWS_NUM_THREADS", "CROPROWS_CPU_COUNT"))
    thread_label = {n: (("default" if overridden else "all cores") if n == 0 else f"{n} thr") for n in threads}
    header = f"{'crop rows':>9} {'points':>8} {'numpy s':>8}"
    for n in threads:
        header += f" | {thread_label[n]:>7} s {'vs numpy':>8} {'vs 1 thr':>8}"
    print(header)

    mismatches = 0
    for size in arguments.sizes:
        field = generate_field(size, arguments.points_per_row, seed=arguments.seed)
        tables = field.tables()
        numpy_time, expected = best_time(
            lambda: numpy_merge.merge_points_removing_overlap(*tables, arguments.tolerance), arguments.repeats)
        line = f"{field.num_crop_rows:9d} {field.num_points:8d} {numpy_time:8.3f}"
        native_times = {}
        for n in threads:
            native_times[n], result = best_time(
                lambda: merge_points_removing_overlap(*tables, arguments.tolerance, n), arguments.repeats)
            if not same_records(result, expected):
                mismatches += 1
                print(f"MISMATCH: {thread_label[n]} on {field.num_crop_rows} crop rows", file=sys.stderr)
            over_one = f"{native_times[1] / native_times[n]:7.2f}x"
            line += f" | {native_times[n]:9.3f} {numpy_time / native_times[n]:7.2f}x {over_one}"
        print(line, flush=True)
    if mismatches:
        sys.exit(f"{mismatches} run(s) differ from the NumPy merge")
    print("every run kept the same records as the NumPy merge")


if __name__ == "__main__":
    main()
