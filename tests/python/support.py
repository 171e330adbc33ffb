"""Helpers of the Python tests: tables, the registry through ctypes, subprocess runs."""
import ctypes
import os
import re
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

from croprows import _native

merge = _native.merge_points_removing_overlap

NAN = float("nan")

def tables():
    """A small valid call: crop row (1, 1) connected to row (2, 2).

    Anchors of (1, 1): (10, 10), (0, 0), (5, 5); of (2, 2): (2, 6), (-20, -20),
    (-19, -19). The furthest pair is (0, 1), so far (10, 10), near (0, 0),
    connected near (2, 6), midpoint (1, 3), centre (2, 2). With tolerance 0.5
    the points (5, 5), (1.5, 1.5) and (-1, -1) are kept; (1, 1), (-0.2, -0.2)
    and (1.5, 0) are dropped. Points of row (2, 2) are never merged (it is no
    crop row of the table). The carried columns hold -0.0 and a NaN payload.
    """
    connected = np.array([[0.0, 1, 1, 2, 2, NAN, NAN, NAN, NAN, NAN, NAN]])
    payload = np.array([0x7FF8_0000_DEAD_BEEF], dtype=np.uint64).view(np.float64)[0]
    point_xy = [(5, 5), (1, 1), (1.5, 1.5), (-0.2, -0.2), (-1, -1), (1.5, 0)]
    points = np.array([[1.0, 1.0, x, y, -0.0, payload] for x, y in point_xy] + [[2.0, 2.0, 0, 0, 1, 2]])
    row_information = np.array(
        [
            [1.0, 0, 0, 0, 1, 10, 10, 0, 0, 5, 5],
            [2.0, 0, 0, 0, 2, 2, 6, -20, -20, -19, -19],
        ]
    )
    return connected, points, row_information


KEPT_POINT_INDICES = [0, 2, 4]  # rows of `points` that survive with tolerance 0.5


def bits(array):
    """Bit patterns, for comparisons where NaN payloads and -0.0 matter."""
    return np.ascontiguousarray(array).view(np.uint64)


def assert_same_bits(actual, expected):
    assert actual.shape == expected.shape
    np.testing.assert_array_equal(bits(actual), bits(expected))


def numpy_multiarray():
    if np.lib.NumpyVersion(np.__version__).major >= 2:
        from numpy._core import multiarray
    else:
        from numpy.core import multiarray
    return multiarray


class RegistryRecord(ctypes.Structure):
    _fields_ = [
        ("version", ctypes.c_uint64),
        ("state", ctypes.c_void_p),
        ("acquire_shared", ctypes.c_void_p),
        ("acquire_exclusive", ctypes.c_void_p),
        ("release_shared", ctypes.c_void_p),
        ("release_exclusive", ctypes.c_void_p),
    ]


# Called with the interpreter lock held, as the registry requires.
_acquire = ctypes.PYFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.py_object)
_release = ctypes.PYFUNCTYPE(None, ctypes.c_void_p, ctypes.py_object)


class Registry:
    """The array access registry as another extension sees it."""

    attribute = "_croprows_array_access_registry"

    def __init__(self):
        capsule = getattr(numpy_multiarray(), self.attribute)
        get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
        get_pointer.restype = ctypes.c_void_p
        get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
        self.capsule = capsule
        self.record = RegistryRecord.from_address(get_pointer(capsule, self.attribute.encode()))
        self._acquire_shared = _acquire(self.record.acquire_shared)
        self._acquire_exclusive = _acquire(self.record.acquire_exclusive)
        self._release_shared = _release(self.record.release_shared)
        self._release_exclusive = _release(self.record.release_exclusive)

    def acquire_shared(self, array):
        return self._acquire_shared(self.record.state, array)

    def acquire_exclusive(self, array):
        return self._acquire_exclusive(self.record.state, array)

    def release_shared(self, array):
        self._release_shared(self.record.state, array)

    def release_exclusive(self, array):
        self._release_exclusive(self.record.state, array)


def native_failure_of(call):
    """Runs `call`, which must raise NativeFailure, and returns the instance."""
    with pytest.raises(BaseException) as caught:
        call()
    assert type(caught.value).__name__ == "NativeFailure"
    return caught.value


def python_command(code):
    """A fresh interpreter of the same kind (same flags) that runs `code`."""
    flags = ["-X", "dev"] if sys.flags.dev_mode else []
    return [sys.executable, *flags, "-c", textwrap.dedent(code)]


def python_env(env=None):
    """This environment, where the fresh interpreter can import this module, with `env` on top."""
    full_env = dict(os.environ)
    here = os.path.dirname(os.path.abspath(__file__))
    full_env["PYTHONPATH"] = os.pathsep.join(filter(None, [here, full_env.get("PYTHONPATH")]))
    full_env.update(env or {})
    return full_env


def failure_reports(err, message):
    """How many failure reports with this message `err` holds: a line break, the
    line naming the thread, its id and the source location, then the message."""
    report = r"\nthread '<unnamed>' \(\d+\) failed at [^\n]+:\d+:\d+:\n" + re.escape(message) + r"\n"
    return len(re.findall(report, err))


def run_python(code, env=None, timeout=120):
    """Runs `code` in a fresh interpreter of the same kind (same flags), which
    can import this module."""
    return subprocess.run(python_command(code), capture_output=True, text=True, env=python_env(env), timeout=timeout)


HELD_CALL = """
    import fcntl, os
    import numpy as np
    from support import merge
    {prepare}

    # Standard error is a pipe that the test does not read yet: fill it to the
    # last byte, so that the first failure report blocks its worker.
    flags = fcntl.fcntl(2, fcntl.F_GETFL)
    fcntl.fcntl(2, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    for size in (4096, 1):
        try:
            while True:
                os.write(2, b"." * size)
        except BlockingIOError:
            pass
    fcntl.fcntl(2, fcntl.F_SETFL, flags)
    print(len(os.listdir("/proc/self/task")), flush=True)
    try:
        merge(np.empty((64, 0)), np.empty((0, 4)), np.empty((0, 11)), 0.5, {num_threads})
    except BaseException as failure:
        print(type(failure).__name__, flush=True)
"""


class HeldCall:
    """A merge call in a fresh interpreter that lasts until the test releases it.

    Every crop row of the call fails, and the first failure report blocks on
    the full pipe behind standard error, so the call and its worker pool stay
    as they are, the calling thread waiting for the workers, until release()
    reads the pipe. `prepare` runs in the interpreter before the call, which
    passes `num_threads` (an expression) on.
    """

    def __init__(self, num_threads, prepare="", env=None, pass_fds=()):
        self.process = subprocess.Popen(
            python_command(HELD_CALL.format(prepare=textwrap.indent(textwrap.dedent(prepare), "    ").strip(),
                                            num_threads=num_threads)),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=python_env(env), pass_fds=pass_fds)
        line = self.process.stdout.readline()
        if not line:
            _, err = self.process.communicate(timeout=60)
            raise AssertionError(f"the interpreter ended before the call: {err[-2000:]}")
        self.threads_before = int(line)

    def thread_count(self):
        try:
            return len(os.listdir(f"/proc/{self.process.pid}/task"))
        except FileNotFoundError:
            return 0

    def pool_threads(self, settle_seconds=0.3, timeout=30):
        """Threads that the call added, once their number has stopped changing."""
        deadline = time.monotonic() + timeout
        count, since = self.thread_count(), time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.01)
            now = self.thread_count()
            if now != count:
                count, since = now, time.monotonic()
            elif count > self.threads_before and time.monotonic() - since >= settle_seconds:
                break
        return count - self.threads_before

    def release(self, timeout=120):
        """Lets the call end; returns (its output after the thread count, standard error)."""
        out, err = self.process.communicate(timeout=timeout)
        assert self.process.returncode == 0, err[-2000:]
        return out, err
