# tessaryn: the two commands a newcomer needs are `make demo` and `make test`.
BUILD_DIR ?= build
PYTHON    := /usr/bin/python3
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all setup configure build demo test test-cpp test-python bench fuzz tsan clean

all: build

setup:
	@./scripts/setup

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

configure: setup $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The demo needs only the Python module: no test or benchmark is built.
demo: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tessaryn_py
	PYTHONPATH=$(BUILD_DIR)/python $(PYTHON) examples/demo.py

test: build test-cpp test-python

# Every test has a time limit (TIMEOUT on the gtest cases, --timeout for the
# rest), so a hang fails one test instead of stopping the run.
test-cpp:
	cd $(BUILD_DIR) && ctest --output-on-failure --timeout 300 -j $(JOBS)

# pytest exits with status 5 when it collects nothing; that is a failure here.
# Two passes on pytest-xdist: the tests in parallel processes, then those
# marked serial (they measure wall time, thread progress or signals) in at
# most two processes, whatever the number of cores: each then has a core to
# itself and no other work runs beside them (one process where there is one
# core).
# Each test has the limit of tests/python/pytest.ini; a test over it ends its
# worker process, which xdist replaces before the run goes on.
# The test modules' rewritten bytecode is kept under the build folder, so
# that the serial pass's processes reuse what the parallel pass compiled
# (rewriting the asserts of every module takes each process seconds).
PYTEST := PYTHONPATH=$(BUILD_DIR)/python PYTHONDONTWRITEBYTECODE= PYTHONPYCACHEPREFIX=$(abspath $(BUILD_DIR))/pycache \
  $(PYTHON) -m pytest -p no:cacheprovider -q
SERIAL_JOBS := $(shell [ $(JOBS) -ge 2 ] && echo 2 || echo 1)
test-python:
	$(PYTEST) -n $(JOBS) -m "not serial" tests/python
	$(PYTEST) -n $(SERIAL_JOBS) -m serial tests/python

# The benchmark programs are not part of the default build (no test needs them).
bench: build
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b; done

# Fuzzes the persistence readers with libFuzzer (tests/fuzz/fuzz.sh; set
# FUZZ_SECONDS per reader and FUZZ_JOBS processes, e.g. make fuzz FUZZ_SECONDS=60).
fuzz:
	./tests/fuzz/fuzz.sh

# ThreadSanitizer run of the concurrent code, in its own build folder: the
# kernel's pool and pool files under many threads, budgets and cancellation,
# the parallel simplifiers (fork-join, level-scheduled, the strategy choice,
# per-thread assumption stacks), the e-graph driver's per-thread caches,
# batch evaluation (register programs and compiled functions), the
# Risch-Norman workers, the complex-ball services, FLINT's per-thread
# layout check and clean-up, the polling factorisation (also on several
# threads at once), and the Python calls' kept worker threads and
# per-thread stores (embedded interpreter). Each line is "test
# program:gtest filter". Any report fails the run. oneTBB is built
# instrumented from Debian's source package (scripts/tsan_tbb, once, into
# $(TSAN_TBB)): against Debian's
# uninstrumented libtbb its parallel loops report races that are none. GMP,
# MPFR, FLINT, abseil and CPython stay uninstrumented: a race inside them
# is not seen.
TSAN_DIR ?= build-tsan
TSAN_TBB ?= $(TSAN_DIR)/onetbb
TSAN_RUNS := \
  test_kernel:'*Concurrent*:*Thread*:BernoulliTable.BuiltOnceAndShared' \
  test_budget:'*Concurrent*:*Thread*' \
  test_simplify:'ParallelSimplify.*:WideLoops.*:Strategy.*:AssumptionStack.ScopesAndOtherThreads:Batch.*' \
  test_simplify_egraph:'EgraphDriver.ThreadsAgree' \
  test_eval:'Programs.BatchesAreVariableMajor' \
  test_jit:'Compiled.BatchPathsEqualSingleCalls' \
  test_integrate_risch_norman:'RischNorman.*' \
  test_flint:'ComplexServices.ThreadsComputeTheSameBalls:LayoutSelfTest.ComputedOnceForAllThreads:ThreadCleanup.*' \
  test_nt:'NumberTheory.FactorisationPollsTheBudget:NumberTheory.FactorisationOnSeveralThreadsAtOnce' \
  test_python_frame:'Worker.*:Interrupts.*:Budgets.CancelFromAnotherThreadStopsWork:ThreadStores.*:Classes.ThreadTiedInstances'
TSAN_TARGETS := $(foreach r,$(TSAN_RUNS),$(firstword $(subst :, ,$(r))))
tsan: setup
	./scripts/tsan_tbb $(TSAN_TBB)
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTESSARYN_SANITIZE=thread -DTESSARYN_BUILD_BENCH=OFF \
	  -DTBB_DIR=$(abspath $(TSAN_TBB))/lib/cmake/TBB $(CMAKE_ARGS)
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TARGETS)
	@for r in $(TSAN_RUNS); do \
	  t=$${r%%:*}; f=$${r#*:}; \
	  if ! ldd $(TSAN_DIR)/tests/$$t | grep -q '$(abspath $(TSAN_TBB))/lib/libtbb'; then \
	    echo "$$t does not load the instrumented libtbb of $(TSAN_TBB)"; exit 1; \
	  fi; \
	  echo "== $$t --gtest_filter=$$f (ThreadSanitizer)"; \
	  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 $$TSAN_OPTIONS" \
	    $(TSAN_DIR)/tests/$$t --gtest_filter="$$f" || exit 1; \
	done

clean:
	rm -rf $(BUILD_DIR)
