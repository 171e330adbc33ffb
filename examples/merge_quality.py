"""How well a merge counts each stretch of crop line once.

For every pair of connected crop rows (two rows of one crop line, seen in
neighbouring tiles) the points of both rows are projected onto the line through
the first row's ends (its anchors in columns 5 to 8). The overlap of the pair
is where the spans of their original points meet; within it, the span that
both rows still keep is counted twice, and the part that neither keeps is lost.
A row's span runs from its first to its last point along the line.

A right merge keeps each row's points up to the centre of the overlap and the
tolerance beyond it: it counts the band of the tolerance on either side of the
centre twice (less the gaps between the points there) and loses nothing (but
where the points at a cut happen to lie further apart than the band is wide).
The measure suits fields whose tiles lie in a line; where more than two tiles
see one stretch of line, a pair's loss may be kept by a third row.
"""
from dataclasses import dataclass

import numpy as np


@dataclass
class MergeQuality:
    kept_share: float  # kept points over all points
    num_overlaps: int  # connected pairs of crop rows, each counted once
    mean_twice: float  # mean length per overlap that both rows keep
    mean_lost: float  # mean length per overlap that neither row keeps
    max_lost: float


def row_keys(table, columns):
    """Keys as the merge matches a crop row's own records: fractions cut off."""
    return [tuple(k) for k in np.trunc(table[:, columns]).tolist()]


def group_by_key(table):
    groups = {}
    for index, key in enumerate(row_keys(table, [0, 1])):
        groups.setdefault(key, []).append(index)
    return {key: table[indices, 2:4] for key, indices in groups.items()}


def connected_pairs(connected_crop_rows):
    """Each connected pair of crop rows once, as (key, key) with the smaller key first."""
    pairs = set()
    for own, record in zip(row_keys(connected_crop_rows, [1, 2]), connected_crop_rows):
        for a, b in record[3:11].reshape(4, 2):
            if np.isnan(a):
                break
            pairs.add(tuple(sorted([own, (float(np.trunc(a)), float(np.trunc(b)))])))
    return sorted(pairs)


def span(positions):
    """(first, last) position, or None without positions."""
    return (positions.min(), positions.max()) if len(positions) else None


def intersection(*spans):
    """The span that all of `spans` share, or None."""
    if any(s is None for s in spans):
        return None
    lo, hi = max(s[0] for s in spans), min(s[1] for s in spans)
    return (lo, hi) if lo <= hi else None


def length(span_):
    return span_[1] - span_[0] if span_ else 0.0


def overlap_figures(direction, origin, before_a, before_b, kept_a, kept_b):
    """(length counted twice, length lost) within the overlap of two rows' original spans."""
    before_a, before_b, kept_a, kept_b = (span((xy - origin) @ direction)
                                          for xy in (before_a, before_b, kept_a, kept_b))
    overlap = intersection(before_a, before_b)
    twice = length(intersection(overlap, kept_a, kept_b))
    covered = length(intersection(overlap, kept_a)) + length(intersection(overlap, kept_b)) - twice
    return twice, length(overlap) - covered


def merge_quality(connected_crop_rows, points_in_rows, row_information, merged):
    """Figures of one merge: `merged` is the result of merging the three tables."""
    before = group_by_key(points_in_rows)
    kept = group_by_key(merged)
    ends = dict(zip(row_keys(row_information, [0, 4]), row_information[:, 5:9].reshape(-1, 2, 2)))
    empty = np.empty((0, 2))
    twice, lost = [], []
    for key_a, key_b in connected_pairs(connected_crop_rows):
        first_end, second_end = ends[key_a]
        direction = (second_end - first_end) / np.linalg.norm(second_end - first_end)
        figures = overlap_figures(direction, first_end, before.get(key_a, empty), before.get(key_b, empty),
                                  kept.get(key_a, empty), kept.get(key_b, empty))
        twice.append(figures[0])
        lost.append(figures[1])
    return MergeQuality(
        kept_share=len(merged) / max(1, len(points_in_rows)),
        num_overlaps=len(twice),
        mean_twice=float(np.mean(twice)) if twice else 0.0,
        mean_lost=float(np.mean(lost)) if lost else 0.0,
        max_lost=float(np.max(lost)) if lost else 0.0,
    )
