"""Whether a call lets other Python threads run while it works."""

import threading
import time


def run_beside_ticker(call):
    """Runs call() while another thread stamps the clock as fast as it can.

    Returns (call's result, seconds the call took, longest time within the
    call during which the other thread made no stamp). A call that held the
    interpreter lock throughout would leave one gap as long as itself.
    """
    stamps, stop = [], threading.Event()

    def tick():
        # A short sleep between stamps keeps the list small for calls of
        # seconds; waking needs the interpreter lock, so a held lock still
        # shows as one long gap.
        while not stop.is_set():
            stamps.append(time.perf_counter())
            time.sleep(0.0002)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        time.sleep(0.01)
        start = time.perf_counter()
        result = call()
        end = time.perf_counter()
    finally:
        stop.set()
        ticker.join()
    during = [start] + [s for s in stamps if start < s < end] + [end]
    return result, end - start, max(b - a for a, b in zip(during, during[1:]))
