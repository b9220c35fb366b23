// The program text reader: text -> s-expressions with spans.
//
// Reading is iterative (a stack of open lists), so nesting is limited only by
// memory; s-expressions are destroyed without recursion as well.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "ast/command.h"
#include "ast/literal.h"
#include "ast/span.h"

namespace tessaryn::egraph {

struct SExpr {
  enum class Kind : std::uint8_t { Literal, Atom, List };
  Kind kind = Kind::List;
  Span span;
  Literal lit;               // Literal
  Symbol atom;               // Atom: the word's text
  std::vector<SExpr> items;  // List

  SExpr() = default;
  SExpr(SExpr&&) noexcept = default;
  SExpr& operator=(SExpr&& o) noexcept;
  SExpr(const SExpr&) = delete;
  SExpr& operator=(const SExpr&) = delete;
  ~SExpr();

  bool is_atom() const noexcept { return kind == Kind::Atom; }
  bool is_list() const noexcept { return kind == Kind::List; }
  bool is_literal() const noexcept { return kind == Kind::Literal; }

  // Accessors of the command parser; on mismatch a ParseError with this
  // s-expression's span and "expected {what}" (or the integer/string forms).
  std::expected<Symbol, ParseError> expect_atom(std::string_view what) const;
  std::expected<const std::vector<SExpr>*, ParseError> expect_list(std::string_view what) const;
  struct Call {
    Symbol head;
    Span span;
    const SExpr* args;   // the children after the head
    std::size_t n_args;
    const SExpr& arg(std::size_t i) const { return args[i]; }
  };
  std::expected<Call, ParseError> expect_call(std::string_view what) const;
  std::expected<std::uint64_t, ParseError> expect_uint(std::string_view what) const;
  std::expected<std::string, ParseError> expect_string(std::string_view what) const;
};

// Reading position in one shared source file; `asked` is the offset at the
// last question to the stop check.
struct Cursor {
  std::shared_ptr<const SourceFile> file;
  std::size_t offset = 0;
  std::size_t asked = 0;
};

// All s-expressions of the file, or the first error.
std::expected<std::vector<SExpr>, ParseError> read_all_sexprs(std::shared_ptr<const SourceFile> file);
// One complete s-expression (atom, literal or whole list).
std::expected<SExpr, ParseError> read_sexpr(Cursor& cursor);
// Skips white space (Unicode White_Space) and ';' comments up to a line feed.
void skip_layout(Cursor& cursor);

}  // namespace tessaryn::egraph
