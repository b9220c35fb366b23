"""Integer factorisation and integer normal forms in one run: tessaryn
against PARI/GP.

Run with the built module on the path and gp on the PATH:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_nt.py

Rows:
  factorint d   a semiprime of d digits (two primes of about d/2 digits),
                d = 40, 45, 50, 55, 60:
                  python  nt_factorint from Python
                  core    nt::factorint in C++, from bench_nt
                  pari    factor in gp (gp's own timer)
  hnf 50x50     Hermite normal form of a 50 x 50 matrix with entries in
                [-1000, 1000] (two matrices): flint_mat::hnf from bench_nt
                against gp's mathnf of the transpose (PARI's form is by
                columns; the transpose gives the same row form); the flint
                line is fmpz_mat_hnf alone on the ready FLINT matrix, the
                limit of a wrapper
  snf 50x50     the Smith diagonal of the same matrices: flint_mat::
                snf_diagonal against gp's matsnf
  det 50x50     the determinant: flint_mat::det against gp's matdet
  isprime       nt::isprime (from bench_nt) on 512-bit primes:
                nextprime(2^511), 2^511 + 1299, nextprime(2^511 + 2^100),
                nextprime of random 512-bit numbers, a prime p with p - 1
                smooth (small primes), p with p - 1 = 2 (primes of 16 to 18
                bits) k, k prime, and p = 2 j q + 1 with q - 1 smooth;
                against gp's isprime(p) (ratio), its APRCL proof
                isprime(p, 2) ("vs proof": a proof against a proof), and,
                where p - 1 = f q with f over the primes below 2^19 and q a
                probable prime, its isprime(q): where isprime(p) is far
                faster than isprime(q), its answer rests on q being a BPSW
                probable prime, which a proof from p - 1 must prove.
Times are processor times (the machine may be shared): Google Benchmark's
cpu_time, time.process_time and gp's getabstime. The ratio is PARI's time over ours: above 1 we are faster, 0.5 is the goal
(within 2x of PARI).
"""

import json
import os
import random
import subprocess
import sys
import tempfile
import time

import tessaryn
from benchutil import bench_program, best as _best
from python_nt_small import cofactor_of_n_minus_1, gp_mean, gp_once, prime_of, smooth_minus_one_prime


def best(fn, runs=3, budget=20.0):
    return _best(fn, runs, budget, clock=time.process_time)

DIGITS = (40, 45, 50, 55, 60)






def semiprime(rng, digits):
    half = digits // 2
    p = int(tessaryn.nt_nextprime(rng.randrange(10 ** (half - 1), 10 ** half)))
    q = int(tessaryn.nt_nextprime(rng.randrange(10 ** (digits - half - 1), 10 ** (digits - half))))
    return p * q, (p, q)


def medium_minus_one_prime(rng, bits):
    """p with p - 1 = 2 (primes of 16 to 18 bits, 45 % of the bits) k, k prime."""
    m = 2
    while m.bit_length() < bits * 45 // 100:
        m *= prime_of(rng, rng.randint(16, 18))
    k = prime_of(rng, bits - m.bit_length())
    while not tessaryn.nt_isprime(str(m * k + 1)):
        k = int(tessaryn.nt_nextprime(str(k)))
    return m * k + 1


def chain_prime(rng, bits):
    """p = 2 j q + 1 for the least j, q a prime with q - 1 smooth."""
    q = smooth_minus_one_prime(rng, bits - 12)
    j = 1
    while not tessaryn.nt_isprime(str(2 * j * q + 1)):
        j += 1
    return 2 * j * q + 1


def primes_to_test(rng):
    primes = {"nextprime_2^511": int(tessaryn.nt_nextprime(str(2 ** 511))), "2^511+1299": 2 ** 511 + 1299,
              "nextprime_2^511+2^100": int(tessaryn.nt_nextprime(str(2 ** 511 + 2 ** 100)))}
    for k in range(3):
        primes[f"random_{k}"] = prime_of(rng, 512)
    primes["p-1_smooth"] = smooth_minus_one_prime(rng, 512)
    primes["p-1_medium_primes"] = medium_minus_one_prime(rng, 512)
    primes["2jq+1_q-1_smooth"] = chain_prime(rng, 512)
    return primes


def isprime_rows(primes, core):
    ratios, proof_ratios = [], []
    for name, p in primes.items():
        assert tessaryn.nt_isprime(str(p))
        ours = core[f"BM_Isprime/{name}"]
        pari = gp_mean("v", [p], "isprime(v[i])", 20)
        aprcl, verdict = gp_once(f"isprime({p}, 2)")
        assert verdict == "1"
        q = cofactor_of_n_minus_1(p)
        cof = gp_once(f"isprime({q})")[0] if q else None
        cof_text = f"{cof * 1e3:8.1f} ms ({q.bit_length()} bits)" if cof is not None else "       -          "
        ratios.append(pari / ours)
        proof_ratios.append(aprcl / ours)
        print(f"isprime {name:22s} tessaryn {ours * 1e3:8.3f} ms   pari {pari * 1e3:8.3f} ms   ratio {pari / ours:6.2f}x   "
              f"pari aprcl {aprcl * 1e3:7.1f} ms   vs proof {aprcl / ours:6.2f}x   pari isprime(q) {cof_text}")
        sys.stdout.flush()
    print(f"isprime: worst ratio {min(ratios):.3f}x against PARI's isprime, {min(proof_ratios):.2f}x against "
          f"its APRCL proof")


def matrix(rng, n):
    return [[rng.randint(-1000, 1000) for _ in range(n)] for _ in range(n)]


def core_rows(cases_file):
    env = dict(os.environ, TESSARYN_BENCH_NT_INPUT=cases_file)
    out = subprocess.run([bench_program("bench_nt"), "--benchmark_format=json", "--benchmark_repetitions=3",
                          "--benchmark_min_time=0.2"],
                         capture_output=True, text=True, check=True, env=env)
    rows = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        if b.get("error_occurred"):
            sys.exit(f"{b['run_name']}: {b.get('error_message')}")
        scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9}[b["time_unit"]]
        t = b["cpu_time"] * scale
        rows[b["run_name"]] = min(t, rows.get(b["run_name"], t))
    return rows


def gp(script):
    out = subprocess.run(["gp", "-q", "-f", "-D", "parisize=400000000"], input=script + "\nquit;\n",
                         capture_output=True, text=True, check=True).stdout
    return out.split()


def pari_best(expr, setup, batches, per_batch=1):
    """The best over `batches` batches of the mean time of `per_batch` runs of
    expr in gp, in seconds (gp's getabstime: processor time in ms)."""
    script = (f"default(output, 0); {setup}; my(b = 10^9); for(k = 1, {batches}, my(t = getabstime()); "
              f"for(j = 1, {per_batch}, {expr}); b = min(b, (getabstime() - t) / {per_batch}.)); print(b);")
    return max(float(gp(script)[0]), 0.01) * 1e-3


def mat_text(rows):
    return "Mat([" + ";".join(",".join(str(v) for v in row) for row in rows) + "])"


def row(name, ours, theirs, label="pari"):
    print(f"{name:18s} tessaryn {ours * 1e3:11.3f} ms   {label:6s} {theirs * 1e3:11.3f} ms   "
          f"ratio {theirs / ours:6.2f}x")
    sys.stdout.flush()


def main():
    rng = random.Random(2026)
    numbers = {d: semiprime(rng, d) for d in DIGITS}
    matrices = {f"50x50_{k}": matrix(rng, 50) for k in range(2)}
    primes = primes_to_test(random.Random(4747))

    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        for d, (n, _) in numbers.items():
            f.write(f"F {d} {n}\n")
        for name, m in matrices.items():
            f.write(f"M {name} 50 50 " + " ".join(str(v) for r in m for v in r) + "\n")
        for name, p in primes.items():
            f.write(f"P {name} {p}\n")
        cases_file = f.name
    try:
        core = core_rows(cases_file)
    finally:
        os.unlink(cases_file)

    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    ratios = []
    for d, (n, (p, q)) in numbers.items():
        got = tessaryn.nt_factorint(n)
        assert got == (1, sorted([(str(p), 1), (str(q), 1)], key=lambda t: int(t[0]))), got
        ours_py = best(lambda: tessaryn.nt_factorint(n), runs=3 if d < 55 else 2)
        ours_core = core[f"BM_Factorint/{d}"]
        pari = pari_best("factor(n)", f"n = {n}", 3 if d < 55 else 2)
        print(f"factorint {d:<8d} core {ours_core * 1e3:11.3f} ms")
        row(f"factorint {d}", ours_py, pari)
        ratios.append(pari / ours_py)

    for name, m in matrices.items():
        setup = f"M = {mat_text(m)}; Mt = M~"
        for op, expr in (("hnf", "mathnf(Mt)"), ("snf", "matsnf(M)"), ("det", "matdet(M)")):
            ours = core[f"BM_{op.capitalize()}/{name}"]
            if op == "hnf":
                flint = core[f"BM_HnfFlintDirect/{name}"]
                print(f"hnf {name:14s} flint {flint * 1e3:10.3f} ms (fmpz_mat_hnf alone)   "
                      f"ours / flint {ours / flint:5.2f}")
            pari = pari_best(expr, setup, 5, 40)
            row(f"{op} {name}", ours, pari)
            if op != "det":
                ratios.append(pari / ours)

    worst = min(ratios)
    print(f"worst ratio over factorint/hnf/snf: {worst:.2f}x (goal: at least 0.50x)")
    isprime_rows(primes, core)


if __name__ == "__main__":
    main()
