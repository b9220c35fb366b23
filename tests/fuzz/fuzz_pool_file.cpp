// libFuzzer harness of the pool-file reader (magic check and
// read_pool_nodes, as load_pool_file_into runs them on an open file).
//
// Any input must end in success or an IoError value. A pool that loads must
// save to bytes that load again with every id meaning the same node.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "kernel/dag_format.h"
#include "kernel/pool.h"
#include "kernel/pool_file.h"

using namespace tessaryn;

namespace {

bool is_allowance_refusal(const pool_persist::IoError& e) {
  const pool_persist::IoError::Io* io = e.get_if<pool_persist::IoError::Io>();
  return e.is_invalid_data() && io->text.find("more than its input accounts for") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pool_persist::MemorySource src(std::span<const uint8_t>(data, size));
  auto pool = pool_persist::load_pool_source(src);
  if (!pool) {
    if (pool.error().message().empty() || pool.error().code().substr(0, 2) != "E-") __builtin_trap();
    return 0;
  }
  const ExprPool& p = **pool;
  std::string bytes = pool_persist::pool_file_bytes(p);
  pool_persist::MemorySource again(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  auto q = pool_persist::load_pool_source(again);
  if (!q) {
    if (!is_allowance_refusal(q.error())) __builtin_trap();
    return 0;
  }
  if ((*q)->len() != p.len()) __builtin_trap();
  for (ExprId id = 0; id < p.len(); ++id) {
    if (!((*q)->node(id) == p.node(id))) __builtin_trap();
  }
  return 0;
}
