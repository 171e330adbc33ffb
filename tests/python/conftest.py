"""Fixtures of the Python tests; the field generator of the examples and the
benchmark's NumPy merge are importable from here."""
import sys
from pathlib import Path

import pytest

_repository = Path(__file__).resolve().parents[2]
for _directory in ("examples", "benchmarks"):
    _path = str(_repository / _directory)
    if _path not in sys.path:
        sys.path.insert(0, _path)

from support import Registry, merge, tables  # noqa: E402


@pytest.fixture(scope="session")
def registry():
    merge(*tables(), 0.5, 1)  # the first registration installs the registry
    return Registry()


@pytest.fixture
def exclusively_held(registry):
    """An array held for exclusive use by "another extension" for the test."""
    held = []

    def hold(array):
        assert registry.acquire_exclusive(array) == 0
        held.append(array)
        return array

    yield hold
    for array in held:
        registry.release_exclusive(array)
