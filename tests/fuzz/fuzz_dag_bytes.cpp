// libFuzzer harness of the expression-DAG reader (read_dag_bytes).
//
// Any input must end in success or an IoError value: no crash, no sanitizer
// report, no allocation beyond the input's scale. What reads successfully
// must also write and read back to the same roots in the same pool.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "kernel/dag_format.h"
#include "kernel/pool.h"

using namespace tessaryn;

namespace {

// A read that fails only because its bytes are more compact than the input's
// allows less expansion: the one failure a re-read may show.
bool is_allowance_refusal(const pool_persist::IoError& e) {
  const pool_persist::IoError::Io* io = e.get_if<pool_persist::IoError::Io>();
  return e.is_invalid_data() && io->text.find("more than its input accounts for") != std::string::npos;
}

void check_error(const pool_persist::IoError& e) {
  if (e.message().empty() || e.code().substr(0, 2) != "E-") __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ExprPool pool;
  auto roots = pool_persist::read_dag_bytes(pool, std::span<const uint8_t>(data, size));
  if (!roots) {
    check_error(roots.error());
    return 0;
  }
  std::size_t len = pool.len();
  std::string again = pool_persist::dag_to_bytes(pool, *roots);
  auto back = pool_persist::read_dag_bytes(pool, again);
  if (!back) {
    if (!is_allowance_refusal(back.error())) __builtin_trap();
    return 0;
  }
  if (*back != *roots || pool.len() != len) __builtin_trap();
  return 0;
}
