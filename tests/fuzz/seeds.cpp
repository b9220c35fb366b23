// Writes starting inputs for the two fuzz harnesses: byte strings and pool
// files of small random pools (every node kind) and of hand-written older
// versions. Usage: seeds <dag-dir> <pool-dir>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../cpp/kernel/persist_test_util.h"
#include "kernel/dag_format.h"
#include "kernel/pool_file.h"

using namespace tessaryn;
using persist_test::Bytes;

namespace {

void put(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The records of a small DAG of `version`, as the format describes them.
Bytes old_records(uint32_t version, uint32_t& n) {
  Bytes b;
  n = 8 + (version >= 2 ? 2 : 0) + (version >= 3 ? 1 : 0) + (version >= 5 ? 1 : 0);
  b.symbol(version, 0, 1, "x")
      .integer("-12")
      .u8(2).text("3").text("4")
      .u8(3).u32(53).text("1.8000000000000")
      .list(4, {0, 1})
      .list(5, {0, 2})
      .u8(7).text("sin").u32(1).u32(4)
      .u8(8).u32(1).u32(0).u32(5).u32(6);
  if (version >= 2) b.refs(10, {0, 6}).refs(11, {0, 7});
  if (version >= 3) b.refs(12, {5});
  if (version >= 5) b.refs(13, {4, 0, 6});
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: seeds <dag-dir> <pool-dir>\n");
    return 2;
  }
  std::string dag = argv[1], pool = argv[2];
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    ExprPool p;
    std::vector<ExprId> ids = persist_test::random_pool(p, 12 + 6 * seed, seed);
    std::vector<ExprId> roots(ids.end() - 3, ids.end());
    put(dag, "random" + std::to_string(seed), pool_persist::dag_to_bytes(p, roots));
    put(pool, "random" + std::to_string(seed), pool_persist::pool_file_bytes(p));
  }
  for (uint32_t v = 1; v <= 5; ++v) {
    uint32_t n = 0;
    Bytes records = old_records(v, n);
    Bytes d;
    d.header("TSRD", v, n).raw(records.str()).u32(2).u32(n - 1).u32(0);
    put(dag, "version" + std::to_string(v), d.str());
    Bytes f;
    f.header("TSRP", v, n).raw(records.str());
    put(pool, "version" + std::to_string(v), f.str());
  }
  return 0;
}
