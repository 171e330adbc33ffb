"""A plain-Python model of the crop-row merge, used to check the native module.

Arithmetic is done on Python floats (IEEE double, every operation rounded on
its own, never fused) in the same order as the native code, so results can be
compared bit for bit. Crop rows are processed in record order, which is the
order the module produces with one worker thread.

Failures raise `ModelFailure` with the label of the failure kind; the module
fails with `NativeFailure` in the same places.

The tables are indexed once per call (converted keys of every record) instead
of being scanned once per crop row. Key conversion is pure, so the first match
and the table order of matches are the same as with a scan; the failures of
short tables are decided from the table's shape, as a scan would meet them.
"""
import math
from dataclasses import dataclass

import numpy as np

U64_MAX = 2**64 - 1
TWO_TO_64 = 2.0**64
CONNECTED_PAIRS = 4


class ModelFailure(Exception):
    """The model's stand-in for an internal failure; `label` names its kind."""

    def __init__(self, label):
        super().__init__(label)
        self.label = label


def convert_key(value):
    """float64 key -> unsigned 64-bit integer: truncation, NaN and negatives 0, saturation at the top."""
    if math.isnan(value) or value < 0.0:
        return 0
    if value >= TWO_TO_64:
        return U64_MAX
    return int(value)


def divide(numerator, denominator):
    """IEEE division; Python raises on a zero divisor where IEEE gives an infinity or NaN."""
    if denominator != 0.0:
        return numerator / denominator
    if numerator == 0.0 or math.isnan(numerator):
        return math.nan
    sign = math.copysign(1.0, numerator) * math.copysign(1.0, denominator)
    return math.copysign(math.inf, sign)


def distance(ax, ay, bx, by):
    dx = ax - bx
    dy = ay - by
    return math.sqrt(dx * dx + dy * dy)


def anchors(tail):
    """Three (x, y) anchors from a row tail (key_b, then six anchor values)."""
    if len(tail) != 7:
        raise ModelFailure("incompatible_shape")
    return [(tail[1 + 2 * k], tail[2 + 2 * k]) for k in range(3)]


def find_furthest_points(crop_row_tail, connected_row_tail):
    """(far_point, near_point, connected_near_point) of the furthest anchor pair."""
    a = anchors(crop_row_tail)
    b = anchors(connected_row_tail)
    best, best_i, best_j = 0.0, 0, 0
    for i in range(3):
        for j in range(3):
            d = distance(a[i][0], a[i][1], b[j][0], b[j][1])
            if d > best:
                best, best_i, best_j = d, i, j
    far_point = a[best_i]
    near_point = a[1] if best_i == 0 else a[0]
    connected_near_point = b[1] if best_j == 0 else b[0]
    return far_point, near_point, connected_near_point


def midpoint(near_point, connected_near_point):
    """Sum first, then halve: an overflowing sum stays infinite."""
    return tuple((near_point[j] + connected_near_point[j]) * 0.5 for j in range(2))


def dot(a, b):
    return (0.0 + a[0] * b[0]) + a[1] * b[1]


def center_point(far_point, near_point, midpoint_):
    """Projection of the midpoint onto the line through near_point and far_point."""
    u = (far_point[0] - near_point[0], far_point[1] - near_point[1])
    v = (midpoint_[0] - near_point[0], midpoint_[1] - near_point[1])
    vu = dot(v, u)
    uu = dot(u, u)
    t = divide(vu, uu)
    return (near_point[0] + u[0] * t, near_point[1] + u[1] * t)


@dataclass(frozen=True)
class KeepRule:
    """Which side of the overlap a point must lie on to be kept."""

    center: tuple
    near: tuple
    tolerance: float

    def case(self):
        r, q, tol = self.center, self.near, self.tolerance
        d = distance(r[0], r[1], q[0], q[1])
        if d < tol:
            return 1
        if r[0] < q[0] and (r[1] < q[1] or r[1] == q[1]):
            return 2  # also a horizontal row whose centre lies at smaller x
        if r[0] < q[0] and r[1] > q[1]:
            return 3
        if (r[0] > q[0] or r[0] == q[0]) and r[1] > q[1]:
            return 4  # also a vertical row whose centre lies at larger y
        return 5  # x increasing, y decreasing: also the other two ties, R = Q and NaN

    def keeps(self, x, y, case):
        r, q, tol = self.center, self.near, self.tolerance
        if case == 1:
            return not math.isnan(x) and not math.isnan(y)
        if case == 2:
            return (x <= r[0] + tol and y <= r[1] + tol) or (x >= q[0] + tol and y >= q[1] + tol)
        if case == 3:
            return (x <= r[0] + tol and y >= r[1] - tol) or (x >= q[0] + tol and y <= q[1] - tol)
        if case == 4:
            return (x >= r[0] - tol and y >= r[1] - tol) or (x <= q[0] - tol and y <= q[1] - tol)
        return (x >= r[0] - tol and y <= r[1] + tol) or (x <= q[0] - tol and y >= q[1] + tol)


def remove_points_past_center(row_points, far_point, near_point, midpoint_, tolerance):
    """The records of `row_points` (sequences of floats) that the keep rule retains, in order."""
    rule = KeepRule(center_point(far_point, near_point, midpoint_), near_point, tolerance)
    case = rule.case()
    kept = []
    for record in row_points:
        if len(record) < 4:
            raise ModelFailure("index_out_of_bounds")
        if rule.keeps(record[2], record[3], case):
            kept.append(record)
    return kept


class PointRecord(list):
    """The values of one point record, remembering its index in `points_in_rows`."""

    def __init__(self, values, index):
        super().__init__(values)
        self.index = index


class Table:
    """A float64 table as lists of Python floats, with its column count kept for empty tables."""

    def __init__(self, array):
        array = np.asarray(array, dtype=np.float64)
        if array.ndim != 2:
            raise ValueError("tables are two-dimensional")
        self.records = array.tolist()
        self.columns = array.shape[1]

    def require(self, column):
        if column >= self.columns:
            raise ModelFailure("index_out_of_bounds")


class PointIndex:
    """Point record indices grouped by converted keys, in table order."""

    def __init__(self, points):
        self.points = points
        self.first_keys = set()
        self.groups = {}
        if points.columns < 2:
            self.first_keys = {convert_key(p[0]) for p in points.records} if points.columns else set()
            return
        for index, p in enumerate(points.records):
            self.groups.setdefault((convert_key(p[0]), convert_key(p[1])), []).append(index)

    def select(self, key_a, key_b):
        if self.points.records:
            self.points.require(0)
        if self.points.columns == 1 and key_a in self.first_keys:
            self.points.require(1)
        return self.groups.get((key_a, key_b), [])


class RowInformationIndex:
    """First row-information record per converted key pair and per exact float pair."""

    def __init__(self, row_information):
        self.table = row_information
        self.converted_first = set()
        self.exact_first = set()
        self.by_converted = {}
        self.by_exact = {}
        if not row_information.columns:
            return
        for index, r in enumerate(row_information.records):
            self.converted_first.add(convert_key(r[0]))
            if not math.isnan(r[0]):
                # -0.0 and 0.0 are one float key and hash alike, as exact equality wants.
                self.exact_first.add(r[0])
            if row_information.columns < 5:
                continue
            self.by_converted.setdefault((convert_key(r[0]), convert_key(r[4])), index)
            if not math.isnan(r[0]) and not math.isnan(r[4]):
                self.by_exact.setdefault((r[0], r[4]), index)

    def _check_columns(self, first_matches):
        if self.table.records:
            self.table.require(0)
        if first_matches:
            self.table.require(4)

    def _tail(self, index):
        if index is None:
            raise ModelFailure("row_information_not_found")
        return self.table.records[index][4:]

    def own_tail(self, key_a, key_b):
        self._check_columns(key_a in self.converted_first)
        return self._tail(self.by_converted.get((key_a, key_b)))

    def connected_tail(self, a, b):
        if math.isnan(a):
            first_matches = False
        else:
            first_matches = a in self.exact_first
        self._check_columns(first_matches)
        if math.isnan(a) or math.isnan(b):
            return self._tail(None)
        return self._tail(self.by_exact.get((a, b)))


def merge_row(connection_record, connections, point_index, info_index, tolerance):
    """Indices of the point records that one crop row keeps, in table order."""
    connections.require(1)
    connections.require(2)
    key_a = convert_key(connection_record[1])
    key_b = convert_key(connection_record[2])
    points = point_index.points.records
    row_points = [PointRecord(points[index], index) for index in point_index.select(key_a, key_b)]
    crop_row_tail = info_index.own_tail(key_a, key_b)
    for k in range(CONNECTED_PAIRS):
        connections.require(2 * k + 3)
        a = connection_record[2 * k + 3]
        if math.isnan(a):
            break
        connections.require(2 * k + 4)
        b = connection_record[2 * k + 4]
        connected_row_tail = info_index.connected_tail(a, b)
        far_point, near_point, connected_near_point = find_furthest_points(crop_row_tail, connected_row_tail)
        mid = midpoint(near_point, connected_near_point)
        row_points = remove_points_past_center(row_points, far_point, near_point, mid, tolerance)
    return [p.index for p in row_points]


def merge_rows(connected_crop_rows, points_in_rows, row_information, tolerance):
    """Per crop row, in record order, the indices of the point records it keeps."""
    connections = Table(connected_crop_rows)
    point_index = PointIndex(Table(points_in_rows))
    info_index = RowInformationIndex(Table(row_information))
    tolerance = float(tolerance)
    return [
        merge_row(record, connections, point_index, info_index, tolerance)
        for record in connections.records
    ]


def merge_points_removing_overlap(connected_crop_rows, points_in_rows, row_information, tolerance):
    """The result the module gives with one worker thread: kept point records in record order."""
    points_in_rows = np.asarray(points_in_rows, dtype=np.float64)
    kept = [index for row in merge_rows(connected_crop_rows, points_in_rows, row_information, tolerance)
            for index in row]
    return points_in_rows[np.asarray(kept, dtype=np.intp)]
