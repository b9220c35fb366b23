// The Unicode and LaTeX printers.
//
// Both printers share one engine and differ only in their texts and a few
// thresholds. A node's rendering depends on its children's texts (parentheses
// by precedence, leading minus signs, one-character exponents, superscripts),
// so the engine renders bottom-up, with an explicit work stack instead of
// recursion. To stay linear in the size of the output, a rendering is not a
// string but a rope: a sequence of literal pieces and references to the ropes
// of children. Each rope records the few facts that parents ask of its text
// (length, first byte, whether it contains "|", whether it could be written
// in superscripts), so deciding never needs the text itself; the final text
// is written once, by one walk over the rope of the root. Renderings are kept
// per id, so a sub-expression shared within a DAG is rendered once.
#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/builtin_names.h"
#include "kernel/display.h"
#include "kernel/display_detail.h"

namespace tessaryn::display {
namespace {

constexpr uint32_t kNoRef = UINT32_MAX;

// --- ropes -------------------------------------------------------------------

class RopeStore {
 public:
  // A literal piece (ref == kNoRef: the bytes [ptr, ptr + len)) or a
  // reference to another rope.
  struct Part {
    const char* ptr;
    uint32_t len;
    uint32_t ref;
  };

  // A literal whose bytes outlive the store (string literals, names stored
  // in the pool).
  static Part fixed(std::string_view s) { return {s.data(), static_cast<uint32_t>(s.size()), kNoRef}; }
  static Part ref(uint32_t rope) { return {nullptr, 0, rope}; }
  // A literal copied into the store.
  Part copy(std::string_view s) {
    char* p = allocate(s.size());
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    return {p, static_cast<uint32_t>(s.size()), kNoRef};
  }

  uint32_t make(std::span<const Part> parts) {
    Node n;
    n.first = static_cast<uint32_t>(parts_.size());
    n.count = static_cast<uint32_t>(parts.size());
    for (const Part& p : parts) {
      parts_.push_back(p);
      if (p.ref != kNoRef) {
        const Node& c = nodes_[p.ref];
        if (n.first_byte < 0) n.first_byte = c.first_byte;
        n.bytes = sat_add(n.bytes, c.bytes);
        n.chars = sat_add(n.chars, c.chars);
        n.has_bar = n.has_bar || c.has_bar;
        n.superscriptable = n.superscriptable && c.superscriptable;
      } else {
        if (p.len > 0 && n.first_byte < 0) n.first_byte = static_cast<unsigned char>(p.ptr[0]);
        n.bytes = sat_add(n.bytes, p.len);
        for (uint32_t i = 0; i < p.len; ++i) {
          const auto c = static_cast<unsigned char>(p.ptr[i]);
          if ((c & 0xC0) != 0x80) ++n.chars;
          if (c == '|') n.has_bar = true;
          if (!(c == '+' || c == '-' || (c >= '0' && c <= '9'))) n.superscriptable = false;
        }
      }
    }
    nodes_.push_back(n);
    return static_cast<uint32_t>(nodes_.size() - 1);
  }
  uint32_t make(std::initializer_list<Part> parts) { return make(std::span<const Part>(parts.begin(), parts.size())); }
  uint32_t text(std::string_view s) { return make({copy(s)}); }

  int first_byte(uint32_t r) const { return nodes_[r].first_byte; }
  bool starts_with_minus(uint32_t r) const { return nodes_[r].first_byte == '-'; }
  bool one_char(uint32_t r) const { return nodes_[r].chars == 1; }
  bool has_bar(uint32_t r) const { return nodes_[r].has_bar; }
  bool superscriptable(uint32_t r) const { return nodes_[r].superscriptable; }

  // Writes the text of rope `r` to `out`, with an explicit stack.
  void flatten(uint32_t r, std::string& out) const {
    const uint64_t total = nodes_[r].bytes;
    if (total < out.max_size() - out.size()) out.reserve(out.size() + total);
    std::vector<std::pair<uint32_t, uint32_t>> stack;  // (rope, next part)
    stack.emplace_back(r, 0);
    while (!stack.empty()) {
      auto& [rope, next] = stack.back();
      const Node& n = nodes_[rope];
      if (next == n.count) {
        stack.pop_back();
        continue;
      }
      const Part& p = parts_[n.first + next++];
      if (p.ref == kNoRef) {
        out.append(p.ptr, p.len);
      } else {
        stack.emplace_back(p.ref, 0);
      }
    }
  }

 private:
  struct Node {
    uint32_t first = 0;
    uint32_t count = 0;
    uint64_t bytes = 0;
    uint64_t chars = 0;  // UTF-8 code points
    int first_byte = -1;  // -1 for the empty text
    bool has_bar = false;
    bool superscriptable = true;  // only "+", "-" and digits
  };

  static uint64_t sat_add(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

  char* allocate(std::size_t n) {
    constexpr std::size_t kBlock = 1 << 16;
    if (n > kBlock / 4) {
      blocks_.push_back(std::make_unique<char[]>(n == 0 ? 1 : n));
      return blocks_.back().get();
    }
    if (n > left_) {
      blocks_.push_back(std::make_unique<char[]>(kBlock));
      cur_ = blocks_.back().get();
      left_ = kBlock;
    }
    char* p = cur_;
    cur_ += n;
    left_ -= n;
    return p;
  }

  std::vector<Part> parts_;
  std::vector<Node> nodes_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cur_ = nullptr;
  std::size_t left_ = 0;
};

using Part = RopeStore::Part;

// --- fixed tables ------------------------------------------------------------

struct GreekName {
  std::string_view name;
  std::string_view latex;
  std::string_view unicode;
};

constexpr std::array<GreekName, 49> kGreek = {{
    {"alpha", "\\alpha", "α"},
    {"beta", "\\beta", "β"},
    {"gamma", "\\gamma", "γ"},
    {"delta", "\\delta", "δ"},
    {"epsilon", "\\epsilon", "ε"},
    {"zeta", "\\zeta", "ζ"},
    {"eta", "\\eta", "η"},
    {"theta", "\\theta", "θ"},
    {"iota", "\\iota", "ι"},
    {"kappa", "\\kappa", "κ"},
    {"lambda", "\\lambda", "λ"},
    {"mu", "\\mu", "μ"},
    {"nu", "\\nu", "ν"},
    {"xi", "\\xi", "ξ"},
    {"pi", "\\pi", "π"},
    {"rho", "\\rho", "ρ"},
    {"sigma", "\\sigma", "σ"},
    {"tau", "\\tau", "τ"},
    {"upsilon", "\\upsilon", "υ"},
    {"phi", "\\phi", "φ"},
    {"chi", "\\chi", "χ"},
    {"psi", "\\psi", "ψ"},
    {"omega", "\\omega", "ω"},
    {"Alpha", "\\Alpha", "Α"},
    {"Beta", "\\Beta", "Β"},
    {"Gamma", "\\Gamma", "Γ"},
    {"Delta", "\\Delta", "Δ"},
    {"Epsilon", "\\Epsilon", "Ε"},
    {"Zeta", "\\Zeta", "Ζ"},
    {"Eta", "\\Eta", "Η"},
    {"Theta", "\\Theta", "Θ"},
    {"Iota", "\\Iota", "Ι"},
    {"Kappa", "\\Kappa", "Κ"},
    {"Lambda", "\\Lambda", "Λ"},
    {"Mu", "\\Mu", "Μ"},
    {"Nu", "\\Nu", "Ν"},
    {"Xi", "\\Xi", "Ξ"},
    {"Pi", "\\Pi", "Π"},
    {"Rho", "\\Rho", "Ρ"},
    {"Sigma", "\\Sigma", "Σ"},
    {"Tau", "\\Tau", "Τ"},
    {"Upsilon", "\\Upsilon", "Υ"},
    {"Phi", "\\Phi", "Φ"},
    {"Chi", "\\Chi", "Χ"},
    {"Psi", "\\Psi", "Ψ"},
    {"Omega", "\\Omega", "Ω"},
    {"lamda", "\\lambda", "λ"},
    {"oo", "\\infty", "∞"},
    {"inf", "\\infty", "∞"},
}};

const GreekName* greek(std::string_view name) {
  for (const GreekName& g : kGreek) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

struct FuncName {
  std::string_view name;
  std::string_view latex;
  std::string_view unicode;
};

// Built-in names written differently in the generic function form.
constexpr std::array<FuncName, 22> kFuncNames = {{
    {"sin", "\\sin", "sin"},
    {"cos", "\\cos", "cos"},
    {"tan", "\\tan", "tan"},
    {"sinh", "\\sinh", "sinh"},
    {"cosh", "\\cosh", "cosh"},
    {"tanh", "\\tanh", "tanh"},
    {"log", "\\ln", "ln"},
    {"asin", "\\arcsin", "arcsin"},
    {"acos", "\\arccos", "arccos"},
    {"atan", "\\arctan", "arctan"},
    {"asinh", "\\operatorname{arsinh}", "asinh"},
    {"acosh", "\\operatorname{arcosh}", "acosh"},
    {"atanh", "\\operatorname{artanh}", "atanh"},
    {"gamma", "\\Gamma", "Γ"},
    {"dilog", "\\operatorname{Li}_2", "Li₂"},
    {"digamma", "\\psi", "ψ"},
    {"trigamma", "\\psi_1", "ψ₁"},
    {"fresnels", "S", "S"},
    {"fresnelc", "C", "C"},
    {"lambert_w", "W", "W"},
    {"bessel_j0", "J_0", "J₀"},
    {"bessel_j1", "J_1", "J₁"},
}};

const FuncName* func_name(std::string_view name) {
  for (const FuncName& f : kFuncNames) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

struct Fraction {
  unsigned num;
  unsigned den;
  std::string_view text;
};

constexpr std::array<Fraction, 18> kFractions = {{
    {1, 2, "½"}, {1, 3, "⅓"}, {1, 4, "¼"}, {1, 5, "⅕"}, {1, 6, "⅙"}, {1, 7, "⅐"},
    {1, 8, "⅛"}, {1, 9, "⅑"}, {1, 10, "⅒"}, {2, 3, "⅔"}, {2, 5, "⅖"}, {3, 4, "¾"},
    {3, 5, "⅗"}, {3, 8, "⅜"}, {4, 5, "⅘"}, {5, 6, "⅚"}, {5, 8, "⅝"}, {7, 8, "⅞"},
}};

std::string_view superscript_char(char c) {
  switch (c) {
    case '+': return "⁺";
    case '-': return "⁻";
    case '0': return "⁰";
    case '1': return "¹";
    case '2': return "²";
    case '3': return "³";
    case '4': return "⁴";
    case '5': return "⁵";
    case '6': return "⁶";
    case '7': return "⁷";
    case '8': return "⁸";
    case '9': return "⁹";
    default: return {};
  }
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string mpz_text(mpz_srcptr z) {
  std::string s;
  detail::append_mpz(s, z);
  return s;
}

// A negative Integer exponent: the Pow goes to a denominator.
bool negative_integer(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  return n.kind() == Kind::Integer && n.integer().sign() < 0;
}

// --- the engine ----------------------------------------------------------------

class PrettyPrinter {
 public:
  PrettyPrinter(const ExprPool& pool, bool latex) : pool_(pool), latex_(latex) {}

  Rendered render(ExprId root) {
    evaluate(root);
    const Item& it = memo_.at(root);
    Rendered out;
    out.precedence = it.prec;
    ropes_.flatten(it.rope, out.text);
    return out;
  }

 private:
  // The rendering of one node. `rope` is its text; for a product, `sign`
  // and `mag` are its sign and the text of its magnitude (a sum writes the
  // sign as its own operator).
  struct Item {
    uint32_t rope;
    uint32_t mag;
    int8_t prec;
    int8_t sign;
  };

  // Renders `root` and everything it needs, children before parents.
  void evaluate(ExprId root) {
    std::vector<std::pair<ExprId, bool>> stack;  // (id, children pushed)
    stack.emplace_back(root, false);
    std::vector<ExprId> deps;
    while (!stack.empty()) {
      auto [id, expanded] = stack.back();
      if (memo_.contains(id)) {
        stack.pop_back();
        continue;
      }
      if (!expanded) {
        stack.back().second = true;
        deps.clear();
        dependencies(pool_.node(id), deps);
        for (auto it = deps.rbegin(); it != deps.rend(); ++it) {
          if (!memo_.contains(*it)) stack.emplace_back(*it, false);
        }
        continue;
      }
      stack.pop_back();
      memo_.emplace(id, compose(pool_.node(id)));
    }
  }

  // The ids whose renderings node `n` is composed from.
  void dependencies(const ExprData& n, std::vector<ExprId>& out) const {
    switch (n.kind()) {
      case Kind::Symbol:
      case Kind::Integer:
      case Kind::Rational:
      case Kind::Float:
        return;
      case Kind::Add:
        for (ExprId t : n.args()) {
          const Kind k = pool_.kind(t);
          if (k != Kind::Integer && k != Kind::Rational && k != Kind::Float) out.push_back(t);
        }
        return;
      case Kind::Mul:
        for (ExprId f : n.args()) {
          const ExprData& fn = pool_.node(f);
          if (fn.kind() == Kind::Integer || fn.kind() == Kind::Rational) continue;
          if (fn.kind() == Kind::Pow && negative_integer(pool_, fn.exp())) {
            out.push_back(fn.base());
          } else {
            out.push_back(f);
          }
        }
        return;
      default:
        for (ExprId c : n.ids()) out.push_back(c);
        return;
    }
  }

  const Item& item(ExprId id) const { return memo_.at(id); }

  Item plain(uint32_t rope, int prec) const { return {rope, rope, static_cast<int8_t>(prec), 1}; }
  Item plain(std::string_view text, int prec) { return plain(ropes_.text(text), prec); }

  uint32_t wrap(uint32_t r) {
    return latex_ ? ropes_.make({RopeStore::fixed("\\left("), RopeStore::ref(r), RopeStore::fixed("\\right)")})
                  : ropes_.make({RopeStore::fixed("("), RopeStore::ref(r), RopeStore::fixed(")")});
  }
  uint32_t wrap_if(uint32_t r, bool cond) { return cond ? wrap(r) : r; }
  // Wrapped when it binds looser than a product or starts with "-".
  uint32_t wrap_factor(const Item& it) {
    return wrap_if(it.rope, it.prec < 20 || ropes_.starts_with_minus(it.rope));
  }

  // `parts` of the rendered ids joined by `sep`.
  uint32_t join(std::span<const ExprId> ids, std::string_view sep) {
    std::vector<Part> parts;
    parts.reserve(ids.size() * 2);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i > 0) parts.push_back(RopeStore::fixed(sep));
      parts.push_back(RopeStore::ref(item(ids[i]).rope));
    }
    return ropes_.make(parts);
  }

  // The Unicode superscript form of rope `r`, when every character has one.
  std::optional<uint32_t> superscript_rope(uint32_t r) {
    if (!ropes_.superscriptable(r)) return std::nullopt;
    std::string text;
    ropes_.flatten(r, text);
    auto sup = superscript(text);
    if (!sup) return std::nullopt;
    return ropes_.text(*sup);
  }

  Item compose(const ExprData& n) {
    switch (n.kind()) {
      case Kind::Symbol: return symbol(n.name());
      case Kind::Integer: return integer(n.integer().get());
      case Kind::Rational: return rational(n.rational());
      case Kind::Float: {
        int prec = 100;
        std::string t = float_text(n, prec);
        return plain(t, prec);
      }
      case Kind::Add: return sum(n);
      case Kind::Mul: return product(n);
      case Kind::Pow: return power(n);
      case Kind::Func: return function(n);
      case Kind::Piecewise: return piecewise(n);
      case Kind::Predicate: return predicate(n);
      case Kind::Forall:
      case Kind::Exists: return binder(n);
      case Kind::BigO:
        return plain(latex_ ? ropes_.make({RopeStore::fixed("\\mathcal{O}\\!\\left("),
                                           RopeStore::ref(item(n.arg()).rope),
                                           RopeStore::fixed("\\right)")})
                            : ropes_.make({RopeStore::fixed("O("), RopeStore::ref(item(n.arg()).rope),
                                           RopeStore::fixed(")")}),
                     100);
      case Kind::RootSum: return root_sum(n);
    }
    return plain(std::string_view{}, 100);
  }

  // --- leaves ---

  Item symbol(std::string_view name) {
    if (const GreekName* g = greek(name)) return plain(ropes_.make({RopeStore::fixed(latex_ ? g->latex : g->unicode)}), 100);
    if (!latex_) return plain(ropes_.make({RopeStore::fixed(name)}), 100);
    auto head_text = [](std::string_view head) {
      const GreekName* g = greek(head);
      return g ? g->latex : head;
    };
    if (auto us = name.find('_'); us != std::string_view::npos) {
      return plain(ropes_.make({RopeStore::fixed("{"), RopeStore::fixed(head_text(name.substr(0, us))),
                                RopeStore::fixed("}_{"), RopeStore::fixed(name.substr(us + 1)),
                                RopeStore::fixed("}")}),
                   100);
    }
    std::size_t letters = 0;
    while (letters < name.size() && is_ascii_letter(name[letters])) ++letters;
    std::size_t digits = letters;
    while (digits < name.size() && is_ascii_digit(name[digits])) ++digits;
    if (letters > 0 && digits > letters && digits == name.size()) {
      return plain(ropes_.make({RopeStore::fixed("{"), RopeStore::fixed(head_text(name.substr(0, letters))),
                                RopeStore::fixed("}_{"), RopeStore::fixed(name.substr(letters)),
                                RopeStore::fixed("}")}),
                   100);
    }
    return plain(ropes_.make({RopeStore::fixed(name)}), 100);
  }

  Item integer(mpz_srcptr z) { return plain(mpz_text(z), mpz_sgn(z) < 0 ? 25 : 100); }

  // The text of |q| as a sum term or coefficient writes it.
  std::string abs_rational_text(mpz_srcptr num, mpz_srcptr den) {
    std::string s;
    if (mpz_cmp_ui(den, 1) == 0) {
      detail::append_mpz(s, num);
      if (!s.empty() && s.front() == '-') s.erase(0, 1);
      return s;
    }
    Rational a(Integer(num).abs(), Integer(den));
    if (latex_) {
      s = "\\frac{";
      detail::append_mpz(s, a.num_ptr());
      s += "}{";
      detail::append_mpz(s, a.den_ptr());
      s += "}";
      return s;
    }
    return unicode_fraction(a);
  }

  Item rational(const Rational& q) {
    if (q.is_integer()) return integer(q.num_ptr());
    const bool negative = q.sign() < 0;
    std::string s = negative ? "-" : "";
    s += abs_rational_text(q.num_ptr(), q.den_ptr());
    if (latex_) return plain(s, 20);
    int prec = s.find('/') != std::string::npos ? 20 : 100;
    if (negative) prec = std::min(prec, 25);
    return plain(s, prec);
  }

  std::string float_text(const ExprData& n, int& prec) {
    std::string t;
    fmt_float_plain(n.flt(), n.prec(), t);
    const auto e = t.find_first_of("eE");
    if (latex_) {
      if (e != std::string::npos && e + 1 != t.size()) {
        std::string_view exponent = std::string_view(t).substr(e + 1);
        if (exponent.front() == '+') exponent.remove_prefix(1);
        std::string s = t.substr(0, e);
        s += " \\times 10^{";
        s += exponent;
        s += "}";
        prec = 20;
        return s;
      }
      prec = !t.empty() && t.front() == '-' ? 25 : 100;
      return t;
    }
    prec = e != std::string::npos ? 20 : (!t.empty() && t.front() == '-' ? 25 : 100);
    return t;
  }

  // --- sums and products ---

  Item sum(const ExprData& n) {
    std::vector<Part> parts;
    const auto terms = n.args();
    parts.reserve(terms.size() * 2);
    for (std::size_t i = 0; i < terms.size(); ++i) {
      const ExprData& t = pool_.node(terms[i]);
      int sign = 1;
      Part mag{};
      switch (t.kind()) {
        case Kind::Integer:
          sign = t.integer().sign() < 0 ? -1 : 1;
          mag = ropes_.copy(abs_rational_text(t.integer().get(), Integer(1).get()));
          break;
        case Kind::Rational:
          sign = t.rational().sign() < 0 ? -1 : 1;
          mag = ropes_.copy(abs_rational_text(t.rational().num_ptr(), t.rational().den_ptr()));
          break;
        case Kind::Float: {
          int prec = 100;
          std::string s = float_text(t, prec);
          if (!s.empty() && s.front() == '-') {
            sign = -1;
            s.erase(0, 1);
          }
          mag = ropes_.copy(s);
          break;
        }
        default: {
          const Item& it = item(terms[i]);
          sign = it.sign;
          mag = RopeStore::ref(it.mag);
          break;
        }
      }
      if (i == 0) {
        if (sign < 0) parts.push_back(RopeStore::fixed("-"));
      } else {
        parts.push_back(RopeStore::fixed(sign < 0 ? " - " : " + "));
      }
      parts.push_back(mag);
    }
    return plain(ropes_.make(parts), 10);
  }

  // `base` raised to the decimal count `n` as a product writes repeated
  // factors.
  uint32_t raised(const Item& base, const std::string& n) {
    const uint32_t b = wrap_if(base.rope, base.prec <= 30);
    if (latex_) {
      if (n.size() == 1) return ropes_.make({RopeStore::ref(b), RopeStore::fixed("^"), ropes_.copy(n)});
      return ropes_.make({RopeStore::ref(b), RopeStore::fixed("^{"), ropes_.copy(n), RopeStore::fixed("}")});
    }
    if (auto sup = superscript(n)) return ropes_.make({RopeStore::ref(b), ropes_.copy(*sup)});
    return ropes_.make({RopeStore::ref(b), RopeStore::fixed("^("), ropes_.copy(n), RopeStore::fixed(")")});
  }

  uint32_t join_pieces(const std::vector<uint32_t>& pieces) {
    std::vector<Part> parts;
    parts.reserve(pieces.size() * 2);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) {
        if (latex_) {
          const int c = ropes_.first_byte(pieces[i]);
          parts.push_back(RopeStore::fixed(((c >= '0' && c <= '9') || c == '.') ? " \\cdot " : " "));
        } else {
          parts.push_back(RopeStore::fixed("·"));
        }
      }
      parts.push_back(RopeStore::ref(pieces[i]));
    }
    return ropes_.make(parts);
  }

  Item product(const ExprData& n) {
    ProductSplit split = split_product(pool_, n.args());
    const auto& others = split.others;
    std::vector<uint32_t> num, den;
    for (std::size_t i = 0; i < others.size();) {
      std::size_t j = i + 1;
      while (j < others.size() && others[j] == others[i]) ++j;
      const std::size_t k = j - i;
      const ExprData& f = pool_.node(others[i]);
      if (f.kind() == Kind::Pow && negative_integer(pool_, f.exp())) {
        Integer m = -pool_.node(f.exp()).integer();
        m *= Integer(static_cast<unsigned long>(k));
        const Item& base = item(f.base());
        if (m.is_one()) {
          den.push_back(latex_ ? wrap_factor(base) : wrap_if(base.rope, base.prec <= 30));
        } else {
          den.push_back(raised(base, m.to_string()));
        }
      } else {
        const Item& it = item(others[i]);
        num.push_back(k == 1 ? wrap_factor(it) : raised(it, std::to_string(k)));
      }
      i = j;
    }

    uint32_t mag;
    const bool unit = mpz_cmp_ui(split.coefficient.num_ptr(), 1) == 0 &&
                      mpz_cmp_ui(split.coefficient.den_ptr(), 1) == 0;
    if (unit && num.empty() && den.empty()) {
      mag = ropes_.make({RopeStore::fixed("1")});
    } else {
      if (unit) {
        if (num.empty()) num.push_back(ropes_.make({RopeStore::fixed("1")}));
      } else {
        const Rational& c = split.coefficient;
        std::string text;
        if (c.is_integer()) {
          detail::append_mpz(text, c.num_ptr());
        } else if (latex_) {
          text = "\\frac{";
          detail::append_mpz(text, c.num_ptr());
          text += "}{";
          detail::append_mpz(text, c.den_ptr());
          text += "}";
        } else {
          text = unicode_fraction(c);
        }
        num.insert(num.begin(), ropes_.text(text));
      }
      const uint32_t top = join_pieces(num);
      if (den.empty()) {
        mag = top;
      } else {
        const uint32_t bottom = join_pieces(den);
        if (latex_) {
          mag = ropes_.make({RopeStore::fixed("\\frac{"), RopeStore::ref(top), RopeStore::fixed("}{"),
                             RopeStore::ref(bottom), RopeStore::fixed("}")});
        } else if (den.size() == 1) {
          mag = ropes_.make({RopeStore::ref(top), RopeStore::fixed("/"), RopeStore::ref(bottom)});
        } else {
          mag = ropes_.make({RopeStore::fixed("("), RopeStore::ref(top), RopeStore::fixed(")/("),
                             RopeStore::ref(bottom), RopeStore::fixed(")")});
        }
      }
    }
    const uint32_t rope = split.sign < 0 ? ropes_.make({RopeStore::fixed("-"), RopeStore::ref(mag)}) : mag;
    return {rope, mag, 20, static_cast<int8_t>(split.sign)};
  }

  // --- powers ---

  Item power(const ExprData& n) {
    const Item& base = item(n.base());
    const ExprData& e = pool_.node(n.exp());
    // 1/k with k >= 2: a root.
    std::optional<std::string> root_index;
    if (e.kind() == Kind::Rational && mpz_cmp_ui(e.rational().num_ptr(), 1) == 0 &&
        mpz_cmp_ui(e.rational().den_ptr(), 2) >= 0) {
      root_index = mpz_text(e.rational().den_ptr());
    }
    if (latex_) {
      if (root_index) {
        if (*root_index == "2") {
          return plain(ropes_.make({RopeStore::fixed("\\sqrt{"), RopeStore::ref(base.rope), RopeStore::fixed("}")}), 30);
        }
        return plain(ropes_.make({RopeStore::fixed("\\sqrt["), ropes_.copy(*root_index), RopeStore::fixed("]{"),
                                  RopeStore::ref(base.rope), RopeStore::fixed("}")}),
                     30);
      }
      if (e.kind() == Kind::Integer && e.integer() == -1L) {
        return plain(ropes_.make({RopeStore::fixed("\\frac{1}{"), RopeStore::ref(wrap_factor(base)),
                                  RopeStore::fixed("}")}),
                     30);
      }
      const uint32_t b = wrap_if(base.rope, base.prec <= 30);
      const uint32_t x = item(n.exp()).rope;
      if (ropes_.one_char(x)) return plain(ropes_.make({RopeStore::ref(b), RopeStore::fixed("^"), RopeStore::ref(x)}), 30);
      return plain(ropes_.make({RopeStore::ref(b), RopeStore::fixed("^{"), RopeStore::ref(x), RopeStore::fixed("}")}), 30);
    }

    const uint32_t b = wrap_if(base.rope, base.prec <= 30);
    if (root_index) {
      std::string_view sign;
      if (*root_index == "2") sign = "√";
      else if (*root_index == "3") sign = "∛";
      else if (*root_index == "4") sign = "∜";
      if (!sign.empty()) return plain(ropes_.make({RopeStore::fixed(sign), RopeStore::ref(b)}), 30);
      if (auto sup = superscript(*root_index)) {
        return plain(ropes_.make({ropes_.copy(*sup), RopeStore::fixed("√"), RopeStore::ref(b)}), 30);
      }
      return plain(ropes_.make({RopeStore::ref(b), RopeStore::fixed("^(1/"), ropes_.copy(*root_index),
                                RopeStore::fixed(")")}),
                   30);
    }
    mpz_srcptr int_exp = nullptr;
    if (e.kind() == Kind::Integer) int_exp = e.integer().get();
    if (e.kind() == Kind::Rational && e.rational().is_integer()) int_exp = e.rational().num_ptr();
    if (int_exp) {
      if (mpz_cmp_ui(int_exp, 1) == 0) return plain(b, 30);
      const std::string digits = mpz_text(int_exp);
      if (auto sup = superscript(digits)) return plain(ropes_.make({RopeStore::ref(b), ropes_.copy(*sup)}), 30);
      return plain(ropes_.make({RopeStore::ref(b), RopeStore::fixed("^("), ropes_.copy(digits), RopeStore::fixed(")")}), 30);
    }
    return plain(ropes_.make({RopeStore::ref(b), RopeStore::fixed("^("), RopeStore::ref(item(n.exp()).rope),
                              RopeStore::fixed(")")}),
                 30);
  }

  // --- functions ---

  Item function(const ExprData& n) {
    const std::string_view name = n.name();
    const auto args = n.args();
    const primitive::BuiltinArity arity = primitive::builtin_arity(name);
    const bool fits = !arity.known || arity.admits(args.size());
    auto arg = [&](std::size_t i) { return item(args[i]).rope; };
    auto R = [](uint32_t r) { return RopeStore::ref(r); };
    auto F = [](std::string_view s) { return RopeStore::fixed(s); };

    if (fits && args.size() == 1) {
      const uint32_t x = arg(0);
      if (name == "abs") {
        if (latex_) return plain(ropes_.make({F("\\left|"), R(x), F("\\right|")}), 100);
        if (ropes_.has_bar(x)) return plain(ropes_.make({F("|("), R(x), F(")|")}), 100);
        return plain(ropes_.make({F("|"), R(x), F("|")}), 100);
      }
      if (name == "exp") {
        if (latex_) {
          if (ropes_.one_char(x)) return plain(ropes_.make({F("e^"), R(x)}), 30);
          return plain(ropes_.make({F("e^{"), R(x), F("}")}), 30);
        }
        if (auto sup = superscript_rope(x)) return plain(ropes_.make({F("e"), R(*sup)}), 30);
        return plain(ropes_.make({F("e^("), R(x), F(")")}), 30);
      }
      if (name == "sqrt") {
        if (latex_) return plain(ropes_.make({F("\\sqrt{"), R(x), F("}")}), 100);
        const Item& it = item(args[0]);
        return plain(ropes_.make({F("√"), R(wrap_if(x, it.prec <= 30))}), 30);
      }
      if (name == "ceil") {
        return plain(latex_ ? ropes_.make({F("\\lceil "), R(x), F(" \\rceil")}) : ropes_.make({F("⌈"), R(x), F("⌉")}), 100);
      }
      if (name == "floor") {
        return plain(latex_ ? ropes_.make({F("\\lfloor "), R(x), F(" \\rfloor")}) : ropes_.make({F("⌊"), R(x), F("⌋")}), 100);
      }
      if (latex_ && name == "EllipticK") return plain(ropes_.make({F("K\\!\\left("), R(x), F("\\right)")}), 100);
      if (latex_ && name == "EllipticE") return plain(ropes_.make({F("E\\!\\left("), R(x), F("\\right)")}), 100);
    }
    if (fits && latex_ && args.size() == 2 && (name == "EllipticE" || name == "EllipticF")) {
      return plain(ropes_.make({F(name == "EllipticE" ? "E\\!\\left(" : "F\\!\\left("), R(arg(0)),
                                F("\\,\\middle|\\,"), R(arg(1)), F("\\right)")}),
                   100);
    }
    if (fits && latex_ && args.size() == 3 && name == "EllipticPi") {
      return plain(ropes_.make({F("\\Pi\\!\\left("), R(arg(0)), F(";"), R(arg(1)), F("\\,\\middle|\\,"),
                                R(arg(2)), F("\\right)")}),
                   100);
    }

    // The generic form.
    const uint32_t list = join(args, ", ");
    const FuncName* mapped = func_name(name);
    if (latex_) {
      Part head;
      if (mapped) {
        head = F(mapped->latex);
      } else {
        std::string s = "\\operatorname{";
        for (char c : name) {
          if (c == '_') s += "\\_";
          else s.push_back(c);
        }
        s += "}";
        head = ropes_.copy(s);
      }
      return plain(ropes_.make({head, F("\\!\\left("), R(list), F("\\right)")}), 100);
    }
    const std::string_view head = mapped && fits ? mapped->unicode : name;
    return plain(ropes_.make({F(head), F("("), R(list), F(")")}), 100);
  }

  // --- piecewise, predicates, binders ---

  Item piecewise(const ExprData& n) {
    std::vector<Part> parts;
    parts.push_back(RopeStore::fixed(latex_ ? "\\begin{cases} " : "{ "));
    const std::string_view row_sep = latex_ ? " \\\\ " : "\n  ";
    const std::string_view if_text = latex_ ? " & \\text{if } " : "  if ";
    for (std::size_t i = 0; i < n.branch_count(); ++i) {
      parts.push_back(RopeStore::ref(item(n.value(i)).rope));
      parts.push_back(RopeStore::fixed(if_text));
      parts.push_back(RopeStore::ref(item(n.condition(i)).rope));
      parts.push_back(RopeStore::fixed(row_sep));
    }
    parts.push_back(RopeStore::ref(item(n.default_value()).rope));
    parts.push_back(RopeStore::fixed(latex_ ? " & \\text{otherwise} \\end{cases}" : "  otherwise }"));
    return plain(ropes_.make(parts), 100);
  }

  Item predicate(const ExprData& n) {
    static constexpr std::array<std::string_view, 9> kLatexOps = {
        "<", "\\le", ">", "\\ge", "=", "\\ne", "\\land", "\\lor", "\\lnot"};
    static constexpr std::array<std::string_view, 9> kUnicodeOps = {
        "<", "≤", ">", "≥", "=", "≠", "∧", "∨", "¬"};
    const PredicateKind k = n.predicate_kind();
    if (k == PredicateKind::True) return plain(ropes_.make({RopeStore::fixed(latex_ ? "\\top" : "⊤")}), 100);
    if (k == PredicateKind::False) return plain(ropes_.make({RopeStore::fixed(latex_ ? "\\bot" : "⊥")}), 100);
    const auto idx = static_cast<std::size_t>(k);
    const std::string_view op = latex_ ? kLatexOps[idx] : kUnicodeOps[idx];
    const auto args = n.args();
    if (k == PredicateKind::Not && args.size() == 1) {
      const Item& x = item(args[0]);
      return plain(ropes_.make({RopeStore::fixed(latex_ ? "\\lnot " : "¬"), RopeStore::ref(wrap_if(x.rope, x.prec <= 9))}), 9);
    }
    const int threshold = k == PredicateKind::And ? 6 : k == PredicateKind::Or ? 4 : k == PredicateKind::Not ? 9 : 8;
    std::vector<Part> parts;
    parts.reserve(args.size() * 3);
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i > 0) {
        parts.push_back(RopeStore::fixed(" "));
        parts.push_back(RopeStore::fixed(op));
        parts.push_back(RopeStore::fixed(" "));
      }
      const Item& a = item(args[i]);
      parts.push_back(RopeStore::ref(wrap_if(a.rope, a.prec < threshold)));
    }
    return plain(ropes_.make(parts), threshold);
  }

  Item binder(const ExprData& n) {
    const bool all = n.kind() == Kind::Forall;
    const uint32_t v = item(n.var()).rope;
    const uint32_t b = item(n.body()).rope;
    if (latex_) {
      return plain(ropes_.make({RopeStore::fixed(all ? "\\forall " : "\\exists "), RopeStore::ref(v),
                                RopeStore::fixed(" \\, . \\, "), RopeStore::ref(b)}),
                   2);
    }
    return plain(ropes_.make({RopeStore::fixed(all ? "∀" : "∃"), RopeStore::ref(v), RopeStore::fixed("."),
                              RopeStore::ref(b)}),
                 2);
  }

  Item root_sum(const ExprData& n) {
    const uint32_t p = item(n.poly()).rope;
    const uint32_t v = item(n.var()).rope;
    const Item& body = item(n.body());
    const uint32_t b = wrap_if(body.rope, body.prec < 20);
    if (latex_) {
      return plain(ropes_.make({RopeStore::fixed("\\sum_{"), RopeStore::ref(v), RopeStore::fixed(" \\, : \\, "),
                                RopeStore::ref(p), RopeStore::fixed(" = 0} "), RopeStore::ref(b)}),
                   10);
    }
    return plain(ropes_.make({RopeStore::fixed("∑_{"), RopeStore::ref(v), RopeStore::fixed(":"), RopeStore::ref(p),
                              RopeStore::fixed("=0} "), RopeStore::ref(b)}),
                 10);
  }

  const ExprPool& pool_;
  const bool latex_;
  RopeStore ropes_;
  absl::flat_hash_map<ExprId, Item> memo_;
};

}  // namespace

Rendered fmt_latex(const ExprPool& pool, ExprId id) { return PrettyPrinter(pool, true).render(id); }
Rendered fmt_unicode(const ExprPool& pool, ExprId id) { return PrettyPrinter(pool, false).render(id); }
std::string to_latex_string(const ExprPool& pool, ExprId id) { return fmt_latex(pool, id).text; }
std::string to_unicode_string(const ExprPool& pool, ExprId id) { return fmt_unicode(pool, id).text; }

ProductSplit split_product(const ExprPool& pool, std::span<const ExprId> factors) {
  ProductSplit out;
  Rational coefficient;
  Rational factor;
  mpq_set_ui(coefficient.get(), 1, 1);
  for (ExprId f : factors) {
    const ExprData& n = pool.node(f);
    if (n.kind() == Kind::Integer) {
      mpq_set_z(factor.get(), n.integer().get());
      mpq_mul(coefficient.get(), coefficient.get(), factor.get());
    } else if (n.kind() == Kind::Rational) {
      mpq_mul(coefficient.get(), coefficient.get(), n.rational().get());
    } else {
      out.others.push_back(f);
    }
  }
  out.sign = coefficient.sign() < 0 ? -1 : 1;
  mpq_abs(out.coefficient.get(), coefficient.get());
  return out;
}

std::optional<std::string> superscript(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    const std::string_view s = superscript_char(c);
    if (s.empty()) return std::nullopt;
    out.append(s);
  }
  return out;
}

std::string unicode_fraction(const Rational& value) {
  for (const Fraction& f : kFractions) {
    if (mpz_cmp_ui(value.num_ptr(), f.num) == 0 && mpz_cmp_ui(value.den_ptr(), f.den) == 0) {
      return std::string(f.text);
    }
  }
  std::string s;
  detail::append_mpz(s, value.num_ptr());
  s.push_back('/');
  detail::append_mpz(s, value.den_ptr());
  return s;
}

}  // namespace tessaryn::display
