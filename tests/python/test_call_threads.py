"""The threads of a call: how many workers it starts, and the interpreter lock it keeps."""
import os
import time

import pytest

from support import HeldCall

INDEX_LIKE = """
    class IndexLike:
        def __index__(self):
            return 3
"""
NO_OVERRIDES = {"CROPROWS_NUM_THREADS": "", "CROPROWS_CPU_COUNT": ""}


@pytest.mark.parametrize(
    "num_threads, env, workers",
    [
        pytest.param("1", {}, 1, id="1"),
        pytest.param("2", {}, 2, id="2"),
        pytest.param("True", {}, 1, id="True"),
        pytest.param("np.int64(2)", {}, 2, id="int64"),
        pytest.param("np.uint8(3)", {}, 3, id="uint8"),
        pytest.param("IndexLike()", {}, 3, id="index-like"),
        pytest.param("0", {"CROPROWS_NUM_THREADS": "3"}, 3, id="default-from-first-override"),
        pytest.param("0", {"CROPROWS_NUM_THREADS": "x", "CROPROWS_CPU_COUNT": "+3"}, 3,
                     id="default-from-second-override"),
    ],
)
def test_num_threads_sets_the_worker_threads_of_the_call(num_threads, env, workers):
    call = HeldCall(num_threads, prepare=INDEX_LIKE, env={**NO_OVERRIDES, **env})
    seen = call.pool_threads()
    out, _ = call.release()
    assert out == "NativeFailure\n"
    assert seen == workers


def test_another_python_thread_makes_no_progress_while_the_call_waits_for_its_workers():
    ticks_read, ticks_write = os.pipe()
    os.set_blocking(ticks_read, False)
    call = HeldCall(
        "2",
        prepare=f"""
        import threading, time

        def tick():
            while True:
                os.write({ticks_write}, b"t")
                time.sleep(0.001)

        threading.Thread(target=tick, daemon=True).start()
        time.sleep(0.05)
        """,
        pass_fds=(ticks_write,),
    )
    os.close(ticks_write)

    def ticks():
        try:
            return len(os.read(ticks_read, 1 << 20))
        except BlockingIOError:
            return 0

    try:
        assert call.pool_threads() == 2  # the call runs: its workers exist
        assert ticks() > 0  # the ticking thread ran before the call; the pipe is empty now
        time.sleep(0.3)
        # A thread that could run would have ticked some hundred times by now.
        assert ticks() == 0, "another Python thread ran during the call"
    finally:
        out, _ = call.release()
        os.close(ticks_read)
    assert out == "NativeFailure\n"
