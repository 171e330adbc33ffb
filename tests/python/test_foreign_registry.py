"""A registry installed by another extension before our first call: ours uses it."""
from support import run_python

FOREIGN_REGISTRY = """
    import ctypes
    import numpy as np
    from croprows import merge_points_removing_overlap as merge
    from support import RegistryRecord, numpy_multiarray, tables

    NAME = b"_croprows_array_access_registry"
    multiarray = numpy_multiarray()
    events = []
    answer = [0]

    ACQUIRE = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.py_object)
    RELEASE = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.py_object)
    labels = {}

    def acquire_shared(state, array):
        events.append(("acquire", labels.get(id(array), "?")))
        return answer[0]

    def release_shared(state, array):
        events.append(("release", labels.get(id(array), "?")))

    callbacks = [ACQUIRE(acquire_shared), ACQUIRE(lambda state, array: -1), RELEASE(release_shared),
                 RELEASE(lambda state, array: None)]

    def capsule_of(version):
        record = RegistryRecord(version, None, *[ctypes.cast(c, ctypes.c_void_p) for c in callbacks])
        records.append(record)
        new = ctypes.pythonapi.PyCapsule_New
        new.restype = ctypes.py_object
        new.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
        return new(ctypes.addressof(record), NAME, None)

    records = []

    def attempt(label):
        connected, points, row_information = tables()
        labels.update({id(connected): "connected", id(points): "points", id(row_information): "row_information"})
        events.clear()
        try:
            merge(connected, points, row_information, 0.5, 1)
            print(label, "ok", events)
        except BaseException as failure:
            print(label, type(failure).__name__, str(failure).splitlines()[0], events)
"""


def test_foreign_registry_set_up_failures_then_use():
    result = run_python(
        FOREIGN_REGISTRY
        + """
    setattr(multiarray, NAME.decode(), 5)
    attempt("not-a-capsule")
    setattr(multiarray, NAME.decode(), capsule_of(0))
    attempt("version-0")
    setattr(multiarray, NAME.decode(), capsule_of(1))
    answer[0] = 7
    attempt("unexpected-code")
    answer[0] = -1
    attempt("refused")
    answer[0] = 0
    attempt("granted")
    """
    )
    assert result.returncode == 0, result.stderr
    failed = "the array access registry's interface failed internally: "
    assert result.stdout.splitlines() == [
        f"not-a-capsule NativeFailure {failed}TypeError: 'int' object is not an instance of 'PyCapsule' []",
        f"version-0 NativeFailure {failed}TypeError: array access registry record of version 0 is older than "
        "version 1 []",
        "unexpected-code NativeFailure the array access registry answered a shared registration with the "
        "unexpected code 7 [('acquire', 'connected')]",
        "refused NativeFailure the array is already held for exclusive use elsewhere [('acquire', 'connected')]",
        "granted ok [('acquire', 'connected'), ('acquire', 'points'), ('acquire', 'row_information'), "
        "('release', 'row_information'), ('release', 'points'), ('release', 'connected')]",
    ]


def test_failed_conversion_releases_the_arrays_last_made_first():
    result = run_python(
        FOREIGN_REGISTRY
        + """
    setattr(multiarray, NAME.decode(), capsule_of(1))
    connected, points, row_information = tables()
    labels.update({id(connected): "connected", id(points): "points", id(row_information): "row_information"})
    try:
        merge(connected, points, row_information, "not a number", 1)
    except TypeError:
        print(events)
    """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == (
        "[('acquire', 'connected'), ('acquire', 'points'), ('acquire', 'row_information'), "
        "('release', 'row_information'), ('release', 'points'), ('release', 'connected')]"
    )
