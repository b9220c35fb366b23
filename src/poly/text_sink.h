// The text sink that text forms of records write into: a writer of UTF-8
// text that may fail. A text form stops at the sink's first failure and
// returns it unchanged; part of the text may already have been written.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tessaryn::poly {

// Why a sink refused text (its own words).
struct SinkFailure {
  std::string reason;
  friend bool operator==(const SinkFailure&, const SinkFailure&) = default;
};

using SinkResult = std::expected<void, SinkFailure>;

class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual SinkResult write(std::string_view text) = 0;
};

// Appends to a string; never fails.
class StringSink final : public TextSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  SinkResult write(std::string_view text) override {
    out_.append(text);
    return {};
  }

 private:
  std::string& out_;
};

}  // namespace tessaryn::poly
