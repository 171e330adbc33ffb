"""The README's usage example and the example program do what the README says."""
import contextlib
import io
import re
import subprocess
import sys
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[2]
README = REPOSITORY / "README.md"


def usage_blocks():
    """The first Python block of the Usage section and the plain block that follows it."""
    usage = README.read_text().split("## Usage", 1)[1]
    code = re.search(r"```python\n(.*?)```", usage, re.S)
    output = re.search(r"```\n(.*?)```", usage[code.end():], re.S)
    return code.group(1), output.group(1)


def test_usage_example_prints_the_shown_output():
    code, shown = usage_blocks()
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        exec(compile(code, str(README), "exec"), {})
    assert printed.getvalue() == shown


def test_example_program_shows_a_right_merge():
    run = subprocess.run([sys.executable, str(REPOSITORY / "examples" / "merge_field.py")],
                         capture_output=True, text=True, check=True)
    kept = re.search(r"kept (\d+\.\d)% of the points", run.stdout)
    twice = re.search(r"counted twice: (\d+\.\d+) per overlap", run.stdout)
    lost = re.search(r"lost: (\d+\.\d+) per overlap", run.stdout)
    assert 74 < float(kept.group(1)) < 79
    assert float(twice.group(1)) <= 0.2  # the tolerance on either side of each centre
    assert float(lost.group(1)) < 0.02
