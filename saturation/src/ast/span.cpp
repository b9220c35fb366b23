/*
 * Builds source spans and renders them as the location text of error messages. Spans store byte
 * offsets only; render works out lines and columns by scanning the file's text from its start, so
 * making a span stays cheap and the cost falls on reporting.
 */
#include "ast/span.h"

#include <cstring>

#include <fmt/format.h>

#include "util/internal_error.h"

namespace tessaryn::egraph {
namespace {

struct LineCol {
  std::size_t line, col;
};

// UTF-8 bytes after the first of a character have the form 10xxxxxx: 0xA9 & 0xC0 is 0x80, while a
// lead byte such as 0xC3 gives 0xC0.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Line and column (1-based, columns in characters) of the character that
// starts at byte `offset`, or of the position just after the last character
// when offset is the text size.
LineCol position(std::string_view text, std::size_t offset) {
  LineCol p{1, 1};
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (is_continuation(c)) continue;
    // The line feed belongs to the line it ends. In "ab\nc", offset 2 is 1:3 and offset 3 is 2:1.
    if (c == '\n') {
      ++p.line;
      p.col = 1;
    } else {
      ++p.col;
    }
  }
  return p;
}

}  // namespace

Span Span::text_span(std::shared_ptr<const SourceFile> file, std::size_t start, std::size_t end) {
  // These checks let text() and render() index the file without testing bounds again.
  if (!file || start > end || end > file->text.size()) internal_error("invalid text span");
  Span s;
  s.kind_ = Kind::Text;
  s.file_ = std::move(file);
  s.start_ = start;
  s.end_ = end;
  return s;
}

Span Span::host(const char* file, std::uint32_t line, std::uint32_t column) noexcept {
  Span s;
  s.kind_ = Kind::Host;
  s.host_file_ = file;
  s.start_ = line;
  s.end_ = column;
  return s;
}

Span Span::here(std::source_location loc) noexcept {
  const char* name = loc.file_name();
  // Points into the same string instead of copying, so the name keeps its static lifetime.
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  return host(name, loc.line(), loc.column());
}

// The view points into the shared file's text and is valid only while something still owns that
// file.
std::string_view Span::text() const {
  if (kind_ != Kind::Text) internal_error("the text of a span without source text was asked for");
  return std::string_view(file_->text).substr(start_, end_ - start_);
}

std::string Span::render() const {
  switch (kind_) {
    case Kind::Panic:
      internal_error("a span without location was rendered");
    case Kind::Host:
      return fmt::format("At {}:{} of {}", start_, end_, host_file_);
    case Kind::Text:
      break;
  }
  std::string_view src = file_->text;
  LineCol a = position(src, start_);
  std::size_t last = start_;
  if (end_ > start_) {
    // The end is exclusive, so the last character is found by stepping back to its first byte. For
    // a two-byte character at bytes 0..2, last goes from 1 to 0 and the span renders as 1:1-1. An
    // empty span keeps last at its start.
    last = end_ - 1;
    while (last > start_ && is_continuation(static_cast<unsigned char>(src[last]))) --last;
  }
  LineCol b = position(src, last);
  std::string_view txt = text();
  if (file_->name) {
    if (a.line == b.line) return fmt::format("In {}:{}-{} of {}: {}", a.line, a.col, b.col, *file_->name, txt);
    return fmt::format("In {}:{}-{}:{} of {}: {}", a.line, a.col, b.line, b.col, *file_->name, txt);
  }
  if (a.line == b.line) return fmt::format("In {}:{}-{}: {}", a.line, a.col, b.col, txt);
  return fmt::format("In {}:{}-{}:{}: {}", a.line, a.col, b.line, b.col, txt);
}

}  // namespace tessaryn::egraph
