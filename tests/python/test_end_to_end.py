"""Merges of generated fields through the module, checked against the plain-Python model."""
import importlib
import math

import numpy as np
import pytest

import field_generator
import merge_model

native = importlib.import_module("croprows._native")

# Most fields mix the order of the anchors, which reaches every branch of the geometry; one lays
# them out as a user should, ends first.
MIXED = dict(anchor_order="mixed")
FIELDS = {
    "tiny-0": dict(num_crop_rows=10, seed=0, **MIXED),
    "tiny-1": dict(num_crop_rows=10, seed=1, **MIXED),
    "tiny-2": dict(num_crop_rows=10, seed=2, **MIXED),
    "small-3": dict(num_crop_rows=100, seed=3, **MIXED),
    "small-fractional-keys": dict(num_crop_rows=100, seed=4, fractional_keys=True, **MIXED),
    "small-grouped-points": dict(num_crop_rows=100, seed=5, shuffle_points=False, **MIXED),
    "small-ends-first": dict(num_crop_rows=100, seed=8),
    "medium": dict(num_crop_rows=1000, seed=6, points_per_row=20, **MIXED),
}
TOLERANCES = [0.0, 0.05, -0.05, math.nan, math.inf]


@pytest.fixture(scope="module")
def fields():
    return {name: field_generator.generate_field(**options) for name, options in FIELDS.items()}


def merge(tables, tolerance, num_threads):
    return native.merge_points_removing_overlap(*tables, tolerance, num_threads)


def bit_rows(records):
    return np.ascontiguousarray(records).view(np.uint64)


def assert_bitwise_equal(actual, expected):
    assert actual.dtype == np.float64
    assert actual.shape == expected.shape
    np.testing.assert_array_equal(bit_rows(actual), bit_rows(expected))


def sorted_bit_rows(records):
    bits = bit_rows(records)
    return bits[np.lexsort(bits.T[::-1])] if len(bits) else bits


def records_by_crop_row(records):
    """Record indices grouped by converted (key_a, key_b), in result order, and the keys in run order."""
    groups, runs = {}, []
    for index, (a, b) in enumerate(records[:, :2].tolist()):
        key = (merge_model.convert_key(a), merge_model.convert_key(b))
        if not runs or runs[-1] != key:
            runs.append(key)
        groups.setdefault(key, []).append(index)
    return groups, runs


def assert_same_records_by_crop_row(actual, expected):
    """Same records; each crop row's records together and in the order of the one-thread result."""
    assert actual.shape == expected.shape
    np.testing.assert_array_equal(sorted_bit_rows(actual), sorted_bit_rows(expected))
    actual_groups, runs = records_by_crop_row(actual)
    expected_groups, _ = records_by_crop_row(expected)
    assert len(runs) == len(set(runs)), "the records of a crop row are split apart"
    assert actual_groups.keys() == expected_groups.keys()
    for key, indices in expected_groups.items():
        np.testing.assert_array_equal(bit_rows(actual[actual_groups[key]]), bit_rows(expected[indices]))


@pytest.mark.parametrize("name", FIELDS)
@pytest.mark.parametrize("tolerance", TOLERANCES)
def test_one_thread_gives_model_records_in_order(fields, name, tolerance):
    tables = fields[name].tables()
    assert_bitwise_equal(merge(tables, tolerance, 1), merge_model.merge_points_removing_overlap(*tables, tolerance))


@pytest.mark.parametrize("name", ["tiny-1", "small-3", "small-fractional-keys", "small-ends-first", "medium"])
@pytest.mark.parametrize("num_threads", [2, 3, 0])
@pytest.mark.parametrize("tolerance", [0.05, -0.05])
def test_more_threads_give_the_same_records(fields, name, num_threads, tolerance):
    tables = fields[name].tables()
    expected = merge_model.merge_points_removing_overlap(*tables, tolerance)
    for _ in range(3):
        assert_same_records_by_crop_row(merge(tables, tolerance, num_threads), expected)


def test_arguments_by_keyword(fields):
    field = fields["small-3"]
    result = native.merge_points_removing_overlap(
        num_threads=1, tolerance=0.05, row_information=field.row_information,
        points_in_rows=field.points_in_rows, connected_crop_rows=field.connected_crop_rows)
    assert_bitwise_equal(result, merge_model.merge_points_removing_overlap(*field.tables(), 0.05))


def test_package_exports_the_merge(fields):
    import croprows

    tables = fields["tiny-0"].tables()
    assert_bitwise_equal(croprows.merge_points_removing_overlap(*tables, 0.0, 1), merge(tables, 0.0, 1))


STORAGE_ORDERS = {
    "column-major": lambda table: np.asfortranarray(table),
    "reversed-records": lambda table: table[::-1].copy()[::-1],
    "every-other-column-of-a-wider-table": lambda table: np.repeat(table, 2, axis=1)[:, ::2],
    "read-only": lambda table: read_only(table),
}


def read_only(table):
    table = table.copy()
    table.flags.writeable = False
    return table


@pytest.mark.parametrize("layout", STORAGE_ORDERS.values(), ids=STORAGE_ORDERS.keys())
def test_storage_order_of_inputs_does_not_change_the_result(fields, layout):
    tables = fields["small-3"].tables()
    expected = merge_model.merge_points_removing_overlap(*tables, 0.05)
    assert_bitwise_equal(merge([layout(t) for t in tables], 0.05, 1), expected)


def test_inputs_are_left_unchanged(fields):
    tables = fields["small-fractional-keys"].tables()
    before = [t.copy() for t in tables]
    result = merge(tables, 0.05, 2)
    for table, copy in zip(tables, before):
        np.testing.assert_array_equal(bit_rows(table), bit_rows(copy))
    assert result.flags.writeable and result.flags.c_contiguous
    result[...] = 0.0
    np.testing.assert_array_equal(bit_rows(tables[1]), bit_rows(before[1]))


@pytest.mark.parametrize("num_threads", [1, 2])
def test_field_without_crop_rows(fields, num_threads):
    _, points_in_rows, row_information = fields["tiny-0"].tables()
    result = merge((np.empty((0, 11)), points_in_rows, row_information), 0.0, num_threads)
    assert result.shape == (0, points_in_rows.shape[1])
    assert result.dtype == np.float64


def connected_record_removed(field):
    """The field without the row-information record of one crop row that others connect to."""
    connected = field.connected_crop_rows
    target = connected[np.flatnonzero(~np.isnan(connected[:, 3]))[0], 3:5]
    keep = ~((field.row_information[:, 0] == target[0]) & (field.row_information[:, 4] == target[1]))
    return field.connected_crop_rows, field.points_in_rows, field.row_information[keep]


FAILING_FIELDS = {
    "connected-row-without-information": (connected_record_removed, "row_information_not_found"),
    "crop-row-without-information": (
        lambda f: (f.connected_crop_rows, f.points_in_rows, f.row_information[1:]), "row_information_not_found"),
    "information-ten-columns": (
        lambda f: (f.connected_crop_rows, f.points_in_rows, f.row_information[:, :10]), "incompatible_shape"),
    "points-three-columns": (
        lambda f: (f.connected_crop_rows, f.points_in_rows[:, :3], f.row_information), "index_out_of_bounds"),
    "connections-three-columns": (
        lambda f: (f.connected_crop_rows[:, :3], f.points_in_rows, f.row_information), "index_out_of_bounds"),
}


@pytest.mark.parametrize("case", FAILING_FIELDS.values(), ids=FAILING_FIELDS.keys())
@pytest.mark.parametrize("num_threads", [1, 2])
def test_module_fails_where_the_model_fails(fields, case, num_threads):
    make_tables, label = case
    field = fields["small-3"]
    tables = make_tables(field)
    with pytest.raises(merge_model.ModelFailure) as model_failure:
        merge_model.merge_points_removing_overlap(*tables, 0.05)
    assert model_failure.value.label == label

    before = [t.copy() for t in tables]
    try:
        merge(tables, 0.05, num_threads)
    except BaseException as e:  # NativeFailure derives from BaseException only
        failure = e
    else:
        pytest.fail("the merge succeeded on a table the model rejects")
    assert type(failure).__name__ == "NativeFailure"
    assert not isinstance(failure, Exception)
    assert len(failure.args) == 1 and str(failure) == failure.args[0]
    if label == "incompatible_shape":
        assert str(failure).endswith("incompatible shapes")
    for table, copy in zip(tables, before):
        np.testing.assert_array_equal(bit_rows(table), bit_rows(copy))

    # A failed call leaves nothing behind: the intact field merges as usual afterwards.
    assert_bitwise_equal(merge(field.tables(), 0.05, 1),
                         merge_model.merge_points_removing_overlap(*field.tables(), 0.05))


# A crop row whose centre point and bounds come out differently when the order
# of operations changes: far anchor (10.14, 9.4), near anchor (0.005, -0.015),
# the connected row's near anchor (1.714, 5.692), tolerance 0.1 (case 4: the
# centre lies above and right of the near anchor).
FAR, NEAR, CONNECTED_NEAR, BOUND_TOLERANCE = (10.14, 9.4), (0.005, -0.015), (1.714, 5.692), 0.1


def center_point(far, near, connected_near, reciprocal=False):
    """The centre point in the merge's order of operations, or with t = vu * (1 / uu)."""
    mid = ((near[0] + connected_near[0]) * 0.5, (near[1] + connected_near[1]) * 0.5)
    u = (far[0] - near[0], far[1] - near[1])
    v = (mid[0] - near[0], mid[1] - near[1])
    vu = (0.0 + v[0] * u[0]) + v[1] * u[1]
    uu = (0.0 + u[0] * u[0]) + u[1] * u[1]
    t = vu * (1.0 / uu) if reciprocal else vu / uu
    return near[0] + u[0] * t, near[1] + u[1] * t


def test_points_exactly_on_the_computed_bounds_pin_the_order_of_operations():
    tol = BOUND_TOLERANCE
    center = center_point(FAR, NEAR, CONNECTED_NEAR)
    center_x, center_y = center[0] - tol, center[1] - tol  # the bounds of the quadrant at the centre
    near_x, near_y = NEAR[0] - tol, NEAR[1] - tol  # the corner of the quadrant beyond the near anchor
    below, above = -math.inf, math.inf
    candidates = [  # (x, y, kept)
        (center_x, center[1], True),
        (math.nextafter(center_x, below), center[1], False),
        (center[0], center_y, True),
        (center[0], math.nextafter(center_y, below), False),
        (near_x, near_y, True),
        (math.nextafter(near_x, above), near_y, False),
        (near_x, math.nextafter(near_y, above), False),
    ]
    # The fixture matters: multiplying by 1 / uu moves a bound, and comparing
    # x - R[0] with -tol instead of x with R[0] - tol drops a point on it.
    other = center_point(FAR, NEAR, CONNECTED_NEAR, reciprocal=True)
    assert (other[0] - tol, other[1] - tol) != (center_x, center_y)
    assert center_x - center[0] < -tol or center_y - center[1] < -tol

    nan = math.nan
    connected = np.array([[0.0, 1, 1, 2, 2, nan, nan, nan, nan, nan, nan]])
    row_information = np.array([[1.0, 0, 0, 0, 1, *FAR, *NEAR, 5, 5],
                                [2.0, 0, 0, 0, 2, *CONNECTED_NEAR, -20, -20, -19, -19]])
    points = np.array([[1.0, 1.0, x, y, index] for index, (x, y, _) in enumerate(candidates)])
    kept = [index for index, (_, _, keep) in enumerate(candidates) if keep]
    assert_bitwise_equal(merge((connected, points, row_information), tol, 1), points[kept])
