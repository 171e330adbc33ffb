"""Merge the points of a generated field of overlapping tiles and show how well it went.

    python examples/merge_field.py [--tiles N] [--overlap F] [--row-length L] [--points-per-row N]
                                   [--tolerance T] [--threads N] [--seed S]

The field is a line of square tiles along parallel crop lines; every crop line
is seen as one crop row in each tile, and neighbouring tiles overlap. The
anchors of each crop row are its two ends, then its middle. After the merge
the example prints the share of points kept and, over the overlaps of
neighbouring crop rows, the length that both rows still keep (counted twice)
and the length that neither keeps (lost); these figures need the points of
a row to lie closer together than twice the tolerance. The merge shows a
progress bar on standard error while it runs (when standard error is a
terminal).
"""
import argparse
import sys
import time

import numpy as np

from croprows import merge_points_removing_overlap
from field_generator import POINT_COLUMNS, generate_field, tile_line_layout
from merge_quality import merge_quality


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tiles", type=int, default=6, help="tiles in the line (default 6)")
    parser.add_argument("--overlap", type=float, default=0.3,
                        help="share of a tile that overlaps the next one (default 0.3)")
    parser.add_argument("--row-length", type=float, default=10.0,
                        help="length of a crop row, a tile's side (default 10)")
    parser.add_argument("--points-per-row", type=int, default=200, help="mean points per crop row (default 200)")
    parser.add_argument("--tolerance", type=float, default=0.1, help="margin at the overlap centre (default 0.1)")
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


def print_quality(field, merged, arguments):
    quality = merge_quality(*field.tables(), merged)
    tiles, overlap = arguments.tiles, arguments.overlap
    # Of the tiles' n row lengths, the line itself is one length plus n - 1 steps of (1 - overlap).
    line_share = (1 + (tiles - 1) * (1 - overlap)) / tiles
    print(f"\nQuality, over {quality.num_overlaps} overlaps of neighbouring crop rows:")
    print(f"  kept {quality.kept_share:.1%} of the points; the crop lines are {line_share:.1%} "
          "of what the tiles see")
    print(f"  counted twice: {quality.mean_twice:.3f} per overlap (both rows keep the points within "
          f"the tolerance of the centre, at most {2 * arguments.tolerance:g})")
    print(f"  lost: {quality.mean_lost:.3f} per overlap, at most {quality.max_lost:.3f} "
          "(only where the points at a cut lie further apart than the band at the centre)")


def print_records(merged, count=5):
    print(f"\nFirst {count} kept records:")
    print("  " + " ".join(f"{name:>11}" for name in POINT_COLUMNS))
    for record in merged[:count]:
        print("  " + " ".join(f"{value:11.6g}" for value in record))


def main():
    arguments = parse_arguments()
    layout = tile_line_layout(arguments.tiles, arguments.overlap, arguments.row_length)
    field = generate_field(points_per_row=arguments.points_per_row, seed=arguments.seed, layout=layout)
    print(f"Field: {arguments.tiles} tiles in a line, {field.num_crop_rows} crop rows, {field.num_points} points")

    start = time.perf_counter()
    merged = merge_points_removing_overlap(*field.tables(), arguments.tolerance, arguments.threads)
    elapsed = time.perf_counter() - start
    if sys.stderr.isatty():
        print(file=sys.stderr)  # the progress bar leaves the cursor at the end of its line

    kept = len(merged)
    print(f"Merged in {elapsed:.2f} s: kept {kept} of {field.num_points} points "
          f"({kept / max(1, field.num_points):.1%}), dropped {field.num_points - kept}")
    print_quality(field, merged, arguments)
    print_row_summary(field, merged)
    print_records(merged)


if __name__ == "__main__":
    main()
