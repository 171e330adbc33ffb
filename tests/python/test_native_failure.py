"""NativeFailure: the exception of internal failures, its report, the reverse path."""
import sys

import numpy as np
import pytest

from croprows import _native
from support import merge, native_failure_of, run_python, tables

# A broadcast view whose copy would need 2**53 bytes: more than any address space.
HUGE_SHAPE = (2**30, 2**20)
HUGE_MESSAGE = f"memory allocation of {2**53} bytes failed"


def huge_broadcast():
    return np.broadcast_to(np.zeros((1, 1)), HUGE_SHAPE)


def failing_call():
    connected, points, row_information = tables()
    return lambda: merge(huge_broadcast(), points, row_information, 0.5, 1)


def test_except_exception_lets_it_pass_and_base_exception_catches_it():
    with pytest.raises(BaseException) as outer:
        try:
            failing_call()()
        except Exception:  # noqa: BLE001 - the point of the test
            pytest.fail("NativeFailure was caught as an Exception")
    assert not isinstance(outer.value, Exception)
    assert type(outer.value).__mro__[1:] == (BaseException, object)


def test_message_args_and_no_cause():
    failure = native_failure_of(failing_call())
    assert str(failure) == HUGE_MESSAGE
    assert failure.args == (HUGE_MESSAGE,)
    assert failure.__cause__ is None
    assert not getattr(failure, "__notes__", None)


def test_one_type_object_named_native_failure(registry):
    first = native_failure_of(failing_call())
    table = np.zeros((2, 11))
    assert registry.acquire_exclusive(table) == 0
    try:
        second = native_failure_of(lambda: merge(table, *tables()[1:], 0.5, 1))
    finally:
        registry.release_exclusive(table)
    assert type(first) is type(second)
    failure_type = type(first)
    assert failure_type.__name__ == "NativeFailure"
    assert failure_type.__module__ == "croprows._native"
    assert "BaseException" in failure_type.__doc__
    assert not hasattr(_native, "NativeFailure")


@pytest.mark.parametrize("parameter", [0, 1, 2], ids=["connected_crop_rows", "points_in_rows", "row_information"])
def test_copy_too_large_fails_the_call_and_gives_everything_back(registry, parameter):
    arguments = list(tables())
    before = [sys.getrefcount(table) for table in arguments]
    arguments_with_huge = list(arguments)
    arguments_with_huge[parameter] = huge_broadcast()
    assert str(native_failure_of(lambda: merge(*arguments_with_huge, 0.5, 1))) == HUGE_MESSAGE
    del arguments_with_huge
    assert [sys.getrefcount(table) for table in arguments] == before
    for table in arguments:
        assert registry.acquire_exclusive(table) == 0
        registry.release_exclusive(table)
    assert merge(*arguments, 0.5, 1).shape[1] == 6  # the interpreter goes on working


@pytest.mark.parametrize(
    "make_table",
    ["np.empty((2**40, 0))", "np.broadcast_to(np.empty((1, 0)), (2**40, 0))"],
    ids=["empty-columns", "broadcast-view"],
)
def test_table_without_columns_and_a_huge_record_count_fails_the_call(make_table):
    # The copy holds no values, so nothing may be sized by the 2**40 records:
    # the record indices are only positions. Every crop row fails at its first
    # key, and only the first of each run writes a report.
    result = run_python(
        f"""
        import numpy as np
        from support import merge
        try:
            merge({make_table}, np.empty((0, 4)), np.empty((0, 11)), 0.5, 1)
        except BaseException as failure:
            print(type(failure).__name__, failure)
        print("alive")
        """
    )
    assert result.returncode == 0, result.stderr
    message = "index out of bounds: index 1 of a dimension of size 0"
    assert result.stdout.splitlines() == [f"NativeFailure {message}", "alive"]
    assert 1 <= result.stderr.count(f"\n{message}\n") <= 4, result.stderr[:2000]


def test_report_is_written_to_file_descriptor_2(capfd):
    native_failure_of(failing_call())
    err = capfd.readouterr().err
    assert "'<unnamed>'" in err
    assert f"\n{HUGE_MESSAGE}\n" in err


def test_report_goes_to_fd_2_not_to_a_replaced_sys_stderr():
    result = run_python(
        f"""
        import io, sys
        import numpy as np
        from croprows import merge_points_removing_overlap as merge
        table = np.zeros((1, 11))
        replacement = io.StringIO()
        sys.stderr = replacement
        try:
            merge(np.broadcast_to(np.zeros((1, 1)), {HUGE_SHAPE}), table, table, 0.5, 1)
        except BaseException as failure:
            print("caught", type(failure).__name__, failure)
        sys.stderr = sys.__stderr__
        print("replacement received", len(replacement.getvalue()))
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [f"caught NativeFailure {HUGE_MESSAGE}", "replacement received 0"]
    assert f"\n{HUGE_MESSAGE}\n" in result.stderr
    assert "\n\n" in ("\n" + result.stderr).split(HUGE_MESSAGE)[0]  # the report starts on a line of its own


def test_native_failure_coming_back_through_python_code_is_resumed():
    result = run_python(
        f"""
        import sys
        import numpy as np
        from croprows import merge_points_removing_overlap as merge
        table = np.zeros((1, 11))

        class Tolerance:
            def __float__(self):
                return merge(np.broadcast_to(np.zeros((1, 1)), {HUGE_SHAPE}), table, table, 0.5, 1)

        try:
            merge(table, table, table, Tolerance(), 1)
        except BaseException as failure:
            sys.stderr.flush()
            print("outer", type(failure).__name__, repr(str(failure)), getattr(failure, "__notes__", None))
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [f"outer NativeFailure {HUGE_MESSAGE!r} None"]
    err = result.stderr
    report = err.index(f"\n{HUGE_MESSAGE}\n")
    banner = err.index("NativeFailure fetched from Python")
    stack = err.index("Python stack trace below:\n")
    traceback = err.index("Traceback (most recent call last):")
    assert report < banner < stack < traceback
    assert "__float__" in err[traceback:]
    assert f"NativeFailure: {HUGE_MESSAGE}" in err[traceback:]
    assert err.count(f"\n{HUGE_MESSAGE}\n") == 1  # the resumed failure writes no second report


def arguments_whose_note_call_fails_inside():
    class Noted(Exception):
        def add_note(self, note):
            failing_call()()

    class Tolerance:
        def __float__(self):
            raise Noted("from __float__")

    return [*tables(), Tolerance(), 1]


def arguments_whose_type_name_fails_inside():
    class Meta(type):
        def __getattribute__(cls, attribute):
            if attribute == "__qualname__":
                failing_call()()
            return super().__getattribute__(attribute)

    connected, points, row_information = tables()
    return [Meta("Nameless", (), {})(), points, row_information, 0.5, 1]


@pytest.mark.parametrize(
    "make_arguments",
    [arguments_whose_note_call_fails_inside, arguments_whose_type_name_fails_inside],
    ids=["note-call", "type-name"],
)
def test_native_failure_inside_the_note_call_or_a_type_name_read_is_resumed(capfd, make_arguments):
    failure = native_failure_of(lambda: merge(*make_arguments()))
    assert str(failure) == HUGE_MESSAGE
    assert not getattr(failure, "__notes__", None)
    err = capfd.readouterr().err
    assert err.count(f"\n{HUGE_MESSAGE}\n") == 1
    assert "NativeFailure fetched from Python" in err


def test_subclass_of_native_failure_from_python_is_an_ordinary_error(capfd):
    native_failure = type(native_failure_of(failing_call()))
    capfd.readouterr()

    class Subclass(native_failure):
        pass

    class Tolerance:
        def __float__(self):
            raise Subclass("raised by Python code")

    with pytest.raises(Subclass) as caught:
        merge(*tables(), Tolerance(), 1)
    assert str(caught.value) == "raised by Python code"
    assert caught.value.__notes__ == ["while processing 'tolerance'"]
    assert capfd.readouterr().err == ""


def test_argument_errors_write_nothing_to_standard_error(capfd):
    with pytest.raises(TypeError):
        merge([], *tables()[1:], 0.5, 1)
    assert capfd.readouterr().err == ""


NUMPY_BLOCKED = """
    import sys

    class BlockNumpy:
        def find_spec(self, name, path=None, target=None):
            if name == "numpy" or name.startswith("numpy."):
                raise ModuleNotFoundError(f"No module named {name!r}", name=name)
            return None

    blocker = BlockNumpy()
    sys.meta_path.insert(0, blocker)
    from croprows import merge_points_removing_overlap as merge
"""


def test_without_numpy_parsing_still_works_and_a_complete_call_fails_then_recovers():
    result = run_python(
        NUMPY_BLOCKED
        + """
    try:
        merge([], [])
    except TypeError as error:
        print("parse:", error)
    for attempt in range(2):
        try:
            merge([], [], [], 0.5, 1)
        except BaseException as failure:
            print("call:", type(failure).__name__, str(failure).splitlines()[0])
    sys.meta_path.remove(blocker)
    import numpy as np
    table = np.zeros((1, 11))
    print("after:", merge(table, table, table, 0.5, 1).shape[1])
    """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "parse: merge_points_removing_overlap() missing 3 required positional arguments: 'row_information', "
        "'tolerance', and 'num_threads'",
        "call: NativeFailure Failed to access NumPy array API capsule: ModuleNotFoundError: No module named 'numpy'",
        "call: NativeFailure Failed to access NumPy array API capsule: ModuleNotFoundError: No module named 'numpy'",
        "after: 11",
    ]


def test_two_threads_making_their_first_calls_together_both_succeed():
    result = run_python(
        """
        import threading
        from support import merge, tables

        start = threading.Barrier(2)
        results = []

        def first_call():
            arguments = tables()
            start.wait()
            results.append(merge(*arguments, 0.5, 1).tobytes())

        threads = [threading.Thread(target=first_call) for _ in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        print(len(results), results[0] == results[1] == merge(*tables(), 0.5, 1).tobytes())
        """,
        timeout=60,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "2 True"


TWO_FAILING_CALLS = f"""
    import numpy as np
    from croprows import merge_points_removing_overlap as merge
    table = np.zeros((1, 11))
    for _ in range(2):
        try:
            merge(np.broadcast_to(np.zeros((1, 1)), {HUGE_SHAPE}), table, table, 0.5, 1)
        except BaseException as failure:
            assert type(failure).__name__ == "NativeFailure"
    """
NOTE = "note: run with `CROPROWS_BACKTRACE=1` to display a stack trace"


@pytest.mark.parametrize(
    "switch, notes, traces",
    [
        pytest.param(None, 1, 0, id="unset"),
        pytest.param("0", 1, 0, id="0"),
        pytest.param("1", 0, 2, id="1"),
        pytest.param("yes", 0, 2, id="other"),
        pytest.param("full", 0, 2, id="full"),
    ],
)
def test_stack_trace_switch_and_the_note_once_per_process(monkeypatch, switch, notes, traces):
    monkeypatch.delenv("CROPROWS_BACKTRACE", raising=False)
    env = {"CROPROWS_BACKTRACE": switch} if switch is not None else {}
    result = run_python(TWO_FAILING_CALLS, env=env)
    assert result.returncode == 0, result.stderr
    assert result.stderr.count(f"\n{HUGE_MESSAGE}\n") == 2
    assert result.stderr.count(NOTE) == notes
    assert result.stderr.count("stack trace (most recent call first):\n") == traces
    if switch == "full":
        assert "raise_internal_failure" in result.stderr  # a full trace keeps the reporting frames
