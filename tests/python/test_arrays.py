"""Input arrays of every layout, the result array, and what a call gives back."""
import ctypes
import pickle
import sys
import tracemalloc

import numpy as np
import pytest

from support import (
    KEPT_POINT_INDICES,
    assert_same_bits,
    failure_reports,
    merge,
    native_failure_of,
    tables,
)

EXCLUSIVE_MESSAGE = "the array is already held for exclusive use elsewhere"


# Views with the same elements as `table` but another layout.


def fortran_order(table):
    return np.asfortranarray(table)


def reversed_records(table):
    return table[::-1].copy()[::-1]


def reversed_columns(table):
    return table[:, ::-1].copy()[:, ::-1]


def reversed_both(table):
    return table[::-1, ::-1].copy()[::-1, ::-1]


def every_other_record(table):
    wide = np.empty((2 * table.shape[0], table.shape[1]))
    wide[::2] = table
    wide[1::2] = np.nan
    return wide[::2]


def every_other_column(table):
    wide = np.full((table.shape[0], 2 * table.shape[1]), np.nan)
    wide[:, ::2] = table
    return wide[:, ::2]


def transposed_copy(table):
    return table.T.copy().T


def read_only(table):
    view = table.copy()
    view.flags.writeable = False
    return view


def unaligned_packed_field(table):
    # A packed structured array: each record is one pad byte and the values.
    records, columns = table.shape
    packed = np.zeros(records, dtype=np.dtype([("pad", "u1"), ("values", "<f8", (columns,))], align=False))
    packed["values"] = table
    return packed["values"]


def odd_byte_strides(table):
    # Both byte strides 9: no multiple of 8, every element unaligned.
    records, columns = table.shape
    buffer = np.zeros(records * columns * 9 + 1, dtype=np.uint8)
    view = np.ndarray(table.shape, dtype="<f8", buffer=buffer, offset=1, strides=(columns * 9, 9))
    view[...] = table
    return view


def frombuffer_unaligned(table):
    buffer = np.zeros(table.size * 8 + 1, dtype=np.uint8)
    view = np.frombuffer(buffer, dtype="<f8", offset=1, count=table.size).reshape(table.shape)
    view[...] = table
    return view


def as_matrix(table):
    return np.asmatrix(table)


LAYOUTS = [fortran_order, reversed_records, reversed_columns, reversed_both, every_other_record,
           every_other_column, transposed_copy, read_only, unaligned_packed_field, odd_byte_strides,
           frombuffer_unaligned, as_matrix]


@pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")
@pytest.mark.parametrize("layout", LAYOUTS, ids=lambda layout: layout.__name__)
@pytest.mark.parametrize("parameter", [0, 1, 2], ids=["connected_crop_rows", "points_in_rows", "row_information"])
def test_every_layout_gives_the_result_of_its_contiguous_copy(layout, parameter):
    arguments = list(tables())
    expected = merge(*arguments, 0.5, 1)
    view = layout(arguments[parameter])
    assert_same_bits(np.asarray(view), arguments[parameter])  # the view holds the same elements
    arguments[parameter] = view
    assert_same_bits(merge(*arguments, 0.5, 1), expected)


def unpickled(table):
    # As multiprocessing hands an array over: with a descriptor object of its own.
    return pickle.loads(pickle.dumps(table))


def with_metadata(table):
    return table.view(np.dtype(np.float64, metadata={"unit": "m"}))


@pytest.mark.parametrize("make_copy", [unpickled, with_metadata], ids=lambda make_copy: make_copy.__name__)
def test_float64_descriptor_that_is_equal_but_not_the_same_object_is_accepted(make_copy):
    arguments = [make_copy(table) for table in tables()]
    for table in arguments:
        assert table.dtype == np.float64 and table.dtype is not np.dtype(np.float64)
    assert_same_bits(merge(*arguments, 0.5, 1), tables()[1][KEPT_POINT_INDICES])


def test_broadcast_inputs_give_the_result_of_their_copies():
    connected, points, row_information = tables()
    # Three identical crop rows, each keeping the same points.
    broadcast = np.broadcast_to(connected[0], (3, connected.shape[1]))
    assert broadcast.strides[0] == 0
    expected = merge(np.repeat(connected, 3, axis=0), points, row_information, 0.5, 1)
    assert_same_bits(merge(broadcast, points, row_information, 0.5, 1), expected)


def test_zero_record_inputs():
    connected, points, row_information = tables()
    result = merge(connected[:0], points[:0], row_information[:0], 0.5, 1)
    assert result.shape == (0, points.shape[1])
    assert result.strides == (0, 0)


def test_zero_column_points_give_zero_columns():
    connected, points, row_information = tables()
    result = merge(connected[:0], np.empty((0, 0)), row_information, 0.5, 1)
    assert result.shape == (0, 0)


def test_inputs_are_not_written():
    arguments = [read_only(table) for table in tables()]
    before = [table.copy() for table in arguments]
    merge(*arguments, 0.5, 1)
    for table, saved in zip(arguments, before):
        assert_same_bits(table, saved)


def test_result_of_the_hand_computed_case():
    connected, points, row_information = tables()
    assert_same_bits(merge(connected, points, row_information, 0.5, 1), points[KEPT_POINT_INDICES])


@pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")
@pytest.mark.parametrize("layout", LAYOUTS, ids=lambda layout: layout.__name__)
def test_hand_computed_case_in_every_layout(layout):
    connected, points, row_information = tables()
    result = merge(layout(connected), layout(points), layout(row_information), 0.5, 1)
    assert_same_bits(result, points[KEPT_POINT_INDICES])


def test_same_array_thrice_without_connected_rows():
    # Each record serves as crop row (keys k, k; no connected row), as point
    # of that row and as its row information (column 0 and 4 hold k).
    table = np.full((4, 11), np.nan)
    for k in range(4):
        table[k, [0, 1, 2, 4]] = k
    result = merge(table, table, table, 0.5, 2)
    assert_same_bits(result[np.argsort(result[:, 0])], table)


def test_same_array_thrice_is_accepted_and_given_back(registry):
    table = np.full((4, 11), np.nan)
    before = sys.getrefcount(table)
    merge(table, table, table, 0.5, 1)
    assert sys.getrefcount(table) == before
    assert registry.acquire_exclusive(table) == 0
    registry.release_exclusive(table)


# The result array.


def test_result_array_kind_and_flags():
    result = merge(*tables(), 0.5, 1)
    assert type(result) is np.ndarray
    assert result.dtype == np.float64 and result.dtype.isnative
    assert result.ndim == 2
    assert result.flags.writeable
    assert result.flags.c_contiguous
    assert not result.flags.owndata
    assert type(result.base).__name__ == "ResultBuffer"
    assert type(result.base).__module__ == "croprows._native"


@pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")
def test_result_is_a_base_ndarray_for_subclass_inputs():
    result = merge(*(np.asmatrix(table) for table in tables()), 0.5, 1)
    assert type(result) is np.ndarray


def test_empty_result_shape_and_strides():
    connected, points, row_information = tables()
    result = merge(connected[:0], points, row_information, 0.5, 1)
    assert result.shape == (0, points.shape[1])
    assert result.strides == (0, 0)
    assert type(result.base).__name__ == "ResultBuffer"


def test_result_buffer_class_is_private_and_one_object():
    first = merge(*tables(), 0.5, 1)
    second = merge(*tables(), 0.5, 1)
    buffer_type = type(first.base)
    assert type(second.base) is buffer_type
    assert first.base is not second.base
    with pytest.raises(TypeError):
        buffer_type()


def test_result_outlives_inputs_and_views_keep_storage():
    arguments = list(tables())
    expected = arguments[1][KEPT_POINT_INDICES, 1:]
    result = merge(*arguments, 0.5, 1)
    del arguments
    view = result[:, 1:]
    del result
    # The view holds the storage through the result array and its ResultBuffer:
    # the kept records read back unchanged after the inputs and the result are
    # gone and other calls have allocated and freed storage of the same size.
    buffer = view.base.base
    assert type(buffer).__name__ == "ResultBuffer"
    for _ in range(20):
        merge(*tables(), 0.5, 1)
    assert_same_bits(view, expected)
    view[...] = 1.0  # writing a view of the result is fine
    assert np.all(view == 1.0)
    del view
    assert sys.getrefcount(buffer) == 2  # nothing else holds it now: the storage goes with it


def test_writing_the_result_changes_no_input():
    connected, points, row_information = tables()
    saved = points.copy()
    result = merge(connected, points, row_information, 0.5, 1)
    result[...] = 7.0
    assert_same_bits(points, saved)


def test_result_strides_with_records():
    result = merge(*tables(), 0.5, 1)
    assert result.shape == (len(KEPT_POINT_INDICES), 6)
    assert result.strides == (6 * 8, 8)


# What a call gives back: references and registrations.


def refcounts(arrays):
    return [sys.getrefcount(array) for array in arrays]


def test_success_gives_back_references_and_registrations(registry):
    arguments = list(tables())
    before = refcounts(arguments)
    result = merge(*arguments, 0.5, 1)
    assert refcounts(arguments) == before
    for array in arguments:
        assert registry.acquire_exclusive(array) == 0
        registry.release_exclusive(array)
    del result


def test_exclusive_hold_makes_a_call_fail(capfd, exclusively_held):
    connected, points, row_information = tables()
    exclusively_held(points)
    before = refcounts([connected, points, row_information])
    failure = native_failure_of(lambda: merge(connected, points, row_information, 0.5, 1))
    assert str(failure) == EXCLUSIVE_MESSAGE
    assert not getattr(failure, "__notes__", None)
    assert refcounts([connected, points, row_information]) == before
    assert failure_reports(capfd.readouterr().err, EXCLUSIVE_MESSAGE) == 1


def test_exclusive_hold_released_lets_the_next_call_succeed(capfd, registry):
    connected, points, row_information = tables()
    assert registry.acquire_exclusive(row_information) == 0
    native_failure_of(lambda: merge(connected, points, row_information, 0.5, 1))
    assert failure_reports(capfd.readouterr().err, EXCLUSIVE_MESSAGE) == 1
    registry.release_exclusive(row_information)
    assert merge(connected, points, row_information, 0.5, 1).shape[1] == 6
    # connected and points were registered, then given back
    for array in (connected, points):
        assert registry.acquire_exclusive(array) == 0
        registry.release_exclusive(array)


# Regions within one base object: exclusive hold on records 2 and 3 of a big table.
REGION_CASES = [
    pytest.param(lambda base: base[0:2], True, id="records-before"),
    pytest.param(lambda base: base[4:6], True, id="records-after"),
    pytest.param(lambda base: base[1:3], False, id="overlapping-records"),
    pytest.param(lambda base: base[3:4], False, id="inside"),
    pytest.param(lambda base: base, False, id="whole-base"),
    pytest.param(lambda base: base[::-1][2:4], False, id="reversed-view-same-records"),
    pytest.param(lambda base: base[:0], True, id="empty-view"),
    pytest.param(lambda base: base.copy()[2:4], True, id="other-base"),
    pytest.param(lambda base: base[2:4][:, ::2][:, :6], False, id="view-of-view"),
]


@pytest.mark.parametrize("make_view, granted", REGION_CASES)
def test_exclusive_hold_concerns_an_overlapping_region_of_the_same_base(capfd, exclusively_held, make_view, granted):
    connected, points, row_information = tables()
    # Points with the keys (0, 0) belong to no crop row of the call, so any
    # view of the base serves as points_in_rows of a call that succeeds.
    base = np.zeros((6, 11))
    exclusively_held(base[2:4])
    arguments = [connected, make_view(base), row_information]
    if granted:
        merge(*arguments, 0.5, 1)
    else:
        assert str(native_failure_of(lambda: merge(*arguments, 0.5, 1))) == EXCLUSIVE_MESSAGE
    assert failure_reports(capfd.readouterr().err, EXCLUSIVE_MESSAGE) == (0 if granted else 1)


def test_registry_operations_as_another_extension_uses_them(registry):
    base = np.zeros((4, 4))
    assert registry.acquire_shared(base[:2]) == 0
    assert registry.acquire_shared(base[:2]) == 0
    assert registry.acquire_exclusive(base[1:3]) == -1  # overlaps a shared hold
    assert registry.acquire_exclusive(base[2:]) == 0
    assert registry.acquire_shared(base[3:]) == -1  # overlaps the exclusive hold
    assert registry.acquire_exclusive(base[2:]) == -1
    registry.release_exclusive(base[2:])
    registry.release_shared(base[:2])
    assert registry.acquire_exclusive(base[:2]) == -1  # one shared hold remains
    registry.release_shared(base[:2])
    assert registry.acquire_exclusive(base) == 0
    registry.release_exclusive(base)


def test_exclusive_hold_of_a_read_only_array_is_refused_as_not_writeable(registry):
    table = np.zeros((2, 2))
    table.flags.writeable = False
    assert registry.acquire_exclusive(table) == -2


def test_registry_follows_the_base_chain_through_arrays_to_a_foreign_buffer(registry):
    storage = bytearray(8 * 16)
    table = np.frombuffer(storage, dtype=np.float64).reshape(4, 4)  # base chain: array, memoryview
    assert registry.acquire_exclusive(table[1:2]) == 0
    try:
        flat_view = table.reshape(16)[4:8]  # the same bytes, reached through other arrays
        assert registry.acquire_shared(flat_view) == -1
        assert registry.acquire_shared(table[2:]) == 0
        registry.release_shared(table[2:])
        # A separate wrapping of the same storage has a base object of its own.
        separate = np.frombuffer(storage, dtype=np.float64).reshape(4, 4)
        assert registry.acquire_shared(separate[1:2]) == 0
        registry.release_shared(separate[1:2])
    finally:
        registry.release_exclusive(table[1:2])


# Many calls leave nothing behind.


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def native_bytes_in_use():
    libc = ctypes.CDLL(None)
    mallinfo2 = libc.mallinfo2
    mallinfo2.restype = MallInfo2
    info = mallinfo2()
    return info.uordblks + info.hblkhd


def test_many_calls_do_not_grow_memory():
    connected, points, row_information = tables()
    big_points = np.tile(points, (2000, 1))  # about 670 KB per copy
    big_connected = np.tile(connected, (5, 1))
    for _ in range(5):
        merge(big_connected, big_points, row_information, 0.5, 2)
    tracemalloc.start()
    native_before = native_bytes_in_use()
    python_before = tracemalloc.get_traced_memory()[0]
    for _ in range(200):
        merge(big_connected, big_points, row_information, 0.5, 2)
        with pytest.raises(TypeError):
            merge(big_connected, big_points, row_information, "x", 2)
    python_growth = tracemalloc.get_traced_memory()[0] - python_before
    native_growth = native_bytes_in_use() - native_before
    tracemalloc.stop()
    # A leaked copy would add over 100 MB; a leaked result object some 20 KB.
    assert native_growth < 16 * 1024 * 1024
    assert python_growth < 256 * 1024


@pytest.mark.parametrize("parameter", [0, 1, 2], ids=["connected_crop_rows", "points_in_rows", "row_information"])
def test_array_reshaped_in_place_by_a_later_conversion_is_copied_as_accepted(registry, parameter):
    # The tolerance's __float__ runs after the arrays are accepted; the copy
    # reads them as they were then, not as one-dimensional arrays.
    arguments = list(tables())
    expected = merge(*arguments, 0.5, 1)
    table = arguments[parameter]
    shape = table.shape

    class Tolerance:
        def __float__(self):
            table.shape = (table.size,)
            return 0.5

    result = merge(*arguments, Tolerance(), 1)
    assert table.shape == (table.size,)
    table.shape = shape
    assert_same_bits(result, expected)
    assert registry.acquire_exclusive(table) == 0
    registry.release_exclusive(table)


@pytest.mark.filterwarnings("ignore:Setting the strides:DeprecationWarning")
def test_strides_changed_in_place_by_a_later_conversion_leave_no_registration_behind(registry):
    # With strides (0, 8) the seven point records span only the first one, so
    # a release that worked the region out anew would miss the one registered.
    arguments = list(tables())
    table = arguments[1] = arguments[1][:]  # a view: its whole base stays at hand
    try:
        table.strides = table.strides
    except AttributeError:
        pytest.skip("this NumPy cannot change an array's strides in place")

    class Tolerance:
        def __float__(self):
            table.strides = (0, 8)
            return 0.5

    merge(*arguments, Tolerance(), 1)
    assert table.strides == (0, 8)
    for region in (table, table.base):
        assert registry.acquire_exclusive(region) == 0
        registry.release_exclusive(region)


@pytest.mark.filterwarnings("ignore:Setting the strides:DeprecationWarning")
def test_a_release_after_strides_changed_withdraws_the_calls_own_registration(registry):
    # Another holder registers all seven records of the same array; its
    # strides then shrink it to the first record, and a call registers that.
    # The call's release must withdraw its own registration, not the older
    # one of the whole table, so records 1 to 6 stay held.
    arguments = list(tables())
    table = arguments[1] = arguments[1][:]
    try:
        table.strides = table.strides
    except AttributeError:
        pytest.skip("this NumPy cannot change an array's strides in place")
    rest = table.base[1:]
    assert registry.acquire_shared(table) == 0
    table.strides = (0, 8)
    merge(*arguments, 0.5, 1)
    assert registry.acquire_exclusive(rest) == -1
    registry.release_shared(table)
    for region in (table, table.base):
        assert registry.acquire_exclusive(region) == 0
        registry.release_exclusive(region)
