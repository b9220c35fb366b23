// The pool file: saving (temporary file, links at the temporary path,
// failures, durability path), loading (not found versus other failures, the
// container checks), ids kept across a round trip, older versions, and
// saving while other threads intern.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "kernel/dag_format.h"
#include "kernel/pool_file.h"
#include "persist_test_util.h"

namespace tessaryn::pool_file_test {
namespace {

namespace fs = std::filesystem;
using persist_test::Bytes;
using pool_persist::IoError;
using pool_persist::load_pool_file_into;
using pool_persist::PoolFileNotFound;
using pool_persist::save_pool_file;

// A fresh directory under the system's temporary directory, removed at the
// end of the test.
struct TempDir {
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tessaryn-pool-file-XXXXXX").string();
    char* d = ::mkdtemp(tmpl.data());
    if (d == nullptr) std::abort();
    path = d;
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
  std::string operator/(std::string_view name) const { return (path / name).string(); }
  fs::path path;
};

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The IoError of loading `path` (fails the test on success or not-found).
IoError load_error(const std::string& path) {
  ExprPool pool;
  auto r = load_pool_file_into(path, pool);
  if (r) {
    ADD_FAILURE() << "loaded " << path;
    return IoError::truncated();
  }
  if (!std::holds_alternative<IoError>(r.error())) {
    ADD_FAILURE() << "not found: " << path;
    return IoError::truncated();
  }
  return std::get<IoError>(r.error());
}

std::unique_ptr<ExprPool> load_ok(const std::string& path) {
  auto pool = std::make_unique<ExprPool>();
  auto r = load_pool_file_into(path, *pool);
  if (!r) {
    if (auto* e = std::get_if<IoError>(&r.error())) ADD_FAILURE() << e->message();
    else ADD_FAILURE() << "not found";
    return std::make_unique<ExprPool>();
  }
  return pool;
}

// Every id of `a` means the same node in `b`.
void expect_same_nodes(const ExprPool& a, const ExprPool& b) {
  ASSERT_EQ(a.len(), b.len());
  for (ExprId id = 0; id < a.len(); ++id) {
    ASSERT_TRUE(a.node(id) == b.node(id)) << "id " << id;
    EXPECT_EQ(a.depth(id), b.depth(id));
    EXPECT_EQ(a.is_commutative(id), b.is_commutative(id));
  }
}

TEST(PoolFile, TemporaryPath) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a/b.pool", "a/b.pool.tmp"}, {"b.pool", "b.pool.tmp"}, {"/x/y", "/x/y.tmp"},
      {"a/b/", "a/b.tmp"},          {"", "pool.tmp"},         {"/", "/pool.tmp"},
      {"a/..", "a/../pool.tmp"},    {".", "./pool.tmp"},
  };
  for (auto [path, tmp] : cases) EXPECT_EQ(pool_persist::temporary_path(path), tmp) << path;
}

TEST(PoolFile, EmptyPoolIsTwentyBytes) {
  TempDir dir;
  ExprPool p;
  ASSERT_TRUE(save_pool_file(p, dir / "e.pool"));
  EXPECT_EQ(read_file(dir / "e.pool"), Bytes().header("TSRP", 5, 0).str());
  EXPECT_EQ(load_ok(dir / "e.pool")->len(), 0u);
}

TEST(PoolFile, RoundTripKeepsEveryId) {
  TempDir dir;
  for (uint32_t seed : {7u, 8u}) {
    ExprPool p;
    persist_test::random_pool(p, 20000, seed);
    // Long texts that straddle the 8192-byte buffers of both sides.
    p.symbol(std::string(20000, 'w'), Domain::Real);
    p.func(std::string(8191, 'f'), {0, 1});
    ASSERT_TRUE(save_pool_file(p, dir / "r.pool"));
    EXPECT_EQ(read_file(dir / "r.pool"), pool_persist::pool_file_bytes(p));
    auto q = load_ok(dir / "r.pool");
    expect_same_nodes(p, *q);
  }
}

// A pool with holes (ids an id-block run reserved and never used) is
// written without them: the loaded pool has the same nodes in the same id
// order, every reference renumbered, so sums and products built again in
// the loaded pool find the loaded nodes.
TEST(PoolFile, HolesAreLeftOutAndIdOrderIsKept) {
  TempDir dir;
  ExprPool p;
  persist_test::random_pool(p, 500, 3);
  const auto made = persist_test::pool_with_holes(p, 4, 300);
  ASSERT_GT(p.claimed_ids(), p.len());
  ASSERT_TRUE(save_pool_file(p, dir / "h.pool"));
  EXPECT_EQ(read_file(dir / "h.pool"), pool_persist::pool_file_bytes(p));
  auto q = load_ok(dir / "h.pool");
  ASSERT_EQ(q->len(), p.len());
  std::vector<ExprId> renamed(p.claimed_ids(), 0);
  ExprId next = 0;
  for (ExprId id = 0; id < p.claimed_ids(); ++id) {
    if (p.contains_id(id)) renamed[id] = next++;
  }
  ASSERT_EQ(next, q->len());
  for (ExprId id = 0; id < p.claimed_ids(); ++id) {
    if (!p.contains_id(id)) continue;
    const ExprData& a = p.node(id);
    const ExprData& b = q->node(renamed[id]);
    std::vector<ExprId> children;
    for (ExprId c : a.ids()) children.push_back(renamed[c]);
    ASSERT_TRUE(a.with_ids(IdVec(children)) == b) << "id " << id;
    EXPECT_EQ(to_plain_string(p, id), to_plain_string(*q, renamed[id]));
  }
  for (const auto& ids : made) {
    for (ExprId id : ids) {
      const ExprData& b = q->node(renamed[id]);
      const std::vector<ExprId> ops(b.ids().begin(), b.ids().end());
      if (b.kind() == Kind::Add) EXPECT_EQ(q->add(ops), renamed[id]);
      if (b.kind() == Kind::Mul) EXPECT_EQ(q->mul(ops), renamed[id]);
    }
  }
  // Saved again, the loaded pool (which has no holes) keeps every id.
  auto again = pool_persist::pool_file_bytes(*q);
  pool_persist::MemorySource src(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(again.data()), again.size()));
  auto r = pool_persist::load_pool_source(src);
  ASSERT_TRUE(r.has_value());
  expect_same_nodes(*q, **r);
}

TEST(PoolFile, SaveReplacesAndLeavesNoTemporaryFile) {
  TempDir dir;
  ExprPool p;
  p.symbol("x", Domain::Real);
  write_file(dir / "x", "old content");
  ASSERT_TRUE(save_pool_file(p, dir / "x"));
  EXPECT_FALSE(fs::exists(dir / "x.tmp"));
  EXPECT_EQ(load_ok(dir / "x")->len(), 1u);
  // A directory that does not exist: Io, and nothing is created.
  auto r = save_pool_file(p, dir / "missing/x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoError::Kind::Io);
  EXPECT_EQ(r.error().os_error(), ENOENT);
  EXPECT_EQ(r.error().message(), "io error: No such file or directory");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(PoolFile, SaveNeverFollowsALinkAtTheTemporaryPath) {
  TempDir dir;
  write_file(dir / "victim", "precious");
  fs::create_symlink(dir / "victim", dir / "p.pool.tmp");
  fs::create_symlink(dir / "nowhere", dir / "q.pool.tmp");  // dangling
  ExprPool p;
  p.integer_i32(42);
  ASSERT_TRUE(save_pool_file(p, dir / "p.pool"));
  ASSERT_TRUE(save_pool_file(p, dir / "q.pool"));
  EXPECT_EQ(read_file(dir / "victim"), "precious");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_FALSE(fs::is_symlink(dir / "p.pool"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "p.pool.tmp")));
  EXPECT_EQ(load_ok(dir / "p.pool")->len(), 1u);
  EXPECT_EQ(load_ok(dir / "q.pool")->len(), 1u);
  // The file is created with 0666 before the creation mask.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status(dir / "p.pool").permissions(), static_cast<fs::perms>(0666 & ~mask));
}

TEST(PoolFile, FailedSaveRemovesItsTemporaryFileAndKeepsTheOldFile) {
  TempDir dir;
  ExprPool big;
  persist_test::random_pool(big, 5000, 3);
  ExprPool small;
  small.symbol("x", Domain::Real);
  ASSERT_TRUE(save_pool_file(small, dir / "f.pool"));
  std::string old = read_file(dir / "f.pool");

  // Writing fails: the file-size limit makes write() fail with EFBIG.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim = saved;
  lim.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
  auto r = save_pool_file(big, dir / "f.pool");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().os_error(), EFBIG);
  EXPECT_EQ(r.error().message(), "io error: File too large");
  EXPECT_FALSE(fs::exists(dir / "f.pool.tmp"));
  EXPECT_EQ(read_file(dir / "f.pool"), old);

  // Renaming fails: the path is a non-empty directory.
  fs::create_directories(dir / "d/inner");
  auto d = save_pool_file(small, dir / "d");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().kind(), IoError::Kind::Io);
  EXPECT_NE(d.error().os_error(), 0);
  EXPECT_FALSE(fs::exists(dir / "d.tmp"));
}

TEST(PoolFile, ABudgetStopEndsASaveAndKeepsTheOldFile) {
  TempDir dir;
  ExprPool big;
  persist_test::random_pool(big, 5000, 3);
  ExprPool small;
  small.symbol("x", Domain::Real);
  ASSERT_TRUE(save_pool_file(small, dir / "f.pool"));
  const std::string old = read_file(dir / "f.pool");
  // Records are polled in blocks, each charged a step per record.
  budget::push_budget(budget::Budget{.max_steps = 100});
  auto r = save_pool_file(big, dir / "f.pool");
  budget::pop_budget();
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().budget_refusal(), nullptr);
  EXPECT_EQ(r.error().budget_refusal()->code(), "E-BUDGET-002");
  EXPECT_FALSE(fs::exists(dir / "f.pool.tmp"));
  EXPECT_EQ(read_file(dir / "f.pool"), old);
  // Without the frame the same save goes through.
  ASSERT_TRUE(save_pool_file(big, dir / "f.pool"));
  EXPECT_EQ(load_ok(dir / "f.pool")->len(), big.len());
}

TEST(PoolFile, NotFoundOnlyForAMissingFile) {
  TempDir dir;
  ExprPool empty;
  auto missing = load_pool_file_into(dir / "nothing.pool", empty);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(std::holds_alternative<PoolFileNotFound>(missing.error()));
  // A loop of links cannot be examined: that is an I/O error, not "not found".
  fs::create_symlink(dir / "b", dir / "a");
  fs::create_symlink(dir / "a", dir / "b");
  IoError loop = load_error(dir / "a");
  EXPECT_EQ(loop.os_error(), ELOOP);
  EXPECT_EQ(loop.message(), "io error: Too many levels of symbolic links");
  // A regular file used as a directory.
  write_file(dir / "plain", "x");
  EXPECT_EQ(load_error(dir / "plain/x").os_error(), ENOTDIR);
  // A directory opens but cannot be read: the read error, not "truncated".
  fs::create_directories(dir / "sub");
  EXPECT_EQ(load_error(dir / "sub").os_error(), EISDIR);
  // Permission (only observable when not running as root).
  if (::geteuid() != 0) {
    fs::create_directories(dir / "locked");
    write_file(dir / "locked/p", "TSRP");
    fs::permissions(dir / "locked", fs::perms::none);
    EXPECT_EQ(load_error(dir / "locked/p").os_error(), EACCES);
  }
}

TEST(PoolFile, ContainerChecks) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"empty", "", "pool file truncated or incomplete"},
      {"3 bytes", "TSR", "pool file truncated or incomplete"},
      {"4 other bytes", "TSRD", "not an tessaryn pool file (bad magic)"},
      {"no version", "TSRP\x01", "pool file truncated or incomplete"},
      {"version 0", Bytes().raw("TSRP").u32(0).str(), "unsupported pool file version 0; this build reads versions 1 to 5"},
      {"version 6", Bytes().raw("TSRP").u32(6).u32(0).u64(0).str(),
       "unsupported pool file version 6; this build reads versions 1 to 5"},
      {"no reserved word", Bytes().raw("TSRP").u32(5).str(), "pool file truncated or incomplete"},
      {"no count", Bytes().raw("TSRP").u32(5).u32(0).u32(0).str(), "pool file truncated or incomplete"},
      {"more records than bytes", Bytes().header("TSRP", 5, 3).integer("1").u32(0).str(),
       "pool file truncated or incomplete"},
      {"cut inside a record", Bytes().header("TSRP", 5, 2).integer("1").integer("2345").str().substr(0, 34),
       "pool file truncated or incomplete"},
      {"RootSum in v4", Bytes().header("TSRP", 4, 2).symbol(4, 0, 1, "x").refs(13, {0, 0, 0}).str(),
       "pool file has unknown node tag 13"},
      {"self reference", Bytes().header("TSRP", 5, 3).integer("1").integer("2").refs(6, {0, 2}).str(),
       "io error: pool file node 2 refers to node 2, which is not an earlier node"},
      {"later reference", Bytes().header("TSRP", 5, 2).refs(12, {1}).integer("2").str(),
       "io error: pool file node 0 refers to node 1, which is not an earlier node"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "c.pool", c.bytes);
    EXPECT_EQ(load_error(dir / "c.pool").message(), c.message);
  }
  // Bytes after the last record are ignored.
  write_file(dir / "t.pool", Bytes().header("TSRP", 5, 1).integer("9").raw("trailing").str());
  auto t = load_ok(dir / "t.pool");
  ASSERT_EQ(t->len(), 1u);
  EXPECT_EQ(t->integer_i32(9), 0u);
}

TEST(PoolFile, CountIsCheckedBeforeAnyRecord) {
  std::string b = Bytes().header("TSRP", 5, 3).integer("1").u32(0).str();
  std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(b.data()) + 4, b.size() - 4);
  pool_persist::MemorySource src(data);
  ExprPool p;
  auto r = pool_persist::read_pool_nodes(src, p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoError::Kind::Truncated);
  EXPECT_EQ(p.len(), 0u);
}

// Hand-written files of versions 1 to 4.
TEST(PoolFile, OlderVersions) {
  TempDir dir;
  for (uint32_t v = 1; v <= 4; ++v) {
    SCOPED_TRACE(v);
    Bytes b;
    uint32_t n = 6 + (v >= 2 ? 1 : 0) + (v >= 3 ? 1 : 0);
    b.header("TSRP", v, n)
        .symbol(v, 4, 0, "t")           // 0
        .u8(3).u32(8).text("@inf@")     // 1
        .list(4, {0, 1})                // 2
        .u8(7).text("exp").u32(1).u32(2)  // 3
        .u8(9).u8(0).u32(2).u32(0).u32(3)  // 4: Eq
        .u8(9).u8(10).u32(0);           // 5: False
    if (v >= 2) b.refs(11, {0, 4});     // 6
    if (v >= 3) b.refs(12, {3});        // 7
    write_file(dir / "v.pool", b.str());
    auto p = load_ok(dir / "v.pool");
    ASSERT_EQ(p->len(), std::size_t{n});
    // Ids 0 .. n-1 in record order, each the node the constructors build.
    ExprId t = p->intern(ExprData::symbol("t", Domain::NonNegative, v < 4));
    EXPECT_EQ(t, 0u);
    EXPECT_EQ(p->is_commutative(0), v < 4);
    Float inf(8);
    mpfr_set_inf(inf.get(), 1);
    EXPECT_EQ(p->intern(ExprData::floating(inf, 8)), 1u);
    EXPECT_EQ(p->add({0, 1}), 2u);
    EXPECT_EQ(p->func("exp", {2}), 3u);
    EXPECT_EQ(p->pred_eq(0, 3), 4u);
    EXPECT_EQ(p->pred_false(), 5u);
    if (v >= 2) {
      EXPECT_EQ(p->exists(0, 4), 6u);
    }
    if (v >= 3) {
      EXPECT_EQ(p->big_o(3), 7u);
    }
    EXPECT_EQ(p->len(), std::size_t{n});
  }
}

TEST(PoolFile, NonCanonicalRecordsShiftLaterIds) {
  TempDir dir;
  // Record 2 is a product of one factor: it is that factor, so record 3
  // receives id 2; references still go through the record positions.
  write_file(dir / "s.pool", Bytes()
                                 .header("TSRP", 5, 4)
                                 .symbol(5, 0, 1, "x")
                                 .integer("2")
                                 .list(5, {0})
                                 .refs(6, {2, 1})
                                 .str());
  auto p = load_ok(dir / "s.pool");
  ASSERT_EQ(p->len(), 3u);
  EXPECT_EQ(p->pow(0, 1), 2u);
}

// Saves (to a file and to memory, from two threads) while more threads than
// there are processors intern heavily: entries become ready out of id order
// and writers get descheduled between claiming an id and writing it. Every
// save succeeds, and its file holds the first N nodes of the pool exactly.
TEST(PoolFileConcurrent, SaveWhileManyThreadsIntern) {
  TempDir dir;
  ExprPool p;
  persist_test::random_pool(p, 2000, 11);
  const int kWriters = static_cast<int>(std::max(4u, 2 * std::thread::hardware_concurrency()));
  std::atomic<int> running{kWriters};
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) {
        ExprId a = p.integer_i64(int64_t{1000000} * (t + 1) + i);
        p.add({a, p.symbol("x", Domain::Real), p.func("g", {p.pow(a, a)})});
      }
      --running;
    });
  }
  auto check_prefix = [&](const ExprPool& q) {
    ASSERT_GE(p.len(), q.len());
    for (ExprId id = 0; id < q.len(); ++id) ASSERT_TRUE(p.node(id) == q.node(id)) << id;
  };
  std::atomic<int> memory_rounds{0};
  threads.emplace_back([&] {
    while (running.load() > 0 || memory_rounds.load() < 3) {
      std::string bytes = pool_persist::pool_file_bytes(p);
      pool_persist::MemorySource src(
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
      auto q = pool_persist::load_pool_source(src);
      ASSERT_TRUE(q.has_value());
      check_prefix(**q);
      ++memory_rounds;
    }
  });
  int rounds = 0;
  while (running.load() > 0 || rounds < 3) {
    ASSERT_TRUE(save_pool_file(p, dir / "c.pool"));
    check_prefix(*load_ok(dir / "c.pool"));
    ++rounds;
  }
  for (auto& th : threads) th.join();
  // Once the writers are done, a save holds the whole pool.
  ASSERT_TRUE(save_pool_file(p, dir / "c.pool"));
  auto all = load_ok(dir / "c.pool");
  expect_same_nodes(p, *all);
}

}  // namespace
}  // namespace tessaryn::pool_file_test
