"""Writes test_recurrence_asymptotics_reference.json: connection constants C
of u(n) ~ C*rho**n*n**alpha for classical sequences, from their closed-form
asymptotics evaluated by mpmath (30 digits). Run with the PATH python3."""
import json
from pathlib import Path

import mpmath as mp

mp.mp.dps = 30
OUT = {
    # C(2n, n) ~ 4^n / sqrt(pi n)
    "central_binomial": str(1 / mp.sqrt(mp.pi)),
    # Catalan ~ 4^n / (sqrt(pi) n^(3/2))
    "catalan": str(1 / mp.sqrt(mp.pi)),
    # Motzkin ~ sqrt(27/(4 pi)) 3^n / n^(3/2)
    "motzkin": str(mp.sqrt(27 / (4 * mp.pi))),
    # Apery ~ (1+sqrt2)^(4n+2) / (2^(9/4) pi^(3/2) n^(3/2))
    "apery": str((1 + mp.sqrt(2)) ** 2 / (2 ** mp.mpf(2.25) * mp.pi ** mp.mpf(1.5))),
    "apery_rho": str(17 + 12 * mp.sqrt(2)),
}
Path(__file__).with_name("test_recurrence_asymptotics_reference.json").write_text(json.dumps(OUT, indent=1) + "\n")
