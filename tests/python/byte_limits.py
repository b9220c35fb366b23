"""The sweep of byte limits shared by the tests of memory stops. A memory
stop is not met again once the stopped work frees its numbers, so a stop
that some code drops lets the call go on and answer; these tests call a
function under growing byte limits and require a stop (E-BUDGET-004) below
the first answer and the unbudgeted answer from there on."""

import tessaryn as T


def sweep_byte_limits(run, check, *, setup=lambda: None, answers=2, first=4096, ratio=1.3, plus=0,
                      ceiling=10**8):
    """run(setup()) under the limits first, first*ratio + plus, ... until it
    has answered `answers` times (setup() runs outside the limit, so what it
    builds is not charged). Every stop must be E-BUDGET-004 and come before
    the first answer; check(answer, limit) judges each answer. At least one
    limit must stop the call."""
    stops = answered = 0
    limit = first
    while answered < answers:
        assert limit < ceiling, (stops, answered)
        prepared = setup()
        T.push_budget(max_bytes=limit)
        try:
            got = run(prepared)
        except T.BudgetExceededError as e:
            assert e.code == "E-BUDGET-004", (limit, str(e))
            assert answered == 0, f"stopped at {limit} bytes after answering at a smaller limit"
            stops += 1
        else:
            check(got, limit)
            answered += 1
        finally:
            T.pop_budget()
        limit = int(limit * ratio) + plus
    assert stops > 0
