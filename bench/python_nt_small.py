"""Factoring of 60- to 100-bit semiprimes and primality of 512-bit primes in
one run: tessaryn's nt::factorint and nt::isprime (bench_nt, C++, processor
time) against PARI/GP's factor and isprime (gp's getabstime, processor
time) on the same inputs.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_nt_small.py [count]

Rows:
  factorint b   the mean over `count` (default 10) semiprimes of b bits, two
                primes of b/2 bits, b = 60, 70, 80, 90, 100
  isprime       512-bit primes: nextprime(2^511), 2^511 + 1299,
                nextprime(2^511 + 2^100), nextprime of random 512-bit
                numbers, and a prime p with p - 1 smooth (a product of small
                primes plus one)
The ratio is PARI's time over ours: above 1 we are faster. Goals: factorint
at least 0.5 (within 2x of PARI), isprime at least 0.5.

For each isprime row two more PARI times are printed: isprime(p, 2) (PARI's
APRCL proof) and, when p - 1 = f q with f the part over the primes below
2^19 and q a probable prime, isprime(q). Where PARI's isprime(p) takes far
less than isprime(q), its answer rests on q being a BPSW probable prime:
a proof of p by n - 1 needs q proved. Our answers are always proofs, so
the last ratio column ("vs proof") compares with PARI's proof of p: its
isprime(p) when there is no such q (then that is its proof), else the
smaller of its APRCL time and its time for q.
"""

import json
import os
import random
import subprocess
import sys
import tempfile

import tessaryn
from benchutil import bench_program

BITS = (60, 70, 80, 90, 100)


def prime_of(rng, bits):
    return int(tessaryn.nt_nextprime(str(rng.getrandbits(bits) | (1 << (bits - 1)))))


def semiprime(rng, bits):
    return prime_of(rng, bits // 2) * prime_of(rng, bits - bits // 2)


def smooth_minus_one_prime(rng, bits):
    while True:
        m = 2
        while m.bit_length() < bits - 8:
            m *= rng.choice((3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47))
        for k in range(2, 10 ** 5, 2):
            c = m * k + 1
            if c.bit_length() >= bits and tessaryn.nt_isprime(str(c)):
                return c


def gp_mean(expr_list_name, values, expr, rounds):
    script = (f"default(output, 0); {expr_list_name} = [{','.join(map(str, values))}]; my(b = 10^9); "
              f"for(k = 1, 3, my(t = getabstime()); for(r = 1, {rounds}, for(i = 1, #{expr_list_name}, {expr})); "
              f"b = min(b, (getabstime() - t) / ({rounds}. * #{expr_list_name}))); print(b);\nquit;\n")
    out = subprocess.run(["gp", "-q", "-f", "-D", "parisize=400000000"], input=script, capture_output=True,
                         text=True, check=True).stdout
    return float(out.split()[0]) * 1e-3


def gp_once(expr):
    """PARI's processor time for one evaluation of expr (the best of two), and its value."""
    script = (f"default(output, 0); my(b = 10^9, v); for(k = 1, 2, my(t = getabstime()); v = {expr}; "
              f"b = min(b, getabstime() - t)); print(b, \" \", v);\nquit;\n")
    out = subprocess.run(["gp", "-q", "-f", "-D", "parisize=400000000"], input=script, capture_output=True,
                         text=True, check=True).stdout.split()
    return float(out[0]) * 1e-3, out[1]


def cofactor_of_n_minus_1(p):
    """q when p - 1 = f q, f over the primes below 2^19 and q > 2^64 a probable prime, else None."""
    q = p - 1
    for d in range(2, 1 << 19):
        if d > 2 and d % 2 == 0:
            continue
        while q % d == 0:
            q //= d
    return q if q > 2 ** 64 and tessaryn.nt_isprime(str(q)) else None


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    rng = random.Random(4747)
    semis = {b: [semiprime(rng, b) for _ in range(count)] for b in BITS}
    primes = {"nextprime_2^511": int(tessaryn.nt_nextprime(str(2 ** 511))), "2^511+1299": 2 ** 511 + 1299,
              "nextprime_2^511+2^100": int(tessaryn.nt_nextprime(str(2 ** 511 + 2 ** 100)))}
    for k in range(3):
        primes[f"random_{k}"] = prime_of(rng, 512)
    primes["p-1_smooth"] = smooth_minus_one_prime(rng, 512)

    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        for b, ns in semis.items():
            for i, n in enumerate(ns):
                f.write(f"F b{b}_{i} {n}\n")
        for name, p in primes.items():
            f.write(f"P {name} {p}\n")
        cases = f.name
    try:
        env = dict(os.environ, TESSARYN_BENCH_NT_INPUT=cases)
        out = subprocess.run([bench_program("bench_nt"), "--benchmark_format=json", "--benchmark_repetitions=3",
                              "--benchmark_min_time=0.05", "--benchmark_filter=Factorint|Isprime"],
                             capture_output=True, text=True, check=True, env=env).stdout
    finally:
        os.unlink(cases)
    core = {}
    for row in json.loads(out)["benchmarks"]:
        if row.get("run_type") != "iteration":
            continue
        if row.get("error_occurred"):
            sys.exit(f"{row['run_name']}: {row.get('error_message')}")
        t = row["cpu_time"] * {"ms": 1e-3, "us": 1e-6, "ns": 1e-9}[row["time_unit"]]
        core[row["run_name"]] = min(t, core.get(row["run_name"], t))

    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    ratios = []
    for b, ns in semis.items():
        for n in ns[:3]:  # the answer equals PARI's
            got = [(int(p), e) for p, e in tessaryn.nt_factorint(str(n))[1]]
            assert got[0][0] * got[1][0] == n and all(tessaryn.nt_isprime(str(p)) for p, _ in got), n
        ours = sum(core[f"BM_Factorint/b{b}_{i}"] for i in range(len(ns))) / len(ns)
        worst = max(core[f"BM_Factorint/b{b}_{i}"] for i in range(len(ns)))
        pari = gp_mean("v", ns, "factor(v[i])", 20)
        ratios.append(pari / ours)
        print(f"factorint {b:3d} bits  tessaryn {ours * 1e3:8.3f} ms (slowest {worst * 1e3:7.3f})   "
              f"pari {pari * 1e3:8.3f} ms   ratio {pari / ours:5.2f}x")
    proof_ratios = []
    for name, p in primes.items():
        assert tessaryn.nt_isprime(str(p))
        ours = core[f"BM_Isprime/{name}"]
        pari = gp_mean("v", [p], "isprime(v[i])", 20)
        aprcl, verdict = gp_once(f"isprime({p}, 2)")
        assert verdict == "1"
        q = cofactor_of_n_minus_1(p)
        cof = gp_once(f"isprime({q})")[0] if q else None
        proof = min(aprcl, cof) if cof is not None else pari
        ratios.append(pari / ours)
        proof_ratios.append(proof / ours)
        cof_text = f"{cof * 1e3:8.1f} ms ({q.bit_length()} bits)" if cof is not None else "       -          "
        print(f"isprime {name:22s} tessaryn {ours * 1e3:8.3f} ms   pari {pari * 1e3:8.3f} ms   ratio {pari / ours:5.2f}x   "
              f"pari aprcl {aprcl * 1e3:7.1f} ms   pari isprime(q) {cof_text}   vs proof {proof / ours:5.2f}x")
    print(f"worst ratio: {min(ratios):.2f}x (goal: at least 0.50x); isprime against PARI's proofs: "
          f"worst {min(proof_ratios):.2f}x")


if __name__ == "__main__":
    main()
