"""Fields of tiles in a line, merged through the module: every stretch of crop line is kept once."""
import importlib

import numpy as np
import pytest

import field_generator
import merge_model
from merge_quality import merge_quality, overlap_figures

native = importlib.import_module("croprows._native")

TOLERANCE = 0.1


def swapped_axes(tables):
    """The same field mirrored in the line x = y: crop lines along y become lines along x."""
    connections, points, information = (table.copy() for table in tables)
    points[:, [2, 3]] = points[:, [3, 2]]
    information[:, 5:11] = information[:, [6, 5, 8, 7, 10, 9]]
    return connections, points, information


def tile_line_tables(noise, swap=False):
    # Six tiles, 30% overlap, crop rows 10 long with about 200 points each.
    layout = field_generator.tile_line_layout(num_tiles=6, overlap=0.3, row_length=10.0)
    tables = field_generator.generate_field(points_per_row=200, seed=7, layout=layout, noise=noise).tables()
    return swapped_axes(tables) if swap else tables


# Without noise the anchors of a row share one coordinate exactly, as on a pixel grid: every
# overlap is a tie on one axis. Along y the centre lies above the near point at one end of a row
# and below it at the other, and the same holds along x, so all four directions occur.
FIELDS = {
    "noisy-anchors": dict(noise=0.03),
    "exactly-along-y": dict(noise=0.0),
    "exactly-along-x": dict(noise=0.0, swap=True),
}


@pytest.mark.parametrize("options", FIELDS.values(), ids=FIELDS.keys())
def test_each_stretch_of_crop_line_is_kept_once(options):
    tables = tile_line_tables(**options)
    merged = native.merge_points_removing_overlap(*tables, TOLERANCE, 0)
    quality = merge_quality(*tables, merged)
    assert quality.num_overlaps == 5 * 14  # five overlaps on each of fourteen crop lines
    # 45 units of crop line out of 60 seen, and a little more for the bands around the centres.
    assert 0.74 < quality.kept_share < 0.79
    # Both rows keep the tolerance on either side of the centre, less the gap to their next point.
    assert 0.05 < quality.mean_twice <= 2 * TOLERANCE
    # Only the gaps between points at the cut, larger than the band only by chance, leave holes.
    assert quality.mean_lost < 0.02 and quality.max_lost < 2 * TOLERANCE


@pytest.mark.parametrize("options", FIELDS.values(), ids=FIELDS.keys())
def test_tile_line_merge_matches_the_model(options):
    tables = tile_line_tables(**options)
    merged = native.merge_points_removing_overlap(*tables, TOLERANCE, 1)
    expected = merge_model.merge_points_removing_overlap(*tables, TOLERANCE)
    np.testing.assert_array_equal(merged.view(np.uint64), expected.view(np.uint64))


# Two rows along the x axis, from 0 to 10 and from 7 to 17, projected onto x.
OVERLAP_FIGURES = {
    "cut at the centre with overlap": ((0, 8.6), (8.4, 17), 0.2, 0.0),
    "meeting at the centre": ((0, 8.5), (8.5, 17), 0.0, 0.0),
    "hole around the centre": ((0, 8), (9, 17), 0.0, 1.0),
    "both keep everything": ((0, 10), (7, 17), 3.0, 0.0),
    "one keeps nothing": ((0, 7.5), None, 0.0, 2.5),
}


@pytest.mark.parametrize("case", OVERLAP_FIGURES.values(), ids=OVERLAP_FIGURES.keys())
def test_overlap_figures(case):
    kept_a, kept_b, twice, lost = case

    def points(span):
        return np.array([[x, 0.0] for x in np.linspace(*span, 5)]) if span else np.empty((0, 2))

    figures = overlap_figures(np.array([1.0, 0.0]), np.zeros(2), points((0, 10)), points((7, 17)),
                              points(kept_a), points(kept_b))
    assert figures == pytest.approx((twice, lost))
