"""The crop-row merge written with vectorised NumPy, as a user would write it without the module.

Keys are grouped with sorting instead of scanning the tables once per crop row,
the geometry is computed for all (crop row, connected row) pairs at once and
the keep rule is a boolean mask per connected row. The arithmetic follows the
same operations in the same order as the native merge, so the two agree bit
for bit. It handles well-formed tables only (eleven-column `row_information`,
at least eleven columns in `connected_crop_rows`, at least four in
`points_in_rows`) and raises LookupError when a crop row or a connected row
has no row-information record. Records come out in crop-row order, as the
module gives them with one worker thread.
"""
import numpy as np

U64_MAX = np.uint64(2**64 - 1)
TWO_TO_64 = 2.0**64
PAIRS = 4


def convert_keys(values):
    """float64 keys -> uint64: truncation toward zero, NaN and negatives 0, 2**64 and above saturate."""
    values = np.asarray(values, dtype=np.float64)
    keys = np.zeros(values.shape, dtype=np.uint64)
    in_range = (values >= 0.0) & (values < TWO_TO_64)
    keys[in_range] = values[in_range].astype(np.uint64)
    keys[values >= TWO_TO_64] = U64_MAX
    return keys


def exact_key_bits(values):
    """Bit patterns under which exactly equal floats are equal: -0.0 folded into 0.0."""
    return (np.asarray(values, dtype=np.float64) + 0.0).view(np.uint64)


def common_pair_ids(*pair_tables):
    """Dense ids for (n, 2) uint64 key pairs, shared across all the given tables."""
    stacked = np.concatenate(pair_tables)
    order = np.lexsort((stacked[:, 1], stacked[:, 0]))
    ordered = stacked[order]
    starts_group = np.ones(len(ordered), dtype=bool)
    starts_group[1:] = np.any(ordered[1:] != ordered[:-1], axis=1)
    ids = np.empty(len(ordered), dtype=np.intp)
    ids[order] = np.cumsum(starts_group) - 1
    bounds = np.cumsum([len(t) for t in pair_tables])[:-1]
    return np.split(ids, bounds), int(starts_group.sum())


def first_record_by_id(ids, num_ids):
    """Index of the first record carrying each id, -1 where none does."""
    first = np.full(num_ids, len(ids), dtype=np.intp)
    np.minimum.at(first, ids, np.arange(len(ids)))
    first[first == len(ids)] = -1
    return first


def own_information_records(connected_crop_rows, points_in_rows, row_information):
    """Point ids, crop-row ids and each crop row's row-information record, all by converted keys."""
    (point_ids, row_ids, info_ids), num_ids = common_pair_ids(
        convert_keys(points_in_rows[:, 0:2]),
        convert_keys(connected_crop_rows[:, 1:3]),
        convert_keys(row_information[:, [0, 4]]),
    )
    own = first_record_by_id(info_ids, num_ids)[row_ids]
    if np.any(own < 0):
        raise LookupError(f"crop row {np.flatnonzero(own < 0)[0]} has no row_information record")
    return point_ids, row_ids, own


def connected_information_records(connected_crop_rows, row_information):
    """(n, 4) indices of the connected rows' records by exact keys, -1 past the end of each list."""
    n = len(connected_crop_rows)
    first_keys = connected_crop_rows[:, 3:3 + 2 * PAIRS:2]
    second_keys = connected_crop_rows[:, 4:4 + 2 * PAIRS:2]
    active = np.logical_and.accumulate(~np.isnan(first_keys), axis=1)
    info_valid = ~np.isnan(row_information[:, 0]) & ~np.isnan(row_information[:, 4])
    query_valid = active & ~np.isnan(second_keys)
    info_pairs = np.stack([exact_key_bits(row_information[:, 0]), exact_key_bits(row_information[:, 4])], 1)
    query_pairs = np.stack([exact_key_bits(first_keys[query_valid]), exact_key_bits(second_keys[query_valid])], 1)
    (info_ids, query_ids), num_ids = common_pair_ids(info_pairs[info_valid], query_pairs)
    first = first_record_by_id(info_ids, num_ids)
    found = np.full((n, PAIRS), -1, dtype=np.intp)
    valid_records = np.flatnonzero(info_valid)
    hits = first[query_ids]
    records = np.full(len(hits), -1, dtype=np.intp)
    records[hits >= 0] = valid_records[hits[hits >= 0]]
    found[query_valid] = records
    missing = active & (found < 0)
    if np.any(missing):
        raise LookupError(f"crop row {np.flatnonzero(missing.any(axis=1))[0]} names a connected row "
                          "without a row_information record")
    return found, active


def select_points(point_ids, row_ids):
    """(crop row, point record) pairs of every selected point, crop row first, then table order."""
    order = np.argsort(point_ids, kind="stable")
    sorted_ids = point_ids[order]
    starts = np.searchsorted(sorted_ids, row_ids, side="left")
    counts = np.searchsorted(sorted_ids, row_ids, side="right") - starts
    rows = np.repeat(np.arange(len(row_ids)), counts)
    group_start = np.repeat(np.cumsum(counts) - counts, counts)
    positions = np.repeat(starts, counts) + (np.arange(counts.sum()) - group_start)
    return rows, order[positions]


def furthest_points(crop_anchors, connected_anchors):
    """far, near and connected near points for (m, 3, 2) anchor stacks, first furthest pair winning."""
    dx = crop_anchors[:, :, None, 0] - connected_anchors[:, None, :, 0]
    dy = crop_anchors[:, :, None, 1] - connected_anchors[:, None, :, 1]
    distance = np.sqrt(dx * dx + dy * dy).reshape(-1, 9)
    # Only a distance above the start value 0 can win; NaN never does.
    best = np.argmax(np.where(distance > 0.0, distance, 0.0), axis=1)
    i, j = best // 3, best % 3
    m = np.arange(len(best))
    far = crop_anchors[m, i]
    near = crop_anchors[m, np.where(i == 0, 1, 0)]
    connected_near = connected_anchors[m, np.where(j == 0, 1, 0)]
    return far, near, connected_near


def keep_rule_parameters(far, near, midpoint, tolerance):
    """Per overlap: case 1 flag, axis directions from near point to centre, and the four bounds."""
    u = far - near
    v = midpoint - near
    vu = (0.0 + v[:, 0] * u[:, 0]) + v[:, 1] * u[:, 1]
    uu = (0.0 + u[:, 0] * u[:, 0]) + u[:, 1] * u[:, 1]
    t = vu / uu
    center = near + u * t[:, None]
    dc = center - near
    d = np.sqrt(dc[:, 0] * dc[:, 0] + dc[:, 1] * dc[:, 1])
    case1 = d < tolerance
    below = center < near
    above = center > near
    tie = center == near
    # A tie on one axis keeps case 5's direction there and follows R - Q on the other.
    case2 = below[:, 0] & (below[:, 1] | tie[:, 1])
    case3 = below[:, 0] & above[:, 1]
    case4 = (above[:, 0] | tie[:, 0]) & above[:, 1]
    # Direction from near point to centre on each axis; case 5 (also R = Q and NaN) is +x, -y.
    sign = np.stack([np.where(case2 | case3, -1.0, 1.0), np.where(case3 | case4, 1.0, -1.0)], axis=1)
    # Towards decreasing values a bound reaches +tol back, towards increasing values -tol.
    center_bound = np.where(sign < 0, center + tolerance, center - tolerance)
    near_bound = np.where(sign < 0, near + tolerance, near - tolerance)
    return case1, sign, center_bound, near_bound


def keeps(xy, case1, sign, center_bound, near_bound):
    """The keep rule for points `xy` (k, 2), each against the parameters of its own overlap."""
    not_nan = ~np.isnan(xy).any(axis=1)
    # Negation is exact, so sign * a >= sign * b is a >= b or a <= b without rounding.
    beyond_center = np.all(sign * xy >= sign * center_bound, axis=1)
    beyond_near = np.all(-sign * xy >= -sign * near_bound, axis=1)
    return np.where(case1, not_nan, beyond_center | beyond_near)


def merge_points_removing_overlap(connected_crop_rows, points_in_rows, row_information, tolerance):
    """Kept point records, crop row by crop row in record order."""
    connected_crop_rows = np.asarray(connected_crop_rows, dtype=np.float64)
    points_in_rows = np.asarray(points_in_rows, dtype=np.float64)
    row_information = np.asarray(row_information, dtype=np.float64)
    if row_information.shape[1] != 11 or connected_crop_rows.shape[1] < 11 or points_in_rows.shape[1] < 4:
        raise ValueError("tables of the usual layout only")
    tolerance = np.float64(tolerance)

    point_ids, row_ids, own = own_information_records(connected_crop_rows, points_in_rows, row_information)
    connected, active = connected_information_records(connected_crop_rows, row_information)
    rows, points = select_points(point_ids, row_ids)

    anchors = row_information[:, 5:11].reshape(-1, 3, 2)
    overlap_row, overlap_pair = np.nonzero(active)
    with np.errstate(all="ignore"):  # IEEE infinities and NaN are values here, not errors
        far, near, connected_near = furthest_points(anchors[own[overlap_row]], anchors[connected[active]])
        midpoint = (near + connected_near) * 0.5
        parameters = keep_rule_parameters(far, near, midpoint, tolerance)
        overlap_of = np.full(active.shape, -1, dtype=np.intp)
        overlap_of[overlap_row, overlap_pair] = np.arange(len(overlap_row))

        xy = points_in_rows[points, 2:4]
        kept = np.ones(len(points), dtype=bool)
        for k in range(PAIRS):
            overlap = overlap_of[rows, k]
            checked = np.flatnonzero(overlap >= 0)
            kept[checked] &= keeps(xy[checked], *(p[overlap[checked]] for p in parameters))
    return points_in_rows[points[kept]]
