"""Budget frames, the cancel flag and their Python functions."""

import threading

import pytest

import tessaryn


@pytest.fixture(autouse=True)
def clean_state():
    tessaryn.clear_cancel()
    yield
    while tessaryn.is_budget_active():
        tessaryn.pop_budget()
    tessaryn.clear_cancel()


def run_in_thread(fn):
    result = {}

    def target():
        try:
            result["value"] = fn()
        except BaseException as e:  # noqa: BLE001 - handed back to the test
            result["error"] = e

    t = threading.Thread(target=target)
    t.start()
    t.join()
    if "error" in result:
        raise result["error"]
    return result.get("value")


def test_frames_push_and_pop():
    assert not tessaryn.is_budget_active()
    tessaryn.push_budget()
    assert tessaryn.is_budget_active()
    tessaryn.push_budget(max_steps=10)
    tessaryn.pop_budget()
    assert tessaryn.is_budget_active()
    tessaryn.pop_budget()
    assert not tessaryn.is_budget_active()
    with pytest.raises(RuntimeError, match=r"^pop_budget\(\) called with no active budget on this thread$"):
        tessaryn.pop_budget()


def test_seed_is_read_from_the_innermost_frame_only():
    assert tessaryn.budget_seed() is None
    tessaryn.push_budget(seed=7)
    assert tessaryn.budget_seed() == 7
    tessaryn.push_budget(max_steps=5)
    assert tessaryn.budget_seed() is None
    tessaryn.pop_budget()
    assert tessaryn.budget_seed() == 7
    tessaryn.push_budget(seed=2**64 - 1)
    assert tessaryn.budget_seed() == 2**64 - 1


def test_live_big_integers_are_counted_and_a_byte_limit_refuses():
    assert tessaryn.budget_bytes_used() == 0  # no frame
    n = 7**400_000
    limbs = (n.bit_length() + 63) // 64 * 8  # the bytes of its magnitude, in 64-bit limbs
    pool = tessaryn.ExprPool()
    x = pool.symbol("x")
    # A frame counts what is held live beyond what was held when it was
    # pushed (and installs the counting hooks).
    tessaryn.push_budget(max_bytes=limbs // 2)
    used, live = tessaryn.budget_bytes_used(), tessaryn.gmp_live_bytes()
    big = pool.integer(n)  # the pool holds the number from now on
    grown_used = tessaryn.budget_bytes_used() - used
    grown_live = tessaryn.gmp_live_bytes() - live
    assert limbs <= grown_used <= 2 * limbs and limbs <= grown_live <= 2 * limbs, (limbs, grown_used, grown_live)
    # Now more is held than the frame allows: work that polls the budget is refused.
    with pytest.raises(tessaryn.BudgetExceededError) as info:
        tessaryn.diff(x * big, x)
    assert info.value.code == "E-BUDGET-004"
    tessaryn.pop_budget()
    # Under a frame with room for a second such number the same work passes.
    tessaryn.push_budget(max_bytes=3 * limbs)
    big2 = pool.integer(n + 1)
    assert tessaryn.diff(x * big2, x).value == big2
    tessaryn.pop_budget()

    del big, big2, x, pool  # the last references: the pool and its numbers go
    assert tessaryn.gmp_live_bytes() - live < limbs // 2


@pytest.mark.parametrize("kwargs", [
    {"wall_ms": 0}, {"wall_ms": -0.0}, {"wall_ms": 1e300}, {"wall_ms": 2.5},
    {"max_steps": 0}, {"max_steps": 2**64 - 1}, {"max_bytes": 0}, {"seed": 0},
])
def test_accepted_limits(kwargs):
    tessaryn.push_budget(**kwargs)
    assert tessaryn.is_budget_active()


@pytest.mark.parametrize("wall_ms", [-1, float("nan"), float("inf"), float("-inf")])
def test_wall_limit_must_be_finite_and_non_negative(wall_ms):
    with pytest.raises(ValueError, match=r"^wall_ms must be a finite, non-negative number of milliseconds$"):
        tessaryn.push_budget(wall_ms=wall_ms)
    assert not tessaryn.is_budget_active()


@pytest.mark.parametrize("kwargs, exc, pattern", [
    ({"wall_ms": "1"}, TypeError, r"^argument 'wall_ms': "),
    ({"max_steps": "1"}, TypeError, r"^argument 'max_steps': "),
    ({"seed": 1.5}, TypeError, r"^argument 'seed': "),
    ({"max_bytes": -1}, OverflowError, r""),
    ({"max_steps": 2**64}, OverflowError, r""),
    ({"steps": 1}, TypeError, r"^push_budget\(\) got an unexpected keyword argument 'steps'$"),
])
def test_arguments_that_do_not_convert(kwargs, exc, pattern):
    with pytest.raises(exc, match=pattern) as info:
        tessaryn.push_budget(**kwargs)
    if exc is TypeError and pattern.startswith("^argument"):
        assert isinstance(info.value.__cause__, TypeError)
    assert not tessaryn.is_budget_active()


def test_argument_matching_messages():
    with pytest.raises(TypeError, match=r"^push_budget\(\) takes from 0 to 4 positional arguments but 5 were given$"):
        tessaryn.push_budget(1, 2, 3, 4, 5)
    with pytest.raises(TypeError, match=r"^push_budget\(\) got multiple values for argument 'wall_ms'$"):
        tessaryn.push_budget(1, wall_ms=2)
    with pytest.raises(TypeError, match=r"^_decimal_to_int\(\) missing 1 required positional argument: 's'$"):
        tessaryn._decimal_to_int()
    with pytest.raises(TypeError, match=r"^_decimal_to_int\(\) takes 1 positional arguments but 2 were given$"):
        tessaryn._decimal_to_int("1", "2")
    # Positional arguments fill the parameters in order; None means no limit.
    tessaryn.push_budget(None, 5, 9)
    assert tessaryn.budget_seed() == 9


def test_frames_belong_to_their_thread():
    tessaryn.push_budget(seed=3)

    def other():
        assert not tessaryn.is_budget_active()
        with pytest.raises(RuntimeError, match="no active budget on this thread"):
            tessaryn.pop_budget()
        tessaryn.push_budget(seed=4)
        return tessaryn.budget_seed()

    assert run_in_thread(other) == 4
    assert tessaryn.budget_seed() == 3


def test_a_thread_that_ends_leaves_no_frames_behind():
    def push_and_leave():
        for _ in range(3):
            tessaryn.push_budget(max_steps=1)
        return tessaryn.is_budget_active()

    assert run_in_thread(push_and_leave)
    assert not tessaryn.is_budget_active()


def test_cancel_flag_is_process_wide():
    assert not tessaryn.is_cancelled()
    run_in_thread(tessaryn.request_cancel)
    assert tessaryn.is_cancelled()
    assert run_in_thread(tessaryn.is_cancelled)
    tessaryn.clear_cancel()
    assert not tessaryn.is_cancelled()


def test_context_counter_functions_answer_none():
    assert tessaryn._note_context_push() is None
    assert tessaryn._note_context_pop() is None
    assert tessaryn._note_context_pop() is None  # an unbalanced pop is harmless
