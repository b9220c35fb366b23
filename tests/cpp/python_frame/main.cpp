// Starts the embedded interpreter with tessaryn and the helper module built
// in, then runs the tests.
#include <gtest/gtest.h>

#include "helpers.h"

#include "../support/embedded_python.h"

namespace tessaryn::lib::test {

namespace {
// Starts one embedded Python interpreter for the whole test program and runs Python snippets in
// it. run_python hands each snippet over together with kPrelude, so raises, default_sigint and the
// module T are defined before the snippet begins; main must start the interpreter before the first
// test runs.
constexpr const char* kPrelude = R"PY(
import re, sys, threading, time, gc
import tessaryn
import _frame_test as T

class raises:
    """with raises(ExcType, match=regex) as info: ... (info.value is the exception)."""
    def __init__(self, exc, match=None):
        self.exc, self.match, self.value = exc, match, None
    def __enter__(self):
        return self
    def __exit__(self, et, ev, tb):
        if et is None:
            raise AssertionError(f"{self.exc.__name__} not raised")
        if not issubclass(et, self.exc):
            return False
        if self.match is not None and not re.search(self.match, str(ev)):
            raise AssertionError(f"{str(ev)!r} does not match {self.match!r}")
        self.value = ev
        return True

def default_sigint():
    """SIGINT raises KeyboardInterrupt, also in a process started with it ignored."""
    import signal
    signal.signal(signal.SIGINT, signal.default_int_handler)
)PY";
}  // namespace

std::string run_python(const std::string& code) { return embedded::run_after_prelude(kPrelude, code); }

}  // namespace tessaryn::lib::test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Comes after InitGoogleTest, which removes its own flags from argv, and before RUN_ALL_TESTS,
  // whose tests need the built-in `_frame_test` to be importable.
  tessaryn::lib::embedded::start_interpreter("_frame_test", &tessaryn::lib::test::init_helper_module,
                                             /*signal_handlers=*/true);
  return RUN_ALL_TESTS();
}
