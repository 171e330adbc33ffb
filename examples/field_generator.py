"""Synthetic fields of overlapping image tiles, in the three tables that the merge reads.

A field holds parallel straight crop lines. It is photographed as a grid of
square tiles that overlap their neighbours; in every tile each crop line that
crosses it is detected as one crop row (a line segment), so a stretch of field
inside an overlap is seen by two or more tiles. A crop row is connected to the
rows of the same crop line in neighbouring tiles whose segments overlap it,
up to four of them, largest overlap first.

Each crop row carries three anchor points and points along its segment with
some noise across it. By default the anchors are laid out as the merge wants
them: the two ends of the segment first, in either order, then its middle.
`anchor_order="mixed"` puts start, middle and end in any order instead, which
only tests of the merge's arithmetic want. Everything is drawn from
`numpy.random.default_rng(seed)`, so a seed always gives the same field.

Tables (float64):
- `connected_crop_rows`, 11 columns: record id, key_a, key_b, then four pairs of
  keys of connected rows, NaN where there are fewer than four;
- `points_in_rows`, 2 + 2 + len(EXTRA_POINT_COLUMNS) columns: key_a, key_b, x, y,
  then carried columns;
- `row_information`, 11 columns: key_a, tile origin x, tile origin y, heading,
  key_b, then the three anchors as (x, y) pairs.

A crop row's keys are (tile number, number of the row within its tile).
"""
import math
from dataclasses import dataclass

import numpy as np

MAX_CONNECTED_ROWS = 4
EXTRA_POINT_COLUMNS = ("point_id", "confidence", "plant_width", "height")
POINT_COLUMNS = ("key_a", "key_b", "x", "y") + EXTRA_POINT_COLUMNS
# Permutations of (start, middle, end) that an anchor table may take.
ANCHOR_ORDERS = {
    "ends_first": np.array([[0, 2, 1], [2, 0, 1]]),
    "mixed": np.array([[0, 1, 2], [2, 1, 0], [1, 0, 2], [0, 2, 1], [2, 0, 1], [1, 2, 0]]),
}

# Named sizes: approximate number of crop rows.
SIZES = {"tiny": 10, "small": 100, "medium": 1_000, "large": 10_000}


@dataclass
class Field:
    connected_crop_rows: np.ndarray
    points_in_rows: np.ndarray
    row_information: np.ndarray

    def tables(self):
        return self.connected_crop_rows, self.points_in_rows, self.row_information

    @property
    def num_crop_rows(self):
        return len(self.connected_crop_rows)

    @property
    def num_points(self):
        return len(self.points_in_rows)


@dataclass(frozen=True)
class Layout:
    """Geometry of one field: crop lines and the tile grid."""

    tiles_x: int
    tiles_y: int
    tile_size: float
    overlap: float
    row_spacing: float
    heading: float  # angle of the crop lines from the y axis, in radians

    @property
    def tile_step(self):
        return self.tile_size * (1.0 - self.overlap)

    @property
    def direction(self):
        return np.array([math.sin(self.heading), math.cos(self.heading)])

    def tile_origin(self, tile):
        return np.array([tile % self.tiles_x, tile // self.tiles_x], dtype=np.float64) * self.tile_step

    def line_offsets(self):
        """Where each crop line crosses y = 0, covering every tile that a line can cross."""
        width = (self.tiles_x - 1) * self.tile_step + self.tile_size
        height = (self.tiles_y - 1) * self.tile_step + self.tile_size
        reach = height * abs(math.tan(self.heading))
        return np.arange(-reach, width + reach, self.row_spacing)


def choose_layout(num_crop_rows, rng):
    """A layout with roughly `num_crop_rows` detected crop rows."""
    row_spacing = 0.75
    # Small fields get small tiles, so that even a handful of rows spans several overlapping tiles.
    rows_per_tile = min(25.0, max(2.0, num_crop_rows / 4))
    tile_size = rows_per_tile * row_spacing
    tiles = max(4, round(num_crop_rows / rows_per_tile))
    tiles_x = max(1, round(math.sqrt(tiles)))
    tiles_y = max(1, math.ceil(tiles / tiles_x))
    return Layout(
        tiles_x=tiles_x,
        tiles_y=tiles_y,
        tile_size=tile_size,
        overlap=float(rng.uniform(0.15, 0.35)),
        row_spacing=row_spacing,
        heading=float(rng.uniform(-0.2, 0.2)),
    )


def clip_lines_to_tile(layout, offsets, origin, min_length):
    """Parameter intervals [lo, hi] along each line that lie inside one tile; NaN where none."""
    dx, dy = layout.direction
    x0, y0 = origin
    x1, y1 = origin + layout.tile_size
    # Line: (offset + t * dx, t * dy), dy > 0 for headings below 90 degrees.
    lo = np.full(offsets.shape, y0 / dy)
    hi = np.full(offsets.shape, y1 / dy)
    if dx != 0.0:
        tx0 = (x0 - offsets) / dx
        tx1 = (x1 - offsets) / dx
        lo = np.maximum(lo, np.minimum(tx0, tx1))
        hi = np.minimum(hi, np.maximum(tx0, tx1))
    else:
        inside = (offsets >= x0) & (offsets <= x1)
        lo = np.where(inside, lo, np.nan)
    valid = hi - lo >= min_length
    return np.where(valid, lo, np.nan), np.where(valid, hi, np.nan)


@dataclass
class Segments:
    """Every detected crop row: its tile, its crop line and its interval along the line."""

    tile: np.ndarray
    line: np.ndarray
    lo: np.ndarray
    hi: np.ndarray
    key_b: np.ndarray


def detect_segments(layout, offsets):
    tiles, lines, los, his, key_bs = [], [], [], [], []
    for tile in range(layout.tiles_x * layout.tiles_y):
        origin = layout.tile_origin(tile)
        lo, hi = clip_lines_to_tile(layout, offsets, origin, min_length=0.1 * layout.tile_size)
        found = np.flatnonzero(~np.isnan(lo))
        tiles.append(np.full(found.size, tile))
        lines.append(found)
        los.append(lo[found])
        his.append(hi[found])
        key_bs.append(np.arange(found.size))
    return Segments(*(np.concatenate(parts) for parts in (tiles, lines, los, his, key_bs)))


def are_neighbours(layout, tile_a, tile_b):
    ax, ay = tile_a % layout.tiles_x, tile_a // layout.tiles_x
    bx, by = tile_b % layout.tiles_x, tile_b // layout.tiles_x
    return tile_a != tile_b and abs(ax - bx) <= 1 and abs(ay - by) <= 1


def find_connections(layout, segments):
    """For each segment, up to four overlapping segments of the same line in neighbouring tiles."""
    connections = [[] for _ in range(len(segments.tile))]
    order = np.argsort(segments.line, kind="stable")
    boundaries = np.flatnonzero(np.diff(segments.line[order])) + 1
    for group in np.split(order, boundaries):
        for i in group:
            candidates = []
            for j in group:
                if not are_neighbours(layout, segments.tile[i], segments.tile[j]):
                    continue
                overlap = min(segments.hi[i], segments.hi[j]) - max(segments.lo[i], segments.lo[j])
                if overlap > 0.0:
                    candidates.append((-overlap, int(segments.tile[j]), int(j)))
            connections[i] = [j for _, _, j in sorted(candidates)[:MAX_CONNECTED_ROWS]]
    return connections


def anchor_table(layout, offsets, segments, rng, noise, anchor_order):
    """Start, middle and end of every segment, with detection noise, in one of the `anchor_order` orders."""
    t = np.stack([segments.lo, (segments.lo + segments.hi) * 0.5, segments.hi], axis=1)
    base = np.stack([offsets[segments.line], np.zeros(len(segments.line))], axis=1)
    anchors = base[:, None, :] + t[:, :, None] * layout.direction
    anchors += rng.normal(0.0, noise, anchors.shape)
    orders = ANCHOR_ORDERS[anchor_order]
    order = orders[rng.integers(0, len(orders), len(segments.line))]
    anchors = np.take_along_axis(anchors, order[:, :, None], axis=1)
    return anchors.reshape(len(segments.line), 6)


def point_table(layout, offsets, segments, rng, points_per_row, noise):
    """Points along every segment, as many as its length asks for on average; key columns left 0."""
    lengths = segments.hi - segments.lo
    mean_length = float(np.mean(lengths)) if len(lengths) else 1.0
    counts = rng.poisson(points_per_row * lengths / mean_length)
    owner = np.repeat(np.arange(len(counts)), counts)
    t = segments.lo[owner] + rng.uniform(0.0, 1.0, owner.size) * lengths[owner]
    # Detection order along the row, as a row follower would report it.
    order = np.lexsort((t, owner))
    owner, t = owner[order], t[order]
    normal = np.array([layout.direction[1], -layout.direction[0]])
    across = rng.normal(0.0, noise, owner.size)
    x = offsets[segments.line[owner]] + t * layout.direction[0] + across * normal[0]
    y = t * layout.direction[1] + across * normal[1]
    points = np.zeros((owner.size, len(POINT_COLUMNS)))
    points[:, 2] = x
    points[:, 3] = y
    points[:, 4] = np.arange(owner.size)
    points[:, 5] = rng.uniform(0.3, 1.0, owner.size)
    points[:, 6] = rng.gamma(4.0, 0.02, owner.size)
    height = rng.normal(0.4, 0.1, owner.size)
    # A few unmeasured heights (NaN) and heights recorded as -0.0, which must travel unchanged.
    height[rng.uniform(size=owner.size) < 0.02] = np.nan
    height[rng.uniform(size=owner.size) < 0.01] = -0.0
    points[:, 7] = height
    return owner, points


def generate_field(num_crop_rows=100, points_per_row=30, seed=0, *, layout=None, anchor_order="ends_first",
                   fractional_keys=False, shuffle_points=True, noise=0.03):
    """A field of about `num_crop_rows` crop rows, reproducible from `seed`.

    A given `layout` is used as it stands, and `num_crop_rows` is then ignored.
    `anchor_order` is a key of `ANCHOR_ORDERS`.
    `fractional_keys` adds a fraction below 1 to keys where the merge converts them to integers
    (the crop row's own keys, its points' keys, its row-information keys); connected rows' keys
    stay exact copies of their row-information keys. `shuffle_points` interleaves the point
    records of different crop rows in `points_in_rows`, keeping each row's own order.
    """
    rng = np.random.default_rng(seed)
    if layout is None:
        layout = choose_layout(num_crop_rows, rng)
    offsets = layout.line_offsets()
    segments = detect_segments(layout, offsets)
    count = len(segments.tile)
    key_a = segments.tile.astype(np.float64)
    key_b = segments.key_b.astype(np.float64)

    def keys_with_fraction(size):
        return rng.uniform(0.0, 0.999, size) if fractional_keys else np.zeros(size)

    info_a = key_a + keys_with_fraction(count)
    info_b = key_b + keys_with_fraction(count)
    row_information = np.empty((count, 11))
    row_information[:, 0] = info_a
    row_information[:, 1:3] = np.array([layout.tile_origin(t) for t in segments.tile]).reshape(count, 2)
    row_information[:, 3] = layout.heading
    row_information[:, 4] = info_b
    row_information[:, 5:] = anchor_table(layout, offsets, segments, rng, noise, anchor_order)

    connected_crop_rows = np.full((count, 11), np.nan)
    connected_crop_rows[:, 0] = np.arange(count)
    connected_crop_rows[:, 1] = key_a + keys_with_fraction(count)
    connected_crop_rows[:, 2] = key_b + keys_with_fraction(count)
    for i, connected in enumerate(find_connections(layout, segments)):
        for k, j in enumerate(connected):
            connected_crop_rows[i, 3 + 2 * k] = info_a[j]
            connected_crop_rows[i, 4 + 2 * k] = info_b[j]

    owner, points_in_rows = point_table(layout, offsets, segments, rng, points_per_row, noise)
    points_in_rows[:, 0] = key_a[owner] + keys_with_fraction(owner.size)
    points_in_rows[:, 1] = key_b[owner] + keys_with_fraction(owner.size)
    if shuffle_points:
        points_in_rows = points_in_rows[interleaving(owner, rng)]
    return Field(connected_crop_rows, points_in_rows, row_information)


def interleaving(owner, rng):
    """A permutation that mixes the records of different owners but keeps each owner's order."""
    shuffled_owners = rng.permutation(owner)
    order_within = np.argsort(owner, kind="stable")
    # The k-th appearance of an owner in the shuffled sequence takes that owner's k-th record.
    target = np.argsort(shuffled_owners, kind="stable")
    permutation = np.empty_like(owner)
    permutation[target] = order_within
    return permutation


def generate_named_field(size, seed=0, **options):
    """A field of one of the named `SIZES`."""
    return generate_field(SIZES[size], seed=seed, **options)


def tile_line_layout(num_tiles=6, overlap=0.3, row_length=10.0, row_spacing=0.75):
    """Tiles in one column along crop lines parallel to the y axis: each line is seen once in every tile."""
    return Layout(tiles_x=1, tiles_y=num_tiles, tile_size=row_length, overlap=overlap,
                  row_spacing=row_spacing, heading=0.0)
