"""Timing helpers shared by the Python benchmark scripts (run them as
`python3 bench/<script>.py`, so this folder is on sys.path)."""

import os
import sys
import time

import tessaryn


def timed(fn, runs=5, budget=5.0, clock=time.perf_counter):
    """(fastest time, last result) of up to `runs` calls of fn, stopping early
    once the calls together took more than `budget` seconds of `clock`."""
    times = []
    out = None
    for _ in range(runs):
        t = clock()
        out = fn()
        times.append(clock() - t)
        if sum(times) > budget:
            break
    return min(times), out


def best(fn, runs=5, budget=5.0, clock=time.perf_counter):
    """The fastest time of `timed`."""
    return timed(fn, runs, budget, clock)[0]


def bench_program(name):
    """build/bench/<name> beside the module's build/python."""
    build = os.path.dirname(os.path.dirname(os.path.abspath(tessaryn.__file__)))
    path = os.path.join(build, "bench", name)
    if not os.path.exists(path):
        sys.exit(f"{path} not found: build the {name} target first")
    return path


def child_times(python, child_source, lines, limit):
    """Runs `child_source` in `python` (another interpreter, e.g. one with
    SymPy), which prints "ready", then answers each line it reads with a JSON
    pair [seconds, answered]. Returns one (seconds, answered) pair per line;
    a line the child does not answer within `limit` seconds counts as
    (limit, False), and the child is restarted for the next line."""
    import json
    import select
    import subprocess

    def start():
        p = subprocess.Popen([python, "-c", child_source], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert p.stdout.readline().strip() == "ready"
        return p

    out = []
    child = start()
    for line in lines:
        child.stdin.write(line + "\n")
        child.stdin.flush()
        ready, _, _ = select.select([child.stdout], [], [], limit)
        if not ready:
            child.kill()
            child.wait()
            out.append((limit, False))
            child = start()
            continue
        t, ok = json.loads(child.stdout.readline())
        out.append((min(t, limit), bool(ok)))
    child.stdin.close()
    child.wait()
    return out
