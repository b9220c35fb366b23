"""simplify_egraph against simplify on random expressions, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_egraph.py

For each size n in 10^2, 10^3, 10^4 a random expression of about n distinct
nodes over x, y, z is built (sums, products, small integer powers, sin, cos,
exp, the Pythagorean sum, like terms, x*x^-1 shapes, identities; pieces are
reused, so it is a DAG). Each measurement runs in a fresh child process
that builds the expression, then calls one simplifier on it:
  time       CPU time of the call, best of five calls (the first call of
             simplify_egraph in a process also builds the prepared e-graph
             of its program; it is shown apart as "first")
  peak       growth of the child's peak resident set during the calls over
             its peak after building the expression (ru_maxrss, KiB)
and the distinct nodes of the answer. Answers are checked against the input
at three random points (math module, double precision, relative 1e-8).
The last columns give the growth factor per decade of time and memory
(near-linear growth is a factor near 10).
"""

import json
import math
import random
import resource
import subprocess
import sys
import time

SIZES = [100, 1000, 10000]
METHODS = ["simplify_egraph", "simplify"]

CHILD = r'''
import json, math, random, resource, sys, time
import tessaryn as T

def build(pool, target, seed):
    rng = random.Random(seed)
    syms = [pool.symbol(n) for n in "xyz"]
    pieces = syms + [pool.integer(k) for k in (-2, -1, 0, 1, 2, 3)] + [pool.rational(1, 3)]
    seen = set()
    def count(e):
        stack = [e]
        while stack:
            n = stack.pop()
            if n in seen:
                continue
            seen.add(n)
            kind, *parts = n.node()
            if kind in ("add", "mul"): stack.extend(parts[0])
            elif kind == "pow": stack.extend(parts[:2])
            elif kind == "func": stack.extend(parts[1])
    e = syms[0]
    count(e)
    while len(seen) < target:
        a, b = rng.choice(pieces[-40:] + syms), rng.choice(pieces + syms)
        s = rng.choice(syms)
        pick = rng.randrange(11)
        if pick == 0: e = a + b
        elif pick == 1: e = a * rng.choice(syms)
        elif pick == 2: e = a - b
        elif pick == 3: e = s ** rng.choice([2, 3, -1]) * a
        elif pick == 4: e = T.sin(a) ** 2 + T.cos(a) ** 2
        elif pick == 5: e = a * 1 + 0 * b
        elif pick == 6: e = a + s * rng.randint(-3, 3) + s
        elif pick == 7: e = T.exp(T.sin(a) * pool.rational(1, 7)) * s
        elif pick == 8: e = T.sin(a) * T.cos(b)
        elif pick == 9: e = a * s * s ** -1
        else: e = a + b + e
        pieces.append(e)
        count(e)
    return e, len(seen)

def value(e, point, memo):
    stack = [(e, False)]
    while stack:
        node, ready = stack.pop()
        if node in memo: continue
        kind, *parts = node.node()
        ch = list(parts[0]) if kind in ("add", "mul") else [parts[0], parts[1]] if kind == "pow" else \
            list(parts[1]) if kind == "func" else []
        if not ready:
            stack.append((node, True)); stack.extend((c, False) for c in ch if c not in memo); continue
        if kind == "symbol": v = point[parts[0]]
        elif kind == "integer": v = float(int(parts[0]))
        elif kind == "rational": v = int(parts[0]) / int(parts[1])
        elif kind == "float": v = float(parts[0])
        elif kind == "add": v = math.fsum(memo[c] for c in ch)
        elif kind == "mul": v = math.prod(memo[c] for c in ch)
        elif kind == "pow": v = memo[ch[0]] ** memo[ch[1]]
        else: v = getattr(math, parts[0])(*(memo[c] for c in ch))
        memo[node] = v
    return memo[e]

def nodes(e):
    seen, stack = set(), [e]
    while stack:
        n = stack.pop()
        if n in seen: continue
        seen.add(n)
        kind, *parts = n.node()
        if kind in ("add", "mul"): stack.extend(parts[0])
        elif kind == "pow": stack.extend(parts[:2])
        elif kind == "func": stack.extend(parts[1])
    return len(seen)

method, target = sys.argv[1], int(sys.argv[2])
pool = T.ExprPool()
e, n = build(pool, target, 12345 + target)
f = getattr(T, method)
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
t0 = time.process_time(); r = f(e); first = time.process_time() - t0
best = first
for _ in range(4):
    t0 = time.process_time(); r = f(e); best = min(best, time.process_time() - t0)
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - base
rng = random.Random(1)
checked = 0
for _ in range(3):
    pt = {s: rng.uniform(0.3, 1.7) for s in "xyz"}
    try:
        a = value(e, pt, {})
    except (OverflowError, ZeroDivisionError, ValueError):
        continue
    b = value(r.value, pt, {})
    if not (math.isfinite(a) and abs(a) < 1e100): continue
    assert abs(a - b) <= 1e-8 * (1 + abs(a)), (a, b)
    checked += 1
print(json.dumps({"nodes": n, "first": first, "time": best, "peak_kib": peak, "answer_nodes": nodes(r.value),
                  "checked": checked}))
'''


def run(method, n):
    out = subprocess.run([sys.executable, "-c", CHILD, method, str(n)], capture_output=True, text=True, check=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def main():
    rows = {m: [run(m, n) for n in SIZES] for m in METHODS}
    print(f"{'method':17} {'target':>7} {'nodes':>6} {'first s':>9} {'time s':>9} {'peak KiB':>9} "
          f"{'answer':>7} {'checked':>7}")
    for m in METHODS:
        for n, r in zip(SIZES, rows[m]):
            print(f"{m:17} {n:7d} {r['nodes']:6d} {r['first']:9.4f} {r['time']:9.4f} {r['peak_kib']:9d} "
                  f"{r['answer_nodes']:7d} {r['checked']:7d}")
    print()
    print("growth per decade (time, peak):")
    for m in METHODS:
        rs = rows[m]
        growth = [f"{rs[i + 1]['time'] / max(rs[i]['time'], 1e-6):.1f}x, "
                  f"{rs[i + 1]['peak_kib'] / max(rs[i]['peak_kib'], 1):.1f}x" for i in range(len(rs) - 1)]
        print(f"  {m:17} " + "  ".join(growth))
    print()
    print("simplify_egraph / simplify time:",
          "  ".join(f"n={n}: {a['time'] / max(b['time'], 1e-6):.1f}x" for n, a, b in
                    zip(SIZES, rows["simplify_egraph"], rows["simplify"])))


if __name__ == "__main__":
    main()
