// Replays the fuzz corpora of the two persistence readers (tests/fuzz/corpus,
// kept by tests/fuzz/fuzz.sh): every input must end in success or an IoError
// value, and what reads successfully must write and read back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/dag_format.h"
#include "kernel/pool_file.h"

namespace tessaryn::fuzz_corpus_test {
namespace {

namespace fs = std::filesystem;
using pool_persist::IoError;

std::vector<fs::path> corpus(std::string_view reader) {
  fs::path dir = fs::path(TESSARYN_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / reader;
  std::vector<fs::path> files;
  if (fs::is_directory(dir)) {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::span<const uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A well-formed error value: a code of its family and a display text.
void expect_error_value(const IoError& e) {
  EXPECT_TRUE(e.code().starts_with("E-IO-") || e.code().starts_with("E-BUDGET-")) << e.code();
  EXPECT_FALSE(e.message().empty());
}

// A re-read may refuse only because the rewritten bytes, being more compact,
// allow less expansion than the input did.
bool is_allowance_refusal(const IoError& e) {
  const IoError::Io* io = e.get_if<IoError::Io>();
  return e.is_invalid_data() && io->text.find("more than its input accounts for") != std::string::npos;
}

TEST(FuzzCorpus, DagBytes) {
  auto files = corpus("dag_bytes");
  ASSERT_FALSE(files.empty()) << "no corpus under tests/fuzz/corpus/dag_bytes";
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.filename().string());
    std::string bytes = contents(f);
    ExprPool pool;
    auto roots = pool_persist::read_dag_bytes(pool, bytes);
    if (!roots) {
      expect_error_value(roots.error());
      continue;
    }
    std::size_t len = pool.len();
    auto back = pool_persist::read_dag_bytes(pool, pool_persist::dag_to_bytes(pool, *roots));
    if (!back) {
      EXPECT_TRUE(is_allowance_refusal(back.error())) << back.error().message();
      continue;
    }
    EXPECT_EQ(*back, *roots);
    EXPECT_EQ(pool.len(), len);
  }
}

TEST(FuzzCorpus, PoolFile) {
  auto files = corpus("pool_file");
  ASSERT_FALSE(files.empty()) << "no corpus under tests/fuzz/corpus/pool_file";
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.filename().string());
    std::string bytes = contents(f);
    pool_persist::MemorySource src(as_bytes(bytes));
    auto pool = pool_persist::load_pool_source(src);
    // The file itself, read through the buffered file source, ends the same way.
    ExprPool from_file;
    auto read = pool_persist::load_pool_file_into(f.string(), from_file);
    if (!pool) {
      expect_error_value(pool.error());
      ASSERT_FALSE(read);
      ASSERT_TRUE(std::holds_alternative<IoError>(read.error()));
      EXPECT_EQ(std::get<IoError>(read.error()), pool.error());
      continue;
    }
    ASSERT_TRUE(read);
    const ExprPool& p = **pool;
    ASSERT_EQ(from_file.len(), p.len());
    std::string again = pool_persist::pool_file_bytes(p);
    EXPECT_EQ(pool_persist::pool_file_bytes(from_file), again);
    pool_persist::MemorySource src2(as_bytes(again));
    auto q = pool_persist::load_pool_source(src2);
    if (!q) {
      EXPECT_TRUE(is_allowance_refusal(q.error())) << q.error().message();
      continue;
    }
    ASSERT_EQ((*q)->len(), p.len());
    for (ExprId id = 0; id < p.len(); ++id) ASSERT_TRUE((*q)->node(id) == p.node(id)) << id;
  }
}

}  // namespace
}  // namespace tessaryn::fuzz_corpus_test
