/*
 * Turns one stored node into a single line of text by appending to one string: the kind name, an
 * opening brace, the fields that the kind's case picks, and a closing brace. Children are printed
 * as their numeric ids and never looked up, so no pool is needed, nothing recurses, and the text
 * stays as small as the node itself even for a deep expression.
 */
#include "kernel/debug_text.h"

#include <span>

#include "kernel/display.h"

namespace tessaryn {

namespace {

void ids(std::string& out, std::span<const ExprId> list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(list[i]);
  }
  out += ']';
}

// Only the quote and the backslash are escaped, so a"b comes out as "a\"b"; other bytes, line
// breaks included, pass through unchanged. Working byte by byte leaves UTF-8 intact, as neither
// character occurs inside a multibyte sequence.
void quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string debug_text(const ExprData& node) {
  std::string out(kind_name(node.kind()));
  out += " { ";
  switch (node.kind()) {
    case Kind::Symbol:
      out += "name: ";
      quoted(out, node.name());
      out += ", domain: ";
      out += domain_name(node.domain());
      out += node.symbol_commutative() ? ", commutative: true" : ", commutative: false";
      break;
    case Kind::Integer:
      out += "value: " + node.integer().to_string();
      break;
    case Kind::Rational:
      out += "value: " + node.rational().to_string();
      break;
    case Kind::Float:
      out += "value: ";
      display::fmt_float_plain(node.flt(), node.prec(), out);
      // Printed beside the value so that floats whose digits read alike still differ in the text
      // when their precisions do.
      out += ", prec: " + std::to_string(node.prec());
      break;
    case Kind::Add:
    case Kind::Mul:
      out += "args: ";
      ids(out, node.args());
      break;
    case Kind::Pow:
      out += "base: " + std::to_string(node.base()) + ", exp: " + std::to_string(node.exp());
      break;
    case Kind::Func:
      out += "name: ";
      quoted(out, node.name());
      out += ", args: ";
      ids(out, node.args());
      break;
    case Kind::Predicate:
      out += "kind: ";
      out += predicate_kind_name(node.predicate_kind());
      out += ", args: ";
      ids(out, node.args());
      break;
    case Kind::Forall:
    case Kind::Exists:
      out += "var: " + std::to_string(node.var()) + ", body: " + std::to_string(node.body());
      break;
    case Kind::Piecewise:
      // With no branches the loop adds nothing and the list reads "[]".
      out += "branches: [";
      for (std::size_t i = 0; i < node.branch_count(); ++i) {
        if (i) out += ", ";
        out += '(' + std::to_string(node.condition(i)) + ", " + std::to_string(node.value(i)) + ')';
      }
      out += "], default: " + std::to_string(node.default_value());
      break;
    case Kind::BigO:
      out += "arg: " + std::to_string(node.arg());
      break;
    case Kind::RootSum:
      out += "poly: " + std::to_string(node.poly()) + ", var: " + std::to_string(node.var()) +
             ", body: " + std::to_string(node.body());
      break;
  }
  out += " }";
  return out;
}

}  // namespace tessaryn
