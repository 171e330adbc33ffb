"""The model's own checks: hand-worked cases of the merge rule, so the model can be trusted."""
import math

import numpy as np
import pytest

import merge_model as model

nan = math.nan
inf = math.inf


def bits(value):
    return np.float64(value).view(np.uint64)


def same_floats(actual, expected):
    return [bits(a) for a in actual] == [bits(e) for e in expected]


@pytest.mark.parametrize(
    "value, key",
    [
        (7.99, 7), (7.2, 7), (0.5, 0), (0.0, 0), (-0.0, 0), (-0.5, 0), (-3.0, 0), (-inf, 0), (nan, 0),
        (12.0, 12), (2.0**63, 2**63), (2.0**64 - 2048, 2**64 - 2048),
        (2.0**64, model.U64_MAX), (1e20, model.U64_MAX), (inf, model.U64_MAX),
    ],
)
def test_convert_key(value, key):
    assert model.convert_key(value) == key


def tail(*anchor_values):
    """A row tail: key_b, then three anchors as (x, y) pairs."""
    return [0.0, *anchor_values]


@pytest.mark.parametrize(
    "crop_row, connected_row, expected",
    [
        pytest.param(tail(1, 1, 11, 1, 21, 1), tail(31, 2, 41, 2, 51, 2), ((1, 1), (11, 1), (31, 2)), id="pair-0-2"),
        pytest.param(tail(21, 1, 11, 1, 1, 1), tail(31, 2, 41, 2, 51, 2), ((1, 1), (21, 1), (31, 2)), id="pair-2-2"),
        pytest.param(tail(5, 5, 5, 5, 5, 5), tail(5, 5, 5, 5, 5, 5), ((5, 5), (5, 5), (5, 5)), id="all-at-one-place"),
        pytest.param(tail(0, 0, 1, 0, 2, 0), tail(0, 3, 1, 3, 2, 3), ((0, 0), (1, 0), (0, 3)), id="distance-ties"),
        pytest.param(tail(0, 0, 20, 0, 10, 0), tail(-10, 0, 10, 1, 30, 0), ((0, 0), (20, 0), (-10, 0)),
                     id="first-of-two-largest"),
        pytest.param(tail(0, 0, 1e155, 0, 1e160, 0), tail(1, 0, 2, 0, 3, 0), ((1e155, 0), (0, 0), (2, 0)),
                     id="first-infinite-distance"),
        pytest.param(tail(nan, nan, nan, nan, nan, nan), tail(1, 1, 2, 2, 3, 3), ((nan, nan), (nan, nan), (2, 2)),
                     id="all-distances-nan"),
        pytest.param(tail(0, 0, 1e-300, 0, 2e-300, 0), tail(0, 0, 1e-300, 0, 2e-300, 0),
                     ((0, 0), (1e-300, 0), (1e-300, 0)), id="underflow-to-zero"),
    ],
)
def test_find_furthest_points(crop_row, connected_row, expected):
    result = model.find_furthest_points(crop_row, connected_row)
    for point, expected_point in zip(result, expected):
        assert same_floats(point, expected_point)


def test_all_distances_equal_keeps_first_pair():
    # Every anchor of one row at one place, every anchor of the other at another: nine equal distances.
    far, near, connected_near = model.find_furthest_points(tail(0, 0, 0, 0, 0, 0), tail(3, 4, 3, 4, 3, 4))
    assert (far, near, connected_near) == ((0, 0), (0, 0), (3, 4))


@pytest.mark.parametrize("length", [6, 8])
def test_anchor_tail_of_wrong_length(length):
    with pytest.raises(model.ModelFailure) as failure:
        model.find_furthest_points([0.0] * length, tail(0, 0, 0, 0, 0, 0))
    assert failure.value.label == "incompatible_shape"


@pytest.mark.parametrize(
    "near, connected_near, expected",
    [((1, 2), (3, 6), (2, 4)), ((1e308, 0), (1e308, 0), (inf, 0)), ((nan, 1), (2, inf), (nan, inf))],
)
def test_midpoint_sums_before_halving(near, connected_near, expected):
    assert same_floats(model.midpoint(near, connected_near), expected)


@pytest.mark.parametrize(
    "far, near, mid, center",
    [
        ((10, 10), (0, 0), (1, 3), (2, 2)),
        ((10, 0), (0, 0), (1, 1), (1, 0)),
        ((2, 3), (2, 3), (4, 1), (nan, nan)),
        ((10, 0), (0, 0), (0, 5), (0, 0)),
    ],
)
def test_center_point(far, near, mid, center):
    assert same_floats(model.center_point(far, near, mid), center)


# (far_point, near_point, midpoint, tolerance, kept points, removed points)
KEEP_RULE_CASES = {
    "case-4": ((10, 10), (0, 0), (1, 3), 0.5,
               [(5, 5), (1.5, 1.5), (-1, -1), (inf, inf)], [(1, 1), (-0.2, -0.2), (1.5, 0), (nan, 5)]),
    "case-1": ((10, 10), (0, 0), (1, 3), 3.0,
               [(5, 5), (1, 1), (-0.2, -0.2), (1.5, 0), (inf, -inf)], [(nan, 1), (1, nan)]),
    "case-2": ((-10, -10), (0, 0), (-1, -3), 0.5,
               [(-5, -5), (-1.5, -1.5), (1, 1)], [(-1, -1), (0.2, 0.2)]),
    "case-3": ((-10, 10), (0, 0), (-1, 3), 0.5,
               [(-5, 5), (-1.5, 1.5), (1, -1)], [(-1, 1), (0.2, -0.2)]),
    "case-5": ((10, -10), (0, 0), (1, -3), 0.5,
               [(5, -5), (1.5, -1.5), (-1, 1)], [(1, -1), (-0.2, 0.2)]),
    "far-equals-near": ((2, 3), (2, 3), (4, 1), 0.5, [(0, 5), (1.5, 3.5)], [(2, 3), (5, 0)]),
    "parallel-to-x-axis": ((10, 0), (0, 0), (1, 1), 0.5, [(5, 0)], [(0.2, 0), (-1, 0)]),
    "parallel-to-x-axis-mirrored": ((-10, 0), (0, 0), (-1, 1), 0.5,
                                    [(-5, 0), (-0.5, 0.5), (0.5, 0.5)], [(-0.2, 0), (1, 0)]),
    "parallel-to-y-axis": ((0, -10), (0, 0), (1, -1), 0.5, [(0, -5)], [(0, -0.2), (0, 1)]),
    "parallel-to-y-axis-mirrored": ((0, 10), (0, 0), (1, 1), 0.5,
                                    [(0, 5), (0.5, 0.5), (-0.5, -0.5)], [(0, 0.2), (0, -1)]),
    "distance-equal-to-tolerance": ((4, 0), (0, 0), (2, 7), 2.0, [(1, 1)], [(-1, 0)]),
    "distance-below-tolerance": ((4, 0), (0, 0), (2, 7), 2.0000001, [(1, 1), (-1, 0)], []),
    "center-on-near-zero-tolerance": ((10, 0), (0, 0), (0, 5), 0.0,
                                      [(1, -1), (-1, 1), (0, 0)], [(1, 1), (-1, -1)]),
    "center-on-near-positive-tolerance": ((10, 0), (0, 0), (0, 5), 0.1, [(1, -1), (1, 1), (-1, -1)], []),
    "negative-tolerance": ((10, 10), (0, 0), (1, 3), -0.5,
                           [(2.5, 2.5), (0.5, 0.5), (-1, -1)], [(2.2, 2.2), (1, 1), (2, 2)]),
    "nan-tolerance": ((10, 10), (0, 0), (1, 3), nan, [], [(5, 5), (-1, -1), (2, 2)]),
    "infinite-tolerance": ((10, 10), (0, 0), (1, 3), inf, [(5, 5), (-1e300, 1e300)], [(nan, 0)]),
}


@pytest.mark.parametrize("case", KEEP_RULE_CASES.values(), ids=KEEP_RULE_CASES.keys())
def test_keep_rule(case):
    far, near, mid, tolerance, kept, removed = case
    records = [[1.0, 2.0, x, y, float(n)] for n, (x, y) in enumerate(removed + kept)]
    result = model.remove_points_past_center(records, far, near, mid, tolerance)
    assert [(r[2], r[3]) for r in result] == [tuple(map(float, p)) for p in kept]


def test_keep_rule_keeps_order_and_whole_records():
    records = [[0.0, 0.0, 5.0, 5.0, 7.0, -0.0], [0.0, 0.0, 1.0, 1.0, 8.0, nan], [0.0, 0.0, 6.0, 6.0, 9.0, 1.0]]
    result = model.remove_points_past_center(records, (10, 10), (0, 0), (1, 3), 0.5)
    assert result == [records[0], records[2]]


def test_keep_rule_on_short_record_fails_even_in_case_1():
    with pytest.raises(model.ModelFailure) as failure:
        model.remove_points_past_center([[0.0, 0.0, 1.0]], (10, 10), (0, 0), (1, 3), inf)
    assert failure.value.label == "index_out_of_bounds"


def test_keep_rule_on_no_points():
    assert model.remove_points_past_center([], (10, 10), (0, 0), (1, 3), 0.5) == []


# Merges of small tables ---------------------------------------------------------------------------

def connection(a, b, *pairs, columns=11):
    values = [0.0, a, b] + [v for pair in pairs for v in pair]
    return (values + [nan] * columns)[:columns]


def information(a, b, anchors=(0, 0, 10, 0, 20, 0), columns=11):
    values = [a, 0.0, 0.0, 0.0, b, *anchors]
    return (values + [0.0] * columns)[:columns]


def point(a, b, x=5.0, y=0.0, *extra):
    return [a, b, x, y, *extra]


def table(records, columns):
    if columns is None:
        columns = len(records[0]) if records else 11
    return np.array(records, dtype=np.float64).reshape(len(records), columns)


def merge(connections, points, row_information, tolerance=inf, point_columns=None):
    return model.merge_rows(
        table(connections, None), table(points, point_columns), table(row_information, None), tolerance)


def diagonal(*positions):
    """Anchors on the line y = x."""
    return tuple(v for p in positions for v in (p, p))


def test_keys_select_by_conversion_and_connected_rows_by_exact_value():
    connections = [connection(7.9, 3.0, (12.0, 4.0))]
    points = [point(7.0, 3.0), point(7.5, 3.9), point(8.0, 3.0), point(7.2, 2.0)]
    row_information = [information(7.2, 3.5), information(12.4, 4.0), information(12.0, 4.0)]
    assert merge(connections, points, row_information) == [[0, 1]]


@pytest.mark.parametrize(
    "key_a, point_keys, selected",
    [
        (-2.5, [0.0, 0.7, -4.0, nan, 1.0], [0, 1, 2, 3]),
        (2.0**64, [1e20, inf, 2.0**64 - 2048], [0, 1]),
        (7.9, [7.0, 7.5, 8.0, 6.99], [0, 1]),
    ],
)
def test_selection_matches_converted_keys(key_a, point_keys, selected):
    connections = [connection(key_a, 1.0)]
    points = [point(k, 1.5) for k in point_keys]
    row_information = [information(key_a, 1.0, columns=5)]
    assert merge(connections, points, row_information) == [selected]


def test_first_of_two_matching_information_records_is_used():
    # Against the second record's anchors (12, 12) lies between near point and centre and is dropped.
    connections = [connection(1, 1, (2, 2))]
    row_information = [
        information(1, 1, diagonal(100, 110, 120)), information(1, 1, diagonal(0, 10, 20)),
        information(2, 2, diagonal(18, 25, 30)),
    ]
    points = [point(1, 1, 5.0, 5.0), point(1, 1, 12.0, 12.0)]
    assert merge(connections, points, row_information, tolerance=0.0) == [[0, 1]]
    assert merge(connections, points, row_information[1:], tolerance=0.0) == [[0]]


def test_each_connected_row_filters_the_survivors_of_the_previous_one():
    # Crop row on the diagonal from 0 to 20; one neighbour overlaps its upper end (the
    # centre falls at 14 and drops 10 and 12), the others its lower end (centre at -2.5, drops 0).
    connections = [connection(1, 0, (2, 0), (3, 0), (4, 0), (5, 0), columns=12)]
    connections[0][11] = 99.0  # column 11 is never read
    row_information = [
        information(1, 0, diagonal(0, 10, 20)),
        information(2, 0, diagonal(18, 25, 30)),
        information(3, 0, diagonal(-10, -5, 2)),
        information(4, 0, diagonal(-10, -5, 2)),
        information(5, 0, diagonal(-10, -5, 2)),
    ]
    points = [point(1, 0, float(x), float(x)) for x in range(0, 21, 2)]
    kept = merge(connections, points, row_information, tolerance=0.5)
    assert [points[i][2] for i in kept[0]] == [2.0, 4.0, 6.0, 8.0, 14.0, 16.0, 18.0, 20.0]


def test_nan_first_key_ends_the_connected_rows():
    connections = [connection(1, 0, (nan, 0), (99, 99))]
    row_information = [information(1, 0, columns=5)]
    assert merge(connections, [point(1, 0)], row_information) == [[0]]


def test_duplicate_crop_rows_each_keep_their_own_copies():
    connections = [connection(1, 0), connection(1, 0)]
    points = [point(1, 0, 1.0), point(1, 0, 2.0)]
    assert merge(connections, points, [information(1, 0)]) == [[0, 1], [0, 1]]


def test_nan_key_b_of_information_is_own_record_of_key_b_zero():
    connections = [connection(1, 0.0)]
    assert merge(connections, [point(1, 0)], [information(1, nan)]) == [[0]]


def test_crop_row_without_points_still_merges_its_connected_rows():
    connections = [connection(1, 0, (2, 0))]
    with pytest.raises(model.ModelFailure) as failure:
        merge(connections, [], [information(1, 0)])
    assert failure.value.label == "row_information_not_found"
    assert merge(connections, [], [information(1, 0), information(2, 0)]) == [[]]


def test_no_crop_rows():
    assert merge([], [point(1, 0)], [information(1, 0)]) == []
    result = model.merge_points_removing_overlap(
        np.empty((0, 11)), np.ones((3, 6)), np.ones((1, 11)), 0.0)
    assert result.shape == (0, 6)


# (connected_crop_rows, points_in_rows, row_information, points' column count, label or None for success)
FAILURE_CASES = {
    "no-own-record": ([connection(1, 0)], [point(1, 0)], [information(2, 0)], None, "row_information_not_found"),
    "no-information-at-all": ([connection(1, 0)], [point(1, 0)], [], None, "row_information_not_found"),
    "connected-key-not-exact": ([connection(1, 0, (12.0, 4.0))], [point(1, 0)],
                                [information(1, 0), information(12.4, 4.0)], None, "row_information_not_found"),
    "connected-second-key-nan": ([connection(1, 0, (2.0, nan))], [point(1, 0)],
                                 [information(1, 0), information(2, nan)], None, "row_information_not_found"),
    "connected-negative-zero-matches": ([connection(1, 0, (-0.0, 2.0))], [point(1, 0)],
                                        [information(1, 0), information(0.0, 2.0)], None, None),
    "information-ten-columns": ([connection(1, 0, (2, 0))], [point(1, 0)],
                                [information(1, 0, columns=10), information(2, 0, columns=10)], None,
                                "incompatible_shape"),
    "information-twelve-columns": ([connection(1, 0, (2, 0))], [point(1, 0)],
                                   [information(1, 0, columns=12), information(2, 0, columns=12)], None,
                                   "incompatible_shape"),
    "information-ten-columns-unconnected": ([connection(1, 0)], [point(1, 0)], [information(1, 0, columns=10)],
                                            None, None),
    "information-four-columns-key-a-matches": ([connection(1, 0)], [point(1, 0)],
                                               [information(1.5, 0, columns=4)], None, "index_out_of_bounds"),
    "information-four-columns-no-key-a": ([connection(1, 0)], [point(1, 0)], [information(2, 0, columns=4)],
                                          None, "row_information_not_found"),
    "connections-three-columns": ([connection(1, 0, columns=3)], [point(1, 0)], [information(1, 0)], None,
                                  "index_out_of_bounds"),
    "connections-six-columns-one-pair": ([connection(1, 0, (2, 0), columns=6)], [point(1, 0)],
                                         [information(1, 0), information(2, 0)], None, None),
    "connections-six-columns-two-pairs": ([connection(1, 0, (2, 0), (2, 0), columns=6)], [point(1, 0)],
                                          [information(1, 0), information(2, 0)], None, "index_out_of_bounds"),
    "points-three-columns-connected": ([connection(1, 0, (2, 0))], [[1.0, 0.0, 5.0]],
                                       [information(1, 0), information(2, 0)], 3, "index_out_of_bounds"),
    "points-three-columns-unconnected": ([connection(1, 0)], [[1.0, 0.0, 5.0]], [information(1, 0)], 3, None),
    "points-one-column-key-a-matches": ([connection(1, 0)], [[1.0]], [information(1, 0)], 1,
                                        "index_out_of_bounds"),
    "points-one-column-no-key-a": ([connection(1, 0)], [[2.0]], [information(1, 0)], 1, None),
    "points-no-columns": ([connection(1, 0)], [[]], [information(1, 0)], 0, "index_out_of_bounds"),
}


@pytest.mark.parametrize("case", FAILURE_CASES.values(), ids=FAILURE_CASES.keys())
def test_failures_of_malformed_tables(case):
    connections, points, row_information, point_columns, label = case
    if label is None:
        merge(connections, points, row_information, point_columns=point_columns)
        return
    with pytest.raises(model.ModelFailure) as failure:
        merge(connections, points, row_information, point_columns=point_columns)
    assert failure.value.label == label
