"""The benchmark's vectorised NumPy merge agrees with the model, bit for bit and in order."""
import math

import numpy as np
import pytest

import field_generator
import merge_model
import numpy_merge

MIXED = dict(anchor_order="mixed")
FIELDS = [
    pytest.param(dict(num_crop_rows=10, seed=seed, **MIXED), id=f"tiny-{seed}") for seed in range(4)
] + [
    pytest.param(dict(num_crop_rows=100, seed=5, **MIXED), id="small"),
    pytest.param(dict(num_crop_rows=100, seed=6, fractional_keys=True, **MIXED), id="small-fractional-keys"),
    pytest.param(dict(num_crop_rows=100, seed=7, shuffle_points=False, **MIXED), id="small-grouped-points"),
    pytest.param(dict(num_crop_rows=100, seed=9), id="small-ends-first"),
    pytest.param(dict(num_crop_rows=400, seed=8, points_per_row=12, **MIXED), id="medium"),
    # Anchors that share one coordinate exactly: every overlap ties on one axis.
    pytest.param(dict(points_per_row=50, seed=10, noise=0.0, layout=field_generator.tile_line_layout()),
                 id="tile-line-exactly-along-y"),
]
TOLERANCES = [0.0, 0.05, 0.5, -0.05, math.nan, math.inf, -math.inf]


def assert_same_records(actual, expected):
    assert actual.shape == expected.shape
    np.testing.assert_array_equal(actual.view(np.uint64), expected.view(np.uint64))


@pytest.mark.parametrize("field", FIELDS)
@pytest.mark.parametrize("tolerance", TOLERANCES)
def test_numpy_merge_matches_model(field, tolerance):
    tables = field_generator.generate_field(**field).tables()
    assert_same_records(
        numpy_merge.merge_points_removing_overlap(*tables, tolerance),
        merge_model.merge_points_removing_overlap(*tables, tolerance),
    )


def test_keys_are_converted_like_the_model():
    values = np.array([7.99, 0.5, -0.0, -0.5, -np.inf, np.nan, 2.0**63, 2.0**64 - 2048, 2.0**64, 1e20, np.inf])
    assert numpy_merge.convert_keys(values).tolist() == [merge_model.convert_key(v) for v in values]


def hand_made_tables(anchor_sets, points, tolerance_free_connections=((2, 0),)):
    connections = np.full((1, 11), np.nan)
    connections[0, :3] = (0, 1, 0)
    for k, pair in enumerate(tolerance_free_connections):
        connections[0, 3 + 2 * k: 5 + 2 * k] = pair
    row_information = np.array([[key, 0, 0, 0, 0, *anchors] for key, anchors in anchor_sets], dtype=np.float64)
    points_in_rows = np.array([[1, 0, x, y, n] for n, (x, y) in enumerate(points)], dtype=np.float64)
    return connections, points_in_rows, row_information


EDGE_GEOMETRIES = {
    # Crop row and connected row with all anchors at one place: t is NaN, case 5 at the near point.
    "coincident-anchors": [(1, (2, 3) * 3), (2, (2, 3) * 3)],
    # Pairs (0, 2) and (2, 0) are equally far apart; the first one wins.
    "tied-furthest-pairs": [(1, (0, 0, 1, 0, 2, 0)), (2, (0, 3, 1, 3, 2, 3))],
    # Rows along an axis tie on the other one; the centre lies at larger or smaller x or y.
    "axis-parallel": [(1, (0, 0, 10, 0, 20, 0)), (2, (18, 0, 25, 0, 30, 0))],
    "axis-parallel-smaller-x": [(1, (0, 0, -10, 0, -20, 0)), (2, (-18, 0, -25, 0, -30, 0))],
    "axis-parallel-larger-y": [(1, (0, 0, 0, 10, 0, 20)), (2, (0, 18, 0, 25, 0, 30))],
    "axis-parallel-smaller-y": [(1, (0, 0, 0, -10, 0, -20)), (2, (0, -18, 0, -25, 0, -30))],
    "nan-anchor": [(1, (0, 0, np.nan, 10, 20, 20)), (2, (18, 18, 25, 25, 30, 30))],
    "infinite-anchor": [(1, (0, 0, 10, 10, np.inf, 20)), (2, (18, 18, 25, 25, 30, 30))],
    "overflowing-midpoint": [(1, (1e308, 0, 0, 0, -1e308, 5)), (2, (1e308, 1, 1e308, 2, 1e308, 3))],
}


@pytest.mark.parametrize("anchor_sets", EDGE_GEOMETRIES.values(), ids=EDGE_GEOMETRIES.keys())
@pytest.mark.parametrize("tolerance", [0.0, 0.5, -0.5])
def test_numpy_merge_matches_model_on_degenerate_geometry(anchor_sets, tolerance):
    grid = [(x, y) for x in (-1.0, 0.0, 1.5, 2.0, 3.0, 14.0, 1e308, np.inf) for y in (-1.0, 0.0, 3.0, 3.5, np.nan)]
    tables = hand_made_tables(anchor_sets, grid)
    assert_same_records(
        numpy_merge.merge_points_removing_overlap(*tables, tolerance),
        merge_model.merge_points_removing_overlap(*tables, tolerance),
    )


def test_missing_connected_record_is_a_lookup_error():
    tables = hand_made_tables([(1, (0, 0, 10, 10, 20, 20))], [(1.0, 1.0)])
    with pytest.raises(LookupError):
        numpy_merge.merge_points_removing_overlap(*tables, 0.0)
    with pytest.raises(merge_model.ModelFailure):
        merge_model.merge_points_removing_overlap(*tables, 0.0)
