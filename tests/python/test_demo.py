"""The tour that `make demo` runs: it must run to its end and show the
answers it announces."""
import os
import subprocess
import sys

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "demo.py")


def test_the_tour_runs_and_shows_its_answers():
    done = subprocess.run([sys.executable, DEMO], capture_output=True, text=True, timeout=120, env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    out = done.stdout
    for line in [
        "lim sin(x)/x at 0 = 1",
        "lim log(x+1) - log(x) at ∞ = 0",
        "solve x² - 2x - 3 = 0: [{x: 3}, {x: -1}]",
        "Σ 1/(k(k+1)) for k ≥ 1 = 1",
        "u' = v, v' = -u, u(0) = 1, v(0) = 0: [cos(t), (-1 * sin(t))]",
        "eigenvalues of [[2, 1], [1, 2]] : {1: 1, 3: 1}",
        "order of S_8: 40320",
        "as intended -> BudgetExceededError: E-BUDGET-002",
        "The tour ran to its end.",
    ]:
        assert line in out, line
