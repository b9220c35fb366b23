"""Multi-index creative telescoping (telescope_md, telescope2d) in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_telescope_md.py [maxima]

- One-index family (Sum C(n,k)^2, Sum C(n,k) C(n+k,k), Dixon's
  Sum (-1)^k C(2n,n+k)^3) against Maxima's `Zeilberger` (share package
  zeilberger), which finds the minimal order; the order each finds is
  printed beside the time. tessaryn's time is the fastest of five calls on
  fresh pools; Maxima is timed around the call alone in a process of its own
  (start-up and package loading excluded), each case under a limit of 120 s.
- Double sums: no installed system does multi-index telescoping, so only
  tessaryn's time is reported, with the probes per second of the exhausted
  default searches (every probe within the ceilings is attempted there).
"""

import math
import subprocess
import sys
import time

import tessaryn as T

LIMIT = 120
MAXIMA = sys.argv[1] if len(sys.argv) > 1 else "maxima"

# (name, summand over n, k, j, binomial, I, keyword options)
ONE_INDEX = [
    ("sum C(n,k)^2", "binomial(n, k)**2", dict(max_cert_degree=5)),
    ("sum C(n,k) C(n+k,k)", "binomial(n, k)*binomial(n + k, k)", dict(max_cert_degree=6)),
    ("Dixon sum (-1)^k C(2n,n+k)^3", "I(-1)**k*binomial(2*n, n + k)**3", dict(max_cert_degree=12)),
]
TWO_INDEX = [
    ("sum_jk C(n,j) C(n,k) = 4^n", "binomial(n, j)*binomial(n, k)"),
    ("sum_jk C(n,j) C(j,k) = 3^n", "binomial(n, j)*binomial(j, k)"),
    ("sum_jk C(n,j) C(n,k) C(j+k,j)", "binomial(n, j)*binomial(n, k)*binomial(j + k, j)"),
    ("sum_jk C(n,j) C(n-j,k) = 3^n", "binomial(n, j)*binomial(n - j, k)"),
]


def best(fn, runs=5):
    out, res = math.inf, None
    for _ in range(runs):
        t = time.perf_counter()
        res = fn()
        out = min(out, time.perf_counter() - t)
    return out, res


def run_ours(text, indices, opts, two=False):
    def run():
        p = T.ExprPool()
        n, j, k = (p.symbol(s, T.Domain.Integer) for s in "njk")
        ns = {"n": n, "j": j, "k": k, "I": p.integer, "binomial": lambda a, b: p.func("binomial", [a, b])}
        F = eval(text, ns)
        try:
            if two:
                return T.telescope2d(F, n, j, k, **opts).order
            return T.telescope_md(F, n, [ns[x] for x in indices], **opts).order
        except T.HolonomicError as e:
            return e.code
    return best(run)


def maxima_run(text):
    term = text.replace("**", "^").replace("I(", "(")
    script = ("load(zeilberger)$ display2d:false$ t0: elapsed_real_time()$ "
              f"r: Zeilberger({term}, k, n)$ t1: elapsed_real_time()$ "
              "print(\"TIME\", t1 - t0, length(r[1][2]) - 1)$")
    try:
        out = subprocess.run([MAXIMA, "--very-quiet", "--batch-string", script], capture_output=True, text=True,
                             timeout=LIMIT).stdout
    except (subprocess.TimeoutExpired, FileNotFoundError):
        return None, None
    for line in out.splitlines():
        if line.startswith("TIME"):
            parts = line.split()
            return float(parts[1]), int(parts[2])
    return None, None


def attempted_probes(m, max_order, max_a, max_c):
    """The probes an exhausted search attempts: the unknown ceilings of the search."""
    count, large = 0, 0
    for J in range(1, max_order + 1):
        for a in range(max_a + 1):
            for c in range(max_c + 1):
                U = (J + 1) * (a + 1) + m * (c + 1) ** (m + 1)
                if U > 400:
                    break
                if U >= 150:
                    if large + U > 300:
                        continue
                    large += U
                count += 1
    return count


def main():
    ratios = []
    for name, text, opts in ONE_INDEX:
        ours, order = run_ours(text, ["k"], opts)
        mx, mx_order = maxima_run(text)
        print(f"{name:34s} tessaryn {ours*1e3:9.2f} ms (order {order})   maxima "
              f"{'None' if mx is None else f'{mx*1e3:9.1f} ms (order {mx_order})'}", flush=True)
        if mx is not None and isinstance(order, int):
            ratios.append((name, mx / ours, order == mx_order))
    if ratios:
        gm = math.exp(sum(math.log(r) for _, r, _ in ratios) / len(ratios))
        print(f"Maxima/tessaryn geometric mean over {len(ratios)} cases both answered: {gm:.1f}x; "
              f"same order on {[n for n, _, same in ratios if same]}")
    for name, text in TWO_INDEX:
        t, order = run_ours(text, ["j", "k"], {}, two=True)
        note = ""
        if not isinstance(order, int):
            probes = attempted_probes(2, 2, 2, 3)
            note = f", exhausted: {probes} probes, {probes / t:.0f} probes/s"
        print(f"{name:34s} tessaryn {t*1e3:9.1f} ms (order {order}{note})", flush=True)


if __name__ == "__main__":
    main()
