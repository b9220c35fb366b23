# Every dependency comes from Debian's packages (scripts/setup installs them).
find_package(PkgConfig REQUIRED)
pkg_check_modules(GMP  REQUIRED IMPORTED_TARGET gmp)
pkg_check_modules(MPFR REQUIRED IMPORTED_TARGET mpfr)

# FLINT, arb and antic ship neither pkg-config files nor CMake configs.
# Never add /usr/include/flint to the include path: its perm.h, hashmap.h,
# arith.h ... would shadow project headers.
find_path(FLINT_INCLUDE_DIR flint/flint.h REQUIRED)
find_library(FLINT_LIBRARY NAMES flint REQUIRED)
find_library(ARB_LIBRARY NAMES flint-arb arb REQUIRED)
find_library(ANTIC_LIBRARY NAMES antic REQUIRED)

add_library(flint::flint INTERFACE IMPORTED)
set_target_properties(flint::flint PROPERTIES
  INTERFACE_LINK_LIBRARIES "${FLINT_LIBRARY};PkgConfig::MPFR;PkgConfig::GMP")
add_library(flint::arb INTERFACE IMPORTED)
set_target_properties(flint::arb PROPERTIES
  INTERFACE_LINK_LIBRARIES "${ARB_LIBRARY};flint::flint")
add_library(flint::antic INTERFACE IMPORTED)
set_target_properties(flint::antic PROPERTIES
  INTERFACE_LINK_LIBRARIES "${ANTIC_LIBRARY};flint::flint")

find_package(TBB REQUIRED CONFIG)
find_package(absl REQUIRED CONFIG)
find_package(fmt REQUIRED CONFIG)
find_package(Threads REQUIRED)

set(Python_EXECUTABLE /usr/bin/python3)
# One look-up for the module and for the tests that embed the interpreter
# (tests/cpp/python_*): each find_package(Python) runs the interpreter many
# times, and a look-up per test folder made up most of the configure time.
find_package(Python 3.11 EXACT REQUIRED COMPONENTS Interpreter Development.Module Development.Embed)

# LLVM is looked up lazily by the run-time compiler's folder only, so that
# its headers never reach the rest of the code.
