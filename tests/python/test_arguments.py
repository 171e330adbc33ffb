"""Parsing and conversion of the five arguments."""
import os
import sys

import numpy as np
import pytest

from support import assert_same_bits, merge, numpy_multiarray, run_python, tables

NAME = "merge_points_removing_overlap()"
PARAMETERS = ["connected_crop_rows", "points_in_rows", "row_information", "tolerance", "num_threads"]


def valid_arguments():
    return [*tables(), 0.5, 1]


def as_keywords(values, names=PARAMETERS):
    return dict(zip(names, values))


# (positional count, keywords given by name) -> message
PARSE_ERRORS = [
    pytest.param(6, {}, f"{NAME} takes 5 positional arguments but 6 were given", id="six-positional"),
    pytest.param(7, {"bogus": 1}, f"{NAME} takes 5 positional arguments but 7 were given",
                 id="too-many-wins-over-unknown-keyword"),
    pytest.param(2, {"bogus": 1}, f"{NAME} got an unexpected keyword argument 'bogus'",
                 id="unknown-keyword-wins-over-missing"),
    pytest.param(3, {"Tolerance": 1, "num_threads": 1}, f"{NAME} got an unexpected keyword argument 'Tolerance'",
                 id="case-differs"),
    pytest.param(3, {"tol\x00erance": 1, "num_threads": 1},
                 f"{NAME} got an unexpected keyword argument 'tol\x00erance'", id="embedded-nul"),
    pytest.param(3, {"first_bad": 1, "second_bad": 2}, f"{NAME} got an unexpected keyword argument 'first_bad'",
                 id="first-of-two-unknown"),
    pytest.param(4, {"tolerance": 1, "num_threads": 1}, f"{NAME} got multiple values for argument 'tolerance'",
                 id="positional-and-keyword"),
    pytest.param(5, {"connected_crop_rows": 1}, f"{NAME} got multiple values for argument 'connected_crop_rows'",
                 id="five-positional-plus-keyword"),
    pytest.param(0, {}, f"{NAME} missing 5 required positional arguments: 'connected_crop_rows', 'points_in_rows', "
                        "'row_information', 'tolerance', and 'num_threads'", id="none-given"),
    pytest.param(4, {}, f"{NAME} missing 1 required positional argument: 'num_threads'", id="one-missing"),
    pytest.param(3, {}, f"{NAME} missing 2 required positional arguments: 'tolerance' and 'num_threads'",
                 id="two-missing"),
    pytest.param(2, {}, f"{NAME} missing 3 required positional arguments: 'row_information', 'tolerance', and "
                        "'num_threads'", id="three-missing"),
    pytest.param(0, {"points_in_rows": 1, "tolerance": 1}, f"{NAME} missing 3 required positional arguments: "
                 "'connected_crop_rows', 'row_information', and 'num_threads'", id="keywords-leave-gaps"),
]


@pytest.mark.parametrize("positional, keywords, message", PARSE_ERRORS)
def test_parse_errors(capfd, positional, keywords, message):
    values = valid_arguments() + [0, 0]
    with pytest.raises(TypeError) as caught:
        merge(*values[:positional], **keywords)
    assert str(caught.value) == message
    assert not getattr(caught.value, "__notes__", None)
    assert capfd.readouterr().err == ""


def test_two_keywords_repeating_each_other_through_a_dict_are_refused_by_python_itself():
    # Keyword names arrive as str objects that need not be interned.
    name = "".join(["toler", "ance"])
    with pytest.raises(TypeError, match="multiple values for argument 'tolerance'"):
        merge(*tables(), 0.5, **{name: 1, "num_threads": 1})


def test_keyword_with_a_lone_surrogate_is_unexpected():
    keyword = "tolerance\ud800"
    with pytest.raises(TypeError) as caught:
        merge(*tables(), **{keyword: 1, "num_threads": 1})
    shown = keyword.encode("utf-8", "surrogatepass").decode("utf-8", "replace")
    assert str(caught.value) == f"{NAME} got an unexpected keyword argument '{shown}'"


@pytest.mark.parametrize(
    "positional",
    [0, 1, 2, 3, 4, 5],
    ids=lambda count: f"{count}-positional",
)
def test_every_mix_of_leading_positional_and_keywords_is_accepted(positional):
    values = valid_arguments()
    result = merge(*values[:positional], **as_keywords(values[positional:], PARAMETERS[positional:]))
    assert result.shape[1] == 6


def test_keywords_in_any_order():
    values = valid_arguments()
    keywords = as_keywords(values)
    result = merge(**dict(reversed(list(keywords.items()))))
    assert result.shape[1] == 6


def test_keyword_names_that_are_not_interned():
    values = valid_arguments()
    keywords = {"".join(list(name)): value for name, value in zip(PARAMETERS, values)}
    assert merge(**keywords).shape[1] == 6


# Conversion errors: (parameter index, value) -> (type, message)
ARRAY_TEXT = "'{}' object is not an instance of 'ndarray'"


class Box:
    pass


class NulInName:
    pass


NulInName.__qualname__ = "Na\x00me"  # a type's __name__ cannot hold a NUL, its __qualname__ can


CONVERSION_ERRORS = [
    pytest.param(0, [[1.0]], TypeError, ARRAY_TEXT.format("list"), id="list-as-connected"),
    pytest.param(0, Box(), TypeError, ARRAY_TEXT.format("test_arguments.Box".split(".")[-1]), id="object-as-connected"),
    pytest.param(0, NulInName(), TypeError, ARRAY_TEXT.format("Na\x00me"), id="nul-in-type-name"),
    pytest.param(1, np.zeros((3, 4), dtype=np.float32), TypeError, ARRAY_TEXT.format("ndarray"), id="float32-points"),
    pytest.param(1, np.zeros(4), TypeError, ARRAY_TEXT.format("ndarray"), id="one-dimensional-points"),
    pytest.param(1, np.zeros((2, 3, 4)), TypeError, ARRAY_TEXT.format("ndarray"), id="three-dimensional-points"),
    pytest.param(1, np.zeros((2, 4), dtype=">f8"), TypeError, ARRAY_TEXT.format("ndarray"), id="big-endian-points"),
    pytest.param(1, np.zeros((2, 4), dtype=np.int64), TypeError, ARRAY_TEXT.format("ndarray"), id="int64-points"),
    pytest.param(2, None, TypeError, "'None' is not an instance of 'ndarray'", id="none-as-row-information"),
    pytest.param(2, np.float64(1.0), TypeError, ARRAY_TEXT.format("float64"), id="scalar-as-row-information"),
    pytest.param(3, "0.5", TypeError, "must be real number, not str", id="str-tolerance"),
    pytest.param(3, None, TypeError, "must be real number, not NoneType", id="none-tolerance"),
    pytest.param(3, 10**400, OverflowError, "int too large to convert to float", id="huge-int-tolerance"),
    pytest.param(4, -1, OverflowError, "can't convert negative int to unsigned", id="negative-threads"),
    pytest.param(4, 2**64, OverflowError, "int too big to convert", id="threads-of-2-to-64"),
    pytest.param(4, 4.0, TypeError, "'float' object cannot be interpreted as an integer", id="float-threads"),
    pytest.param(4, "4", TypeError, "'str' object cannot be interpreted as an integer", id="str-threads"),
]


@pytest.mark.parametrize("index, value, error, message", CONVERSION_ERRORS)
def test_conversion_errors_carry_the_note_of_their_parameter(capfd, index, value, error, message):
    arguments = valid_arguments()
    arguments[index] = value
    with pytest.raises(error) as caught:
        merge(*arguments)
    assert type(caught.value) is error
    assert str(caught.value) == message
    if sys.version_info >= (3, 11):
        assert caught.value.__notes__ == [f"while processing '{PARAMETERS[index]}'"]
    assert capfd.readouterr().err == ""


def test_type_name_is_the_qualified_name_of_the_values_type():
    class Outer:
        class Inner:
            pass

    arguments = valid_arguments()
    arguments[0] = Outer.Inner()
    with pytest.raises(TypeError) as caught:
        merge(*arguments)
    assert str(caught.value) == ARRAY_TEXT.format(Outer.Inner.__qualname__)


@pytest.mark.parametrize("name", [RuntimeError("no name"), 5], ids=["raises", "not-a-str"])
def test_type_name_that_cannot_be_read(name):
    class Meta(type):
        def __getattribute__(cls, attribute):
            if attribute == "__qualname__":
                if isinstance(name, BaseException):
                    raise name
                return name
            return super().__getattribute__(attribute)

    arguments = valid_arguments()
    arguments[0] = Meta("Nameless", (), {})()
    with pytest.raises(TypeError) as caught:
        merge(*arguments)
    assert str(caught.value) == "'<failed to extract type name>' object is not an instance of 'ndarray'"
    assert caught.value.__context__ is None


def test_exception_whose_add_note_fails_goes_on_without_note():
    class Refuses(Exception):
        def add_note(self, note):
            raise RuntimeError("no notes")

    class Tolerance:
        def __float__(self):
            raise Refuses("custom")

    arguments = valid_arguments()
    arguments[3] = Tolerance()
    with pytest.raises(Refuses) as caught:
        merge(*arguments)
    assert not getattr(caught.value, "__notes__", None)
    assert caught.value.__context__ is None


def test_exception_from_float_conversion_keeps_its_traceback_and_type():
    class Tolerance:
        def __float__(self):
            raise KeyError("from __float__")

    arguments = valid_arguments()
    arguments[3] = Tolerance()
    with pytest.raises(KeyError) as caught:
        merge(*arguments)
    assert caught.traceback[-1].name == "__float__"
    assert caught.value.__notes__ == ["while processing 'tolerance'"]


class FloatLike:
    def __float__(self):
        return 0.25


class IndexLike:
    def __index__(self):
        return 3


# Each accepted kind of tolerance, with the points of tables() that the value
# it arrives as keeps (tables() documents 0.5): a value that got lost or
# changed on the way would keep other points.
ACCEPTED_TOLERANCES = [
    pytest.param(1, [0, 1, 2, 4], id="int-1"),
    pytest.param(True, [0, 1, 2, 4], id="True"),
    pytest.param(np.uint8(1), [0, 1, 2, 4], id="uint8-1"),
    pytest.param(np.float32(0.5), [0, 2, 4], id="float32-0.5"),
    pytest.param(np.float64(2.5), [0, 1, 2, 3, 5], id="float64-2.5"),
    pytest.param(FloatLike(), [0, 4], id="float-like-0.25"),
    pytest.param(IndexLike(), [0, 1, 2, 3, 4, 5], id="index-like-3"),
    pytest.param(0.0, [0, 3, 4], id="0.0"),
    pytest.param(-0.0, [0, 3, 4], id="-0.0"),
    pytest.param(-1.0, [0, 1, 3, 4], id="-1.0"),
    pytest.param(float("inf"), [0, 1, 2, 3, 4, 5], id="inf"),
    pytest.param(float("-inf"), [0, 1, 2, 3, 4, 5], id="-inf"),
    pytest.param(float("nan"), [], id="nan"),
]


@pytest.mark.parametrize("tolerance, kept", ACCEPTED_TOLERANCES)
def test_accepted_tolerances_reach_the_merge(tolerance, kept):
    connected, points, row_information = tables()
    assert_same_bits(merge(connected, points, row_information, tolerance, 1), points[kept])


def test_largest_thread_count_is_accepted_by_the_conversion():
    # Whether the pool can start that many threads is the driver's business:
    # the argument itself is no error. A worker stack larger than any address
    # space makes the very first thread fail to start, so the call shows the
    # cap of 65535 without starting tens of thousands of threads.
    result = run_python(
        """
        from support import merge, tables
        try:
            merge(*tables(), 0.5, 2**64 - 1)
        except BaseException as failure:
            print(type(failure).__name__, failure)
        """,
        env={"CROPROWS_THREAD_STACK_SIZE": str(2**62)},
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("NativeFailure building the worker pool failed: worker thread 1 of 65535 "), (
        result.stdout + result.stderr)


@pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")
def test_subclass_instances_are_accepted():
    connected, points, row_information = tables()
    assert merge(np.asmatrix(connected), np.asmatrix(points), np.asmatrix(row_information), 0.5, 1).shape[1] == 6


def test_failed_second_array_releases_the_first(registry):
    connected, points, row_information = tables()
    before = sys.getrefcount(connected)
    with pytest.raises(TypeError):
        merge(connected, points.astype(np.float32), row_information, 0.5, 1)
    assert sys.getrefcount(connected) == before
    assert registry.acquire_exclusive(connected) == 0
    registry.release_exclusive(connected)


def test_failed_tolerance_releases_all_three(registry):
    connected, points, row_information = tables()
    before = [sys.getrefcount(table) for table in (connected, points, row_information)]
    with pytest.raises(TypeError):
        merge(connected, points, row_information, "x", 1)
    assert [sys.getrefcount(table) for table in (connected, points, row_information)] == before
    for table in (connected, points, row_information):
        assert registry.acquire_exclusive(table) == 0
        registry.release_exclusive(table)


def test_registry_capsule_is_on_numpys_multiarray_module(registry):
    capsule = getattr(numpy_multiarray(), "_croprows_array_access_registry")
    assert type(capsule).__name__ == "PyCapsule"
    assert registry.record.version == 1
