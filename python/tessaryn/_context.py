"""Context blocks for tessaryn: ambient budgets, assumptions and symbol domains.

    with context(budget={"max_steps": 10_000}, domain="positive"):
        ...

While a block is open, ``ExprPool.symbol`` called without a domain takes the
domain of the innermost block that names one (``active_domain``). The blocks
are tracked per thread and per asyncio task; the library keeps a process-wide
count of open blocks (``_note_context_push`` / ``_note_context_pop``) so that
it consults this module only while some block is open.
"""

import contextvars

__all__ = ["context", "active_domain"]

# The domains of the open blocks on this thread or task, innermost last
# (None for a block that names no domain).
_domains = contextvars.ContextVar("tessaryn_context_domains", default=())


def active_domain():
    """The domain of the innermost open block that names one, or None."""
    for domain in reversed(_domains.get()):
        if domain is not None:
            return domain
    return None


class context:
    """A block with an ambient budget, assumption scope and symbol domain.

    ``budget`` is a mapping of ``push_budget`` keywords (``wall_ms``,
    ``max_steps``, ``seed``, ``max_bytes``); ``assumptions`` an
    ``Assumptions`` object; ``domain`` a ``Domain`` or a domain name. A block
    is entered once and left on the thread that entered it.
    """

    __slots__ = ("_budget", "_assumptions", "_domain", "_pushed", "_token")

    def __init__(self, *, budget=None, assumptions=None, domain=None):
        self._budget = dict(budget) if budget is not None else None
        self._assumptions = assumptions
        self._domain = domain
        self._pushed = None
        self._token = None

    def __enter__(self):
        import tessaryn

        if self._pushed is not None:
            raise RuntimeError("a tessaryn context block cannot be entered twice")
        pushed = []
        try:
            if self._budget is not None:
                tessaryn.push_budget(**self._budget)
                pushed.append(tessaryn.pop_budget)
            if self._assumptions is not None:
                tessaryn.push_assumptions(self._assumptions)
                pushed.append(tessaryn.pop_assumptions)
        except BaseException:
            for pop in reversed(pushed):
                pop()
            raise
        self._token = _domains.set(_domains.get() + (self._domain,))
        tessaryn._note_context_push()
        self._pushed = pushed
        return self

    def __exit__(self, exc_type, exc, tb):
        import tessaryn

        pushed, self._pushed = self._pushed, None
        try:
            tessaryn._note_context_pop()
            _domains.reset(self._token)
        finally:
            for pop in reversed(pushed):
                pop()
        return False
