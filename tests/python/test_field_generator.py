"""The generated fields are reproducible and well formed, so merges of them must succeed."""
import numpy as np
import pytest

import field_generator


def bits(table):
    return np.ascontiguousarray(table).view(np.uint64)


@pytest.mark.parametrize("options", [dict(), dict(fractional_keys=True), dict(shuffle_points=False)])
def test_same_seed_gives_the_same_field(options):
    first = field_generator.generate_field(100, seed=3, **options).tables()
    second = field_generator.generate_field(100, seed=3, **options).tables()
    for a, b in zip(first, second):
        np.testing.assert_array_equal(bits(a), bits(b))
    other = field_generator.generate_field(100, seed=4, **options).points_in_rows
    assert other.shape != first[1].shape or not np.array_equal(bits(other), bits(first[1]))


@pytest.mark.parametrize("size", ["tiny", "small", "medium"])
def test_fields_are_well_formed(size):
    field = field_generator.generate_named_field(size, seed=1, fractional_keys=True)
    connections, points, information = field.tables()
    assert connections.shape[1] == 11 and information.shape[1] == 11
    assert points.shape[1] == len(field_generator.POINT_COLUMNS)
    exact_pairs = {(a, b) for a, b in information[:, [0, 4]].tolist()}
    converted_pairs = {tuple(p) for p in np.trunc(information[:, [0, 4]]).tolist()}
    assert {tuple(p) for p in np.trunc(connections[:, 1:3]).tolist()} == converted_pairs
    assert {tuple(p) for p in np.trunc(points[:, :2]).tolist()} <= converted_pairs
    connected_counts = []
    for record in connections:
        pairs = record[3:].reshape(4, 2)
        count = int(np.argmax(np.isnan(pairs[:, 0]))) if np.isnan(pairs[:, 0]).any() else 4
        connected_counts.append(count)
        assert all((a, b) in exact_pairs for a, b in pairs[:count].tolist())
    assert max(connected_counts) >= 1
    assert np.isnan(points[:, 7]).any() and np.signbit(points[:, 7][points[:, 7] == 0]).any()


def rows_with_their_ends_first(field):
    """Per crop row: whether columns 5 to 8 hold the two anchors furthest apart."""
    a = field.row_information[:, 5:11].reshape(-1, 3, 2)
    apart = [np.linalg.norm(a[:, i] - a[:, j], axis=1) for i, j in ((0, 1), (0, 2), (1, 2))]
    return (apart[0] > apart[1]) & (apart[0] > apart[2])


def test_anchors_come_ends_first_unless_mixed():
    assert rows_with_their_ends_first(field_generator.generate_field(100, seed=2)).all()
    assert not rows_with_their_ends_first(field_generator.generate_field(100, seed=2, anchor_order="mixed")).all()
