// Source locations of the engine's program text.
//
// A SourceFile is made once per parse and shared by every span of that parse.
// A Span is one of: no location (Panic), a byte range of a source file
// (Text), or a place in the engine's own code (Host). Every engine error that
// carries a span starts its message with `Span::render`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace tessaryn::egraph {

struct SourceFile {
  std::optional<std::string> name;  // absent for text handed over directly
  std::string text;                 // UTF-8
};

class Span {
 public:
  enum class Kind : std::uint8_t { Panic, Text, Host };

  // No location.
  Span() noexcept = default;
  // Bytes start..end (exclusive) of the file; start <= end <= text size.
  static Span text_span(std::shared_ptr<const SourceFile> file, std::size_t start, std::size_t end);
  // A place in the engine's code; the file name must be a static string.
  static Span host(const char* file, std::uint32_t line, std::uint32_t column) noexcept;
  // The caller's own place (file base name, line, column).
  static Span here(std::source_location loc = std::source_location::current()) noexcept;

  Kind kind() const noexcept { return kind_; }
  const std::shared_ptr<const SourceFile>& file() const noexcept { return file_; }
  std::size_t start() const noexcept { return start_; }
  std::size_t end() const noexcept { return end_; }
  const char* host_file() const noexcept { return host_file_; }

  // The source text of a Text span; asking a Panic or Host span is a broken
  // invariant.
  std::string_view text() const;
  // "In l:c-c: text", "In l:c-l2:c2 of f: text", "At l:c of f", ...; rendering
  // a Panic span is a broken invariant.
  std::string render() const;

 private:
  Kind kind_ = Kind::Panic;
  std::shared_ptr<const SourceFile> file_;
  std::size_t start_ = 0;  // Host: line
  std::size_t end_ = 0;    // Host: column
  const char* host_file_ = nullptr;
};

}  // namespace tessaryn::egraph
