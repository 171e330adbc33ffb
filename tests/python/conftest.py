"""Fixtures of the Python tests."""
import pytest

from support import Registry, merge, tables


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
