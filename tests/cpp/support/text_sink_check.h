// Text sinks for the tests of text forms: one that fails on demand, and the
// check that a text form stops at a sink's first failure.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "poly/text_sink.h"

namespace tessaryn::testing_support {

// Accepts `budget` writes, then fails every write with a reason naming the
// attempt; counts the attempts so a writer that goes on after a failure is
// seen.
class FailingSink final : public poly::TextSink {
 public:
  explicit FailingSink(int budget) : budget_(budget) {}
  poly::SinkResult write(std::string_view text) override {
    ++attempts;
    if (budget_ == 0) return std::unexpected(poly::SinkFailure{"full at attempt " + std::to_string(attempts)});
    --budget_;
    written.append(text);
    return {};
  }
  std::string written;
  int attempts = 0;

 private:
  int budget_;
};

// The text a text form writes into a string sink (which never fails).
inline std::string text_of(const std::function<poly::SinkResult(poly::TextSink&)>& write) {
  std::string out;
  poly::StringSink sink(out);
  EXPECT_TRUE(write(sink).has_value());
  return out;
}

// For every point at which a sink can start failing: the text form returns
// exactly the sink's first failure, makes no write after it, and what was
// written is a prefix of the full text.
inline void expect_stops_at_first_failure(const std::function<poly::SinkResult(poly::TextSink&)>& write,
                                          const std::string& full) {
  for (int budget = 0;; ++budget) {
    FailingSink sink(budget);
    const poly::SinkResult r = write(sink);
    EXPECT_EQ(full.rfind(sink.written, 0), 0u) << sink.written;
    if (r.has_value()) {
      EXPECT_EQ(sink.written, full);
      EXPECT_GT(budget, 0);
      break;
    }
    EXPECT_EQ(r.error(), poly::SinkFailure{"full at attempt " + std::to_string(budget + 1)});
    EXPECT_EQ(sink.attempts, budget + 1);
    ASSERT_LT(budget, 100);
  }
}

}  // namespace tessaryn::testing_support
