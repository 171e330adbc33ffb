"""Lets the tests import the field generator of the examples and the benchmark's NumPy merge."""
import sys
from pathlib import Path

_repository = Path(__file__).resolve().parents[2]
for _directory in ("examples", "benchmarks"):
    _path = str(_repository / _directory)
    if _path not in sys.path:
        sys.path.insert(0, _path)
