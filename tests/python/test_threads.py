"""Several Python threads building in one pool at once.

diff, simplify and Matrix.simplify give up the interpreter lock while they work, so
threads that call them intern into the same pool concurrently, also while
other threads build with operators and pool.add under the lock. Every
thread must get exactly the nodes one thread alone would get: the same
expression is one node (equal Exprs), and the pool holds no node twice.
"""
import threading

import tessaryn

THREADS = 6
ROUNDS = 20


def node_count(pool, tmp_path, name):
    """The number of nodes in the pool, read from the header of its pool file."""
    path = tmp_path / name
    pool.save_to(str(path))
    data = path.read_bytes()
    assert data[:4] == b"TSRP"
    return int.from_bytes(data[12:20], "little")


def work(pool, own):
    """The expressions one thread builds: `own` varies between threads, the
    rest is the same for all."""
    x, y = pool.symbol("x"), pool.symbol("y")
    out = []
    shared = x + y
    for k in range(ROUNDS):
        for j in range(4):  # a chain whose derivative takes a while
            shared = shared * tessaryn.sin(shared + 4 * k + j)
        mine = shared * tessaryn.cos(x + own) + y ** own
        out.append(tessaryn.diff(shared, x).value)           # lock released
        out.append(tessaryn.diff(mine, x).value)             # lock released
        out.append(x + k)                                     # under the lock, meanwhile
        out.append(pool.add([x, y, pool.integer(k), pool.integer(own)]))
        m = tessaryn.Matrix([[shared * (x + 1) - shared * x, mine], [x + x, y * k]])
        out.extend(m.simplify().to_list()[0])                 # lock released
        out.append(tessaryn.simplify(shared + shared * 2).value)  # lock released
    return out


def run_concurrently(pool):
    barrier = threading.Barrier(THREADS)
    results = [None] * THREADS
    errors = []

    def target(i):
        try:
            barrier.wait()
            results[i] = work(pool, i % 3)  # three groups of threads with equal work
        except BaseException as e:  # noqa: BLE001 - reported by the test
            errors.append(e)

    threads = [threading.Thread(target=target, args=(i,)) for i in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors
    return results


def test_threads_interning_into_one_pool_agree_with_one_thread(tmp_path):
    pool = tessaryn.ExprPool()
    results = run_concurrently(pool)

    # Threads with the same work got the same nodes, item by item; threads
    # with other work agree on the items that do not depend on it (of the
    # seven items of a round: the shared derivative, x + k, the first
    # simplified matrix entry and the simplified sum).
    def shared(items):
        return [items[j] for j in range(len(items)) if j % 7 in (0, 2, 4, 6)]

    for i in range(THREADS):
        assert results[i] == results[i % 3], i
        assert shared(results[i]) == shared(results[0]), i

    # Doing the work again on one thread finds every node already there.
    before = node_count(pool, tmp_path, "concurrent.pool")
    for own in range(3):
        assert work(pool, own) == results[own]
    assert node_count(pool, tmp_path, "again.pool") == before

    # One thread doing all the work in a fresh pool makes as many nodes: no
    # node was interned twice under concurrency.
    serial = tessaryn.ExprPool()
    for own in range(3):
        work(serial, own)
    assert node_count(serial, tmp_path, "serial.pool") == before

    # And the items are the nodes they should be.
    x, y = pool.symbol("x"), pool.symbol("y")
    assert results[0][2] == x + 0 and results[0][9] == x + 1
    assert results[1][3] == pool.add([x, y, pool.integer(0), pool.integer(1)])
