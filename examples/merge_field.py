"""Merge the points of a generated field of overlapping tiles and show what was kept.

    python examples/merge_field.py [--crop-rows N] [--points-per-row N] [--tolerance T] [--threads N]

The merge shows a progress bar on standard error while it runs (when standard
error is a terminal).
"""
import argparse
import sys
import time

import numpy as np

from croprows import merge_points_removing_overlap
from field_generator import POINT_COLUMNS, generate_field


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--crop-rows", type=int, default=10_000, help="about how many crop rows (default 10000)")
    parser.add_argument("--points-per-row", type=int, default=30, help="mean points per crop row (default 30)")
    parser.add_argument("--tolerance", type=float, default=0.05, help="margin at the overlap centre (default 0.05)")
    parser.add_argument("--threads", type=int, default=0, help="worker threads, 0 for the default count")
    parser.add_argument("--seed", type=int, default=0, help="seed of the generated field (default 0)")
    return parser.parse_args()


def count_by_row(points, keys):
    """Number of point records of each crop row, for (key_a, key_b) rows of `keys`."""
    found, counts = np.unique(points[:, :2], axis=0, return_counts=True)
    by_key = {tuple(k): c for k, c in zip(found.tolist(), counts.tolist())}
    return np.array([by_key.get(tuple(k), 0) for k in keys.tolist()])


def print_row_summary(field, merged, rows_shown=8):
    connections = field.connected_crop_rows
    keys = connections[:, 1:3]
    before = count_by_row(field.points_in_rows, keys)
    after = count_by_row(merged, keys)
    connected = (~np.isnan(connections[:, 3::2])).cumprod(axis=1).sum(axis=1)
    print(f"\nFirst {rows_shown} crop rows:")
    print(f"  {'key_a':>6} {'key_b':>6} {'connected':>9} {'points':>7} {'kept':>6}")
    for i in range(min(rows_shown, len(keys))):
        print(f"  {keys[i, 0]:6.0f} {keys[i, 1]:6.0f} {connected[i]:9d} {before[i]:7d} {after[i]:6d}")
    print("\nCrop rows by number of connected rows:")
    for n in range(5):
        rows = connected == n
        if rows.any():
            kept = after[rows].sum() / max(1, before[rows].sum())
            print(f"  {n} connected: {rows.sum():6d} crop rows, {kept:6.1%} of their points kept")


def print_records(merged, count=5):
    print(f"\nFirst {count} kept records:")
    print("  " + " ".join(f"{name:>11}" for name in POINT_COLUMNS))
    for record in merged[:count]:
        print("  " + " ".join(f"{value:11.6g}" for value in record))


def main():
    arguments = parse_arguments()
    field = generate_field(arguments.crop_rows, arguments.points_per_row, seed=arguments.seed)
    print(f"Field: {field.num_crop_rows} crop rows in overlapping tiles, {field.num_points} points")

    start = time.perf_counter()
    merged = merge_points_removing_overlap(*field.tables(), arguments.tolerance, arguments.threads)
    elapsed = time.perf_counter() - start
    if sys.stderr.isatty():
        print(file=sys.stderr)  # the progress bar leaves the cursor at the end of its line

    kept = len(merged)
    print(f"Merged in {elapsed:.2f} s: kept {kept} of {field.num_points} points "
          f"({kept / max(1, field.num_points):.1%}), dropped {field.num_points - kept}")
    print_row_summary(field, merged)
    print_records(merged)


if __name__ == "__main__":
    main()
