/*
 * Gives each base sort its name, its primitives and its conversion back to a literal term. A
 * primitive is a lambda over the argument words: it decodes them, computes, and returns either an
 * encoded result or `none()` when the operation has no value. Registration looks up the other
 * sorts that the signatures mention, so the registry must already be able to find those when
 * `register_primitives` runs. Text operations work on interned strings and intern their result.
 */
#include "sort/base.h"

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "ast/typecheck.h"
#include "util/internal_error.h"

namespace tessaryn::egraph {
namespace {

using Vals = std::span<const Value>;

// Counts non-overlapping occurrences of `needle` in `hay`, left to right; an
// empty needle matches at every character boundary.
std::int64_t count_matches(std::string_view hay, std::string_view needle) {
  // Searching for an empty needle would never advance `pos`, so this case is counted directly.
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped; the extra 1 is the
  // boundary after the last character, so a two-character text gives 3.
  if (needle.empty()) {
    std::int64_t chars = 0;
    for (char c : hay)
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    return chars + 1;
  }
  std::int64_t n = 0;
  std::size_t pos = 0;
  while ((pos = hay.find(needle, pos)) != std::string_view::npos) {
    ++n;
    // Stepping over the whole match keeps matches from overlapping: "aa" occurs once in "aaa".
    pos += needle.size();
  }
  return n;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) {
    // Every character boundary is a match (as for count-matches).
    std::string out(to);
    // Copies one whole UTF-8 character at a time, so the replacement never splits a multi-byte
    // sequence. With "-" as replacement, "ab" becomes "-a-b-".
    for (std::size_t i = 0; i < text.size();) {
      std::size_t len = 1;
      while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) ++len;
      out.append(text.substr(i, len));
      out.append(to);
      i += len;
    }
    return out;
  }
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // The search resumes after the match in the source text, so inserted text is not searched
    // again: replacing "aa" by "a" in "aaaa" gives "aa", not "a".
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// The comparisons "<", ">", "<=", ">=" of the numbers `a(values)` and
// `b(values)` of two values of `self`: the unit value when the comparison
// holds, else no value.
template <class First, class Second>
void add_comparisons(TypeRegistry& reg, const SortRef& self, const SortRef& unit, First a, Second b) {
  // The last entry of a signature is the result sort. With a NaN operand all four f64 comparisons
  // are false, so none of them yields a value.
  std::vector<SortRef> cmp{self, self, unit};
  auto holds = [](bool yes) { return yes ? some(unit_value()) : none(); };
  // The lambdas capture by value because they outlive this call inside the registry.
  add_fixed(reg, "<", cmp, [=](Vals v, EngineAccess*) { return holds(a(v) < b(v)); });
  add_fixed(reg, ">", cmp, [=](Vals v, EngineAccess*) { return holds(a(v) > b(v)); });
  add_fixed(reg, "<=", cmp, [=](Vals v, EngineAccess*) { return holds(a(v) <= b(v)); });
  add_fixed(reg, ">=", cmp, [=](Vals v, EngineAccess*) { return holds(a(v) >= b(v)); });
}

}  // namespace

// A failed lookup names the sort type by its full name.
std::shared_ptr<const UnitSort> get_sort_unit(const TypeRegistry& reg) {
  return reg.get_sort<UnitSort>("vintra::sort::unit::UnitSort");
}
std::shared_ptr<const BoolSort> get_sort_bool(const TypeRegistry& reg) {
  return reg.get_sort<BoolSort>("vintra::sort::bool::BoolSort");
}
std::shared_ptr<const I64Sort> get_sort_i64(const TypeRegistry& reg) {
  return reg.get_sort<I64Sort>("vintra::sort::i64::I64Sort");
}
std::shared_ptr<const F64Sort> get_sort_f64(const TypeRegistry& reg) {
  return reg.get_sort<F64Sort>("vintra::sort::f64::F64Sort");
}
std::shared_ptr<const StringSort> get_sort_string(const TypeRegistry& reg) {
  return reg.get_sort<StringSort>("vintra::sort::string::StringSort");
}

// ---- Unit ----

Symbol UnitSort::name() const {
  // The symbol is built on the first call and reused afterwards; the other sorts do the same.
  static const Symbol s("Unit");
  return s;
}

void UnitSort::register_primitives(const SortRef& self, TypeRegistry& reg) const {
  // The 3 counts two arguments and the result. The comparison is on words, so for e-class ids it
  // says only that the two ids differ.
  reg.add_primitive(std::make_shared<UniformPrimitive>(Symbol("!="), 3, nullptr, self, [](Vals v, EngineAccess*) {
    return v[0] != v[1] ? some(unit_value()) : none();
  }));
}

std::optional<ExtractedTerm> UnitSort::extract_term(Value, ExtractorAccess&, TermDagAccess& dag) const {
  return ExtractedTerm{1, dag.add_literal(Literal::unit())};
}

PrimitiveRef make_value_eq_primitive(SortRef unit) {
  return std::make_shared<UniformPrimitive>(Symbol("value-eq"), 3, nullptr, std::move(unit),
                                            [](Vals v, EngineAccess*) {
                                              return v[0] == v[1] ? some(unit_value()) : none();
                                            });
}

// ---- bool ----

Symbol BoolSort::name() const {
  static const Symbol s("bool");
  return s;
}

void BoolSort::register_primitives(const SortRef& self, TypeRegistry& reg) const {
  // Operands are tested against zero rather than compared with 1, so any non-zero word counts as
  // true, and results are rebuilt through `bool_value`.
  auto t = [](Value v) { return v.bits != 0; };
  add_fixed(reg, "not", {self, self}, [t](Vals v, EngineAccess*) { return some(bool_value(!t(v[0]))); });
  add_fixed(reg, "and", {self, self, self},
            [t](Vals v, EngineAccess*) { return some(bool_value(t(v[0]) && t(v[1]))); });
  add_fixed(reg, "or", {self, self, self}, [t](Vals v, EngineAccess*) { return some(bool_value(t(v[0]) || t(v[1]))); });
  add_fixed(reg, "xor", {self, self, self}, [t](Vals v, EngineAccess*) { return some(bool_value(t(v[0]) != t(v[1]))); });
  add_fixed(reg, "=>", {self, self, self}, [t](Vals v, EngineAccess*) { return some(bool_value(!t(v[0]) || t(v[1]))); });
}

std::optional<ExtractedTerm> BoolSort::extract_term(Value v, ExtractorAccess&, TermDagAccess& dag) const {
  return ExtractedTerm{1, dag.add_literal(Literal::of_bool(v.bits != 0))};
}

// ---- i64 ----

Symbol I64Sort::name() const {
  static const Symbol s("i64");
  return s;
}

void I64Sort::register_primitives(const SortRef& self, TypeRegistry& reg) const {
  SortRef unit = get_sort_unit(reg);
  SortRef boolean = get_sort_bool(reg);
  SortRef str = get_sort_string(reg);
  using I = std::int64_t;
  auto a = [](Vals v) { return value_i64(v[0]); };
  auto b = [](Vals v) { return value_i64(v[1]); };

  // Compares the raw words as unsigned numbers, whatever the sort. This is not the numeric order
  // of i64: -1 has the largest word, so `ordering-min` of -1 and 1 is 1. Use "min" and "max" for
  // signed order.
  auto ordering = [](bool want_min) {
    return [want_min](Vals v, EngineAccess*) -> ApplyResult {
      if (v.size() != 2) internal_error("ordering takes two values");
      bool first = want_min ? v[0].bits <= v[1].bits : v[0].bits >= v[1].bits;
      return some(first ? v[0] : v[1]);
    };
  };
  reg.add_primitive(std::make_shared<UniformPrimitive>(Symbol("ordering-min"), 3, nullptr, nullptr, ordering(true)));
  reg.add_primitive(std::make_shared<UniformPrimitive>(Symbol("ordering-max"), 3, nullptr, nullptr, ordering(false)));

  std::vector<SortRef> bin{self, self, self};
  add_fixed(reg, "+", bin, [=](Vals v, EngineAccess*) {
    I r;
    // The builtin reports overflow through its return value, so `r` is used only when the exact
    // result fits. The maximum i64 plus 1 gives no value.
    return __builtin_add_overflow(a(v), b(v), &r) ? none() : some(i64_value(r));
  });
  add_fixed(reg, "-", bin, [=](Vals v, EngineAccess*) {
    I r;
    return __builtin_sub_overflow(a(v), b(v), &r) ? none() : some(i64_value(r));
  });
  add_fixed(reg, "*", bin, [=](Vals v, EngineAccess*) {
    I r;
    return __builtin_mul_overflow(a(v), b(v), &r) ? none() : some(i64_value(r));
  });
  // The minimum divided by -1 would be 2^63, which doesn't fit, and C++ leaves both `/` and `%`
  // undefined for that pair. Both primitives therefore test it before computing.
  auto bad_division = [](I x, I y) { return y == 0 || (x == std::numeric_limits<I>::min() && y == -1); };
  add_fixed(reg, "/", bin, [=](Vals v, EngineAccess*) {
    return bad_division(a(v), b(v)) ? none() : some(i64_value(a(v) / b(v)));
  });
  // The remainder takes the sign of the dividend: -7 % 3 is -1, matching -7 / 3 = -2.
  add_fixed(reg, "%", bin, [=](Vals v, EngineAccess*) {
    return bad_division(a(v), b(v)) ? none() : some(i64_value(a(v) % b(v)));
  });
  add_fixed(reg, "&", bin, [=](Vals v, EngineAccess*) { return some(i64_value(a(v) & b(v))); });
  add_fixed(reg, "|", bin, [=](Vals v, EngineAccess*) { return some(i64_value(a(v) | b(v))); });
  add_fixed(reg, "^", bin, [=](Vals v, EngineAccess*) { return some(i64_value(a(v) ^ b(v))); });
  add_fixed(reg, "<<", bin, [](Vals v, EngineAccess*) {
    // The unsigned test also rejects negative counts, since -1 reads as 2^64 - 1. Shifting a
    // 64-bit word by 64 or more would be undefined.
    if (v[1].bits >= 64) return none();
    // Shifts the unsigned word, so bits pushed past the top are dropped and 1 << 63 gives the
    // minimum i64.
    return some(Value{v[0].bits << v[1].bits});
  });
  add_fixed(reg, ">>", bin, [=](Vals v, EngineAccess*) {
    if (v[1].bits >= 64) return none();
    // Shifts the signed number, so the sign is kept: -8 >> 1 is -4.
    return some(i64_value(a(v) >> static_cast<int>(v[1].bits)));
  });
  add_fixed(reg, "not-i64", {self, self}, [](Vals v, EngineAccess*) { return some(Value{~v[0].bits}); });
  add_fixed(reg, "log2", {self, self}, [=](Vals v, EngineAccess*) {
    if (a(v) <= 0) return none();
    // Rounds down: 10 has 60 leading zeros in its word, so the result is 63 - 60 = 3. Zero and
    // negative inputs have been turned away above.
    return some(i64_value(63 - std::countl_zero(v[0].bits)));
  });
  add_comparisons(reg, self, unit, a, b);
  // Unlike the Unit comparisons, which give no value when they fail, these return true or false in
  // both cases.
  std::vector<SortRef> bcmp{self, self, boolean};
  add_fixed(reg, "bool-=", bcmp, [=](Vals v, EngineAccess*) { return some(bool_value(a(v) == b(v))); });
  add_fixed(reg, "bool-<", bcmp, [=](Vals v, EngineAccess*) { return some(bool_value(a(v) < b(v))); });
  add_fixed(reg, "bool->", bcmp, [=](Vals v, EngineAccess*) { return some(bool_value(a(v) > b(v))); });
  add_fixed(reg, "bool-<=", bcmp, [=](Vals v, EngineAccess*) { return some(bool_value(a(v) <= b(v))); });
  add_fixed(reg, "bool->=", bcmp, [=](Vals v, EngineAccess*) { return some(bool_value(a(v) >= b(v))); });
  add_fixed(reg, "min", bin, [=](Vals v, EngineAccess*) { return some(i64_value(std::min(a(v), b(v)))); });
  add_fixed(reg, "max", bin, [=](Vals v, EngineAccess*) { return some(i64_value(std::max(a(v), b(v)))); });
  add_fixed(reg, "to-string", {self, str},
            [=](Vals v, EngineAccess*) { return some(string_value(Symbol(std::to_string(a(v))))); });
  // Takes two strings but is registered here because its result is an i64, passed as `self`.
  reg.add_primitive(std::make_shared<UniformPrimitive>(
      Symbol("count-matches"), 3, str, self, [](Vals v, EngineAccess*) {
        return some(i64_value(count_matches(value_string(v[0]).str(), value_string(v[1]).str())));
      }));
}

std::optional<ExtractedTerm> I64Sort::extract_term(Value v, ExtractorAccess&, TermDagAccess& dag) const {
  return ExtractedTerm{1, dag.add_literal(Literal::of_int(value_i64(v)))};
}

// ---- f64 ----

Symbol F64Sort::name() const {
  static const Symbol s("f64");
  return s;
}

void F64Sort::register_primitives(const SortRef& self, TypeRegistry& reg) const {
  // The i64 sort is needed for the conversions in both directions, so it has to be registered
  // before these primitives.
  SortRef i64 = get_sort_i64(reg);
  SortRef unit = get_sort_unit(reg);
  SortRef str = get_sort_string(reg);
  auto a = [](Vals v) { return value_f64(v[0]); };
  auto b = [](Vals v) { return value_f64(v[1]); };
  std::vector<SortRef> bin{self, self, self};
  add_fixed(reg, "+", bin, [=](Vals v, EngineAccess*) { return some(f64_value(a(v) + b(v))); });
  add_fixed(reg, "-", bin, [=](Vals v, EngineAccess*) { return some(f64_value(a(v) - b(v))); });
  add_fixed(reg, "*", bin, [=](Vals v, EngineAccess*) { return some(f64_value(a(v) * b(v))); });
  add_fixed(reg, "/", bin, [=](Vals v, EngineAccess*) {
    // -0.0 equals 0.0, so both zeros are refused as divisors. A NaN divisor passes the test and
    // gives NaN.
    return b(v) == 0.0 ? none() : some(f64_value(a(v) / b(v)));
  });
  add_fixed(reg, "%", bin, [=](Vals v, EngineAccess*) {
    // `fmod` keeps the sign of the dividend: -5.5 % 2 is -1.5.
    return b(v) == 0.0 ? none() : some(f64_value(std::fmod(a(v), b(v))));
  });
  add_fixed(reg, "^", bin, [=](Vals v, EngineAccess*) { return some(f64_value(std::pow(a(v), b(v)))); });
  // Flips only the sign bit, so 0.0 becomes -0.0 and a NaN keeps its payload.
  add_fixed(reg, "neg", {self, self},
            [](Vals v, EngineAccess*) { return some(Value{v[0].bits ^ (std::uint64_t{1} << 63)}); });
  add_comparisons(reg, self, unit, a, b);
  add_fixed(reg, "min", bin, [=](Vals v, EngineAccess*) {
    double x = a(v), y = b(v);
    // A NaN operand loses to the other one; the result is NaN only when both are.
    if (std::isnan(x)) return some(v[1]);
    if (std::isnan(y)) return some(v[0]);
    // Operands that compare equal can differ in bits only as -0.0 and 0.0. The choice makes -0.0
    // the smaller in either argument order, so the result doesn't depend on it.
    if (x == y) return some(std::signbit(x) ? v[0] : v[1]);
    return some(x < y ? v[0] : v[1]);
  });
  add_fixed(reg, "max", bin, [=](Vals v, EngineAccess*) {
    double x = a(v), y = b(v);
    if (std::isnan(x)) return some(v[1]);
    if (std::isnan(y)) return some(v[0]);
    // The mirror of "min": of the two zeros, 0.0 wins.
    if (x == y) return some(std::signbit(x) ? v[1] : v[0]);
    return some(x > y ? v[0] : v[1]);
  });
  add_fixed(reg, "abs", {self, self},
            [](Vals v, EngineAccess*) { return some(Value{v[0].bits & ~(std::uint64_t{1} << 63)}); });
  // Integers beyond 2^53 may be rounded: 2^53 + 1 becomes 2^53.
  add_fixed(reg, "to-f64", {i64, self},
            [](Vals v, EngineAccess*) { return some(f64_value(static_cast<double>(value_i64(v[0])))); });
  add_fixed(reg, "to-i64", {self, i64}, [=](Vals v, EngineAccess*) {
    // Out-of-range casts to an integer are undefined in C++, so NaN and both ends are handled
    // before the cast: NaN gives 0 and the ends saturate.
    double x = a(v);
    if (std::isnan(x)) return some(i64_value(0));
    // The constant is 2^63, one more than the largest i64. That largest value has no exact double,
    // so the test is `>=` against 2^63. The lower end, -2^63, is itself a valid i64, hence the
    // strict `<` below.
    if (x >= 9223372036854775808.0) return some(i64_value(std::numeric_limits<std::int64_t>::max()));
    if (x < -9223372036854775808.0) return some(i64_value(std::numeric_limits<std::int64_t>::min()));
    // Drops the fraction toward zero: -2.7 gives -2.
    return some(i64_value(static_cast<std::int64_t>(std::trunc(x))));
  });
  add_fixed(reg, "to-string", {self, str},
            [=](Vals v, EngineAccess*) { return some(string_value(Symbol(float_display_text(a(v))))); });
}

std::optional<ExtractedTerm> F64Sort::extract_term(Value v, ExtractorAccess&, TermDagAccess& dag) const {
  return ExtractedTerm{1, dag.add_literal(Literal::of_float(value_f64(v)))};
}

// ---- String ----

Symbol StringSort::name() const {
  static const Symbol s("String");
  return s;
}

void StringSort::register_primitives(const SortRef& self, TypeRegistry& reg) const {
  // Takes any number of strings, hence no fixed count, and joins them in argument order.
  reg.add_primitive(std::make_shared<UniformPrimitive>(Symbol("+"), std::nullopt, self, nullptr, [](Vals v, EngineAccess*) {
    std::string out;
    for (Value x : v) out += value_string(x).str();
    return some(string_value(Symbol(out)));
  }));
  // The arguments are the text, the part to look for and its replacement, in that order.
  add_fixed(reg, "replace", {self, self, self, self}, [](Vals v, EngineAccess*) {
    return some(string_value(
        Symbol(replace_all(value_string(v[0]).str(), value_string(v[1]).str(), value_string(v[2]).str()))));
  });
}

std::optional<ExtractedTerm> StringSort::extract_term(Value v, ExtractorAccess&, TermDagAccess& dag) const {
  return ExtractedTerm{1, dag.add_literal(Literal::of_string(value_string(v)))};
}

}  // namespace tessaryn::egraph
