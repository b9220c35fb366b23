"""Todd–Coxeter coset enumeration: tessaryn against GAP 4.12 (Size and
Index of an fp group; the best peer) and SymPy (coset_enumeration_r).

Run with the built module, GAP on the PATH and SymPy in the PATH's python3:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_fpgroup.py

Each system runs each case in a fresh process with a 60 s cap (a case that
does not finish shows ">60"); the time is the enumeration alone, measured
inside the process (GAP's Runtime(), perf_counter elsewhere). Cases: S8 by
its Coxeter presentation over the trivial subgroup (index 40320); PSL(2,p)
by <a, b | a^p, b^2, (ab)^3, (a^4 b a^((p+1)/2) b)^2> over the trivial
subgroup for p = 13, 29, 59, 101 (index 1092, 12180, 102660, 515100; the first for a
time SymPy reaches); the Fibonacci
group F(2,7) (order 29). The rate is index / time in cosets per second.
Goals: GAP/ours >= 1/1.5, SymPy/ours >= 100.

Then the budget stop: S9 by its Coxeter presentation under a 100 ms wall
budget, the delay from the budget's end to the BudgetExceededError.
"""

import os
import subprocess
import sys
import tempfile
import time

LIMIT = 60
PYTHON_PEER = "python3"  # SymPy's interpreter on the PATH


def coxeter(n):
    gens = [f"s{i}" for i in range(1, n)]
    rels = [f"s{i}^2" for i in range(1, n)] + [f"(s{i}*s{i + 1})^3" for i in range(1, n - 1)]
    rels += [f"(s{i}*s{j})^2" for i in range(1, n) for j in range(i + 2, n)]
    return gens, rels


def psl2(p):
    return ["a", "b"], [f"a^{p}", "b^2", "(a*b)^3", f"(a^4*b*a^{(p + 1) // 2}*b)^2"]


def fibonacci(n):
    g = [chr(ord("a") + i) for i in range(n)]
    return g, [f"{g[i]}*{g[(i + 1) % n]}*{g[(i + 2) % n]}^-1" for i in range(n)]


CASES = [("S8 Coxeter", *coxeter(8)), ("PSL(2,13)", *psl2(13)), ("PSL(2,29)", *psl2(29)), ("PSL(2,59)", *psl2(59)),
         ("PSL(2,101)", *psl2(101)), ("F(2,7)", *fibonacci(7))]


def run(cmd, stdin=None):
    try:
        out = subprocess.run(cmd, input=stdin, capture_output=True, text=True, timeout=LIMIT + 5)
    except subprocess.TimeoutExpired:
        return None
    lines = [l for l in out.stdout.split("\n") if l.strip() and not l.startswith("#I")]
    if not lines:
        return None
    index, seconds = lines[-1].split()
    return int(index), float(seconds)


def ours(gens, rels):
    src = (f"import time, tessaryn as T\nG = T.FpGroup({gens!r}, {rels!r})\nt = time.perf_counter()\n"
           f"n = G.index(max_cosets=min(16000000, 32000000 // G.rank))\nprint(n, time.perf_counter() - t)\n")
    return run([sys.executable, "-c", src])


def gap(gens, rels):
    names = ",".join(f'"{g}"' for g in gens)
    assign = "".join(f"{g}:=F.{i + 1};" for i, g in enumerate(gens))
    prog = (f"F:=FreeGroup({names});{assign}G:=F/[{','.join(rels)}];t:=Runtime();n:=Size(G);"
            f'Print(n," ",(Runtime()-t)/1000.0,"\\n");QUIT;\n')
    with tempfile.NamedTemporaryFile("w", suffix=".g", delete=False) as f:
        f.write(prog)
        path = f.name
    try:
        return run(["timeout", str(LIMIT), "gap", "-q", "-b", "-o", "8g", path])
    finally:
        os.unlink(path)


def sympy(gens, rels):
    def sym(text):
        return text.replace("^", "**")
    src = (f"import time\nfrom sympy.combinatorics.free_groups import free_group\n"
           f"from sympy.combinatorics.fp_groups import FpGroup\n"
           f"from sympy.combinatorics.coset_table import coset_enumeration_r\n"
           f"F, *gs = free_group({','.join(gens)!r})\n"
           f"env = dict(zip({gens!r}, gs))\n"
           f"rels = [eval(r, env) for r in {[sym(r) for r in rels]!r}]\n"
           f"G = FpGroup(F, rels)\nt = time.perf_counter()\nC = coset_enumeration_r(G, [], max_cosets=16000000)\n"
           f"C.compress(); C.standardize()\nprint(len(C.table), time.perf_counter() - t)\n")
    return run(["timeout", str(LIMIT), PYTHON_PEER, "-c", src])


def budget_stop():
    gens, rels = coxeter(9)
    src = (f"import time, tessaryn as T\nG = T.FpGroup({gens!r}, {rels!r})\nT.push_budget(wall_ms=100)\n"
           f"t = time.perf_counter()\ntry:\n    G.index(max_cosets=3500000)\nexcept T.BudgetExceededError:\n"
           f"    print(0, time.perf_counter() - t - 0.1)\n")
    return run([sys.executable, "-c", src])


def show(r):
    return f">{LIMIT}" if r is None else f"{r[1]:.3f}"


def main():
    print(f"{'case':<12} {'index':>8} {'ours s':>8} {'GAP s':>8} {'SymPy s':>8} {'ours cos/s':>11} "
          f"{'GAP/ours':>9} {'SymPy/ours':>10}")
    for name, gens, rels in CASES:
        o, g, s = ours(gens, rels), gap(gens, rels), sympy(gens, rels)
        index = o[0] if o else (g[0] if g else "?")
        for peer in (g, s):
            if o and peer and peer[0] != o[0]:
                sys.exit(f"{name}: the peers disagree on the index ({o[0]} against {peer[0]})")
        rate = f"{o[0] / o[1]:.3g}" if o and o[1] > 0 else "-"

        def ratio(peer):
            if o is None:
                return "-"
            t = peer[1] if peer else LIMIT
            return ("≥" if peer is None else "") + f"{t / max(o[1], 1e-6):.2f}"
        print(f"{name:<12} {index:>8} {show(o):>8} {show(g):>8} {show(s):>8} {rate:>11} {ratio(g):>9} "
              f"{ratio(s):>10}", flush=True)
    b = budget_stop()
    print(f"budget stop: {'none' if b is None else f'{b[1] * 1000:.1f} ms after the 100 ms wall budget ran out'}")


if __name__ == "__main__":
    main()
