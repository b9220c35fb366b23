// The Unicode and LaTeX printers.
//
// Both printers share one engine and differ only in their texts and a few
// thresholds. How a node is written depends on a few facts about its
// children's texts (precedence, the first byte, whether the text is one
// character, contains "|", or could be written in superscripts), so the
// engine works in two passes, neither of which recurses on the depth of the
// expression:
//
//  1. Facts, bottom-up with an explicit stack: for every distinct node, the
//     facts of its text (and, for a product, its sign), computed from its
//     layout and its children's facts. Kept per id, so a sub-expression
//     shared within a DAG is examined once.
//  2. Text, top-down with an explicit stack: a node's layout -- a short list
//     of literal pieces and child references -- is pushed in reverse, and
//     literals are written as they come off the stack.
//
// One function, `layout`, decides how every kind is written; both passes use
// it. Each pass does constant work per node and per output byte, so printing
// is linear in the size of the output, and it holds only the per-node facts
// plus a stack as deep as the expression.
#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/builtin_names.h"
#include "kernel/display.h"
#include "kernel/display_detail.h"
#include "base/panic.h"

namespace tessaryn::display {
namespace {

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

using FuncName = FunctionName;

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

// --- facts and layouts -------------------------------------------------------------

// What a parent may ask of a child's text.
struct TextFacts {
  uint32_t bytes = 0;   // length, saturating (used only to size the output)
  int16_t first = -1;   // first byte; -1 for the empty text
  uint8_t chars = 0;    // UTF-8 code points, counted up to 2
  bool bar = false;     // contains "|"
  bool sup = true;      // only "+", "-" and digits: has a superscript form

  void append(std::string_view s) {
    if (s.empty()) return;
    if (first < 0) first = static_cast<unsigned char>(s.front());
    bytes = s.size() > UINT32_MAX - bytes ? UINT32_MAX : bytes + static_cast<uint32_t>(s.size());
    for (char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      if ((c & 0xC0) != 0x80 && chars < 2) ++chars;
      if (c == '|') bar = true;
      if (!(c == '+' || c == '-' || (c >= '0' && c <= '9'))) sup = false;
    }
  }
  void append(const TextFacts& o) {
    if (first < 0) first = o.first;
    bytes = o.bytes > UINT32_MAX - bytes ? UINT32_MAX : bytes + o.bytes;
    chars = static_cast<uint8_t>(std::min(2, chars + o.chars));
    bar = bar || o.bar;
    sup = sup && o.sup;
  }
};

// The facts of one node. For a product, `mag` describes the text without
// its sign and `sign` is -1 when the product is written with a leading "-";
// for every other node `mag` is the whole text.
struct Facts {
  TextFacts mag;
  int8_t prec = 100;
  int8_t sign = 1;

  TextFacts full() const {
    if (sign > 0) return mag;
    TextFacts f;
    f.append("-");
    f.append(mag);
    return f;
  }
};

// One piece of a node's text.
struct Seg {
  enum Type : uint8_t {
    kText,      // literal bytes
    kChild,     // the full text of a child, wrapped in parentheses when `wrap`
    kChildMag,  // the text of a product child without its sign
    kChildSup,  // the superscript form of a child's text
  };
  Type type = kText;
  bool wrap = false;
  bool owned = false;  // kText: the bytes live in Layout::buf at `off`
  uint32_t len = 0;
  union {
    const char* ptr;  // kText, not owned: bytes that outlive the printer
    std::size_t off;  // kText, owned
    ExprId child;     // the child kinds
  };
  Seg() : ptr(nullptr) {}
};

// How one node is written: its pieces, its precedence and (products) its
// sign.
struct Layout {
  std::vector<Seg> segs;
  std::string buf;
  int prec = 100;
  int sign = 1;

  void clear() {
    segs.clear();
    buf.clear();
    prec = 100;
    sign = 1;
  }
  // Text that outlives the printer: literals and names stored in the pool.
  void text(std::string_view s) {
    Seg g;
    g.len = static_cast<uint32_t>(s.size());
    g.ptr = s.data();
    segs.push_back(g);
  }
  void copy(std::string_view s) {
    Seg g;
    g.owned = true;
    g.len = static_cast<uint32_t>(s.size());
    g.off = buf.size();
    buf.append(s);
    segs.push_back(g);
  }
  void child(ExprId id, bool wrap = false) {
    Seg g;
    g.type = Seg::kChild;
    g.wrap = wrap;
    g.child = id;
    segs.push_back(g);
  }
  void child_mag(ExprId id) {
    Seg g;
    g.type = Seg::kChildMag;
    g.child = id;
    segs.push_back(g);
  }
  void child_sup(ExprId id) {
    Seg g;
    g.type = Seg::kChildSup;
    g.child = id;
    segs.push_back(g);
  }
};

// The bytes of a text segment whose owned bytes are in `buf`.
std::string_view seg_bytes(const Seg& g, std::string_view buf) {
  return g.owned ? buf.substr(g.off, g.len) : std::string_view(g.ptr, g.len);
}

// The superscript form of a text that has one.
void append_superscript(std::string_view text, std::string& out) {
  for (char c : text) out.append(superscript_char(c));
}

// A negative Integer exponent: the Pow goes to a denominator.
bool negative_integer(const ExprData& n) { return n.kind() == Kind::Integer && n.integer().sign() < 0; }

// The groups of a product's non-numeric factors: runs of equal ids.
struct Group {
  ExprId factor;
  std::size_t count;
};
std::vector<Group> factor_groups(const std::vector<ExprId>& others) {
  std::vector<Group> groups;
  for (std::size_t i = 0; i < others.size();) {
    std::size_t j = i + 1;
    while (j < others.size() && others[j] == others[i]) ++j;
    groups.push_back({others[i], j - i});
    i = j;
  }
  return groups;
}

// --- the engine --------------------------------------------------------------------

// Steps run between two polls of the budget by a polling printer.
constexpr std::uint32_t kPollSteps = 4096;

class PrettyPrinter {
 public:
  PrettyPrinter(const ExprPool& pool, bool latex, bool polled = false)
      : pool_(pool), latex_(latex), polled_(polled) {}

  // The refusal that stopped a polling printer (also left in the pending
  // slot; the text is then partial), or null.
  const budget::BudgetError* refusal() const { return refusal_ ? &*refusal_ : nullptr; }

  Rendered render(ExprId root) {
    compute_facts(root);
    if (refusal_) return {};
    const Facts& f = facts(root);
    Rendered out;
    out.precedence = f.prec;
    // The length is exact but for superscripts (counted at three bytes).
    out.text.reserve(std::min<std::size_t>(f.full().bytes, std::size_t{1} << 28));
    write(root, out.text);
    return out;
  }

  // The poll of the loops: true once the budget has stopped the printer.
  bool stop() const {
    if (!polled_ || refusal_) return refusal_.has_value();
    if (++steps_ < kPollSteps) return false;
    steps_ = 0;
    if (budget::CheckResult s = budget::poll(); !s) refusal_ = s.error();
    return refusal_.has_value();
  }

 private:
  const Facts& facts(ExprId id) const {
    auto it = facts_.find(id);
    if (it == facts_.end()) panic("display: a child was not examined before its parent");
    return it->second;
  }

  // --- pass 1 ---

  void compute_facts(ExprId root) {
    struct Frame {
      ExprId id;
      bool expanded;
    };
    std::vector<Frame> stack;
    std::vector<ExprId> deps;
    Layout scratch;
    stack.push_back({root, false});
    // Written out: the printer's layout facts of several roots share one table, and the order of visits fixes the
    // text.
    while (!stack.empty()) {
      if (stop()) return;
      const Frame top = stack.back();
      if (facts_.contains(top.id)) {
        stack.pop_back();
        continue;
      }
      const ExprData& n = pool_.node(top.id);
      if (!top.expanded) {
        stack.back().expanded = true;
        deps.clear();
        dependencies(n, deps);
        for (auto it = deps.rbegin(); it != deps.rend(); ++it) {
          if (!facts_.contains(*it)) stack.push_back({*it, false});
        }
        continue;
      }
      stack.pop_back();
      scratch.clear();
      layout(n, scratch);
      Facts f;
      f.mag = fold(scratch.segs, scratch.buf);
      f.prec = static_cast<int8_t>(scratch.prec);
      f.sign = static_cast<int8_t>(scratch.sign);
      facts_.emplace(top.id, f);
    }
  }

  // The factors of a product other than its Integer and Rational ones.
  std::vector<ExprId> non_numeric_factors(std::span<const ExprId> factors) const {
    std::vector<ExprId> out;
    for (ExprId f : factors) {
      const Kind k = pool_.kind(f);
      if (k != Kind::Integer && k != Kind::Rational) out.push_back(f);
    }
    return out;
  }

  // The children whose facts the layout of `n` reads.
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
        for (const Group& g : factor_groups(non_numeric_factors(n.args()))) {
          const ExprData& f = pool_.node(g.factor);
          out.push_back(f.kind() == Kind::Pow && negative_integer(pool_.node(f.exp())) ? f.base() : g.factor);
        }
        return;
      case Kind::Pow:
        out.push_back(n.base());
        if (exponent_is_written(pool_.node(n.exp()))) out.push_back(n.exp());
        return;
      case Kind::Predicate:
        if (n.predicate_kind() == PredicateKind::True || n.predicate_kind() == PredicateKind::False) return;
        break;
      default:
        break;
    }
    for (ExprId c : n.ids()) out.push_back(c);
  }

  // The facts of the text of `segs`, whose owned bytes are in `buf`.
  TextFacts fold(std::span<const Seg> segs, std::string_view buf) const {
    TextFacts f;
    for (const Seg& g : segs) {
      switch (g.type) {
        case Seg::kText:
          f.append(seg_bytes(g, buf));
          break;
        case Seg::kChild:
          if (g.wrap) f.append(open());
          f.append(facts(g.child).full());
          if (g.wrap) f.append(close());
          break;
        case Seg::kChildMag:
          f.append(facts(g.child).mag);
          break;
        case Seg::kChildSup: {
          const TextFacts c = facts(g.child).full();
          TextFacts s;
          // Superscripts are two-byte (¹ ² ³) or three-byte characters.
          const std::string_view lead = c.first < 0 ? std::string_view{} : superscript_char(static_cast<char>(c.first));
          s.first = lead.empty() ? -1 : static_cast<unsigned char>(lead.front());
          s.bytes = c.bytes > UINT32_MAX / 3 ? UINT32_MAX : c.bytes * 3;
          s.chars = c.chars;
          s.sup = c.chars == 0;
          f.append(s);
          break;
        }
      }
    }
    return f;
  }

  // --- pass 2 ---

  // Writes the text of `root`.
  void write(ExprId root, std::string& out) const {
    // Work items are segments still to be written: literals, and nodes to
    // lay out (kChild, kChildMag) or to write in superscripts. Owned literals
    // sit in `arena`, stacked so that the next one to be written is always on
    // top.
    std::vector<Seg> stack;
    std::string arena;
    Layout l;
    Seg start;
    start.type = Seg::kChild;
    start.child = root;
    stack.push_back(start);
    // A stack of text segments and children to print, in output order.
    while (!stack.empty()) {
      if (stop()) return;
      const Seg g = stack.back();
      stack.pop_back();
      switch (g.type) {
        case Seg::kText:
          if (g.owned) {
            out.append(arena, g.off, g.len);
            arena.resize(g.off);
          } else {
            out.append(g.ptr, g.len);
          }
          continue;
        case Seg::kChildSup: {
          std::string text;
          write(g.child, text);
          append_superscript(text, out);
          continue;
        }
        case Seg::kChild:
        case Seg::kChildMag:
          break;
      }
      if (g.wrap) {
        out.append(open());
        Seg c;
        c.len = static_cast<uint32_t>(close().size());
        c.ptr = close().data();
        stack.push_back(c);
      }
      l.clear();
      layout(pool_.node(g.child), l);
      if (l.sign < 0 && g.type == Seg::kChild) out.push_back('-');
      for (auto it = l.segs.rbegin(); it != l.segs.rend(); ++it) {
        Seg c = *it;
        if (c.type == Seg::kText && c.owned) {
          c.off = arena.size();
          arena.append(seg_bytes(*it, l.buf));
        }
        stack.push_back(c);
      }
    }
  }

  // --- layouts ---

  std::string_view open() const { return latex_ ? "\\left(" : "("; }
  std::string_view close() const { return latex_ ? "\\right)" : ")"; }

  // Whether a power writes its exponent's text (and not a root sign, a
  // fraction or superscript digits).
  bool exponent_is_written(const ExprData& e) const {
    if (root_index(e)) return false;
    if (latex_) return !(e.kind() == Kind::Integer && e.integer() == -1L);
    return !(e.kind() == Kind::Integer || (e.kind() == Kind::Rational && e.rational().is_integer()));
  }
  // n for an exponent 1/n with n >= 2.
  static mpz_srcptr root_index(const ExprData& e) {
    if (e.kind() == Kind::Rational && mpz_cmp_ui(e.rational().num_ptr(), 1) == 0 &&
        mpz_cmp_ui(e.rational().den_ptr(), 2) >= 0) {
      return e.rational().den_ptr();
    }
    return nullptr;
  }

  // Wrapped as a factor: binds looser than a product or starts with "-".
  bool wrap_as_factor(ExprId id) const {
    const Facts& f = facts(id);
    return f.prec < 20 || f.full().first == '-';
  }
  bool prec_at_most(ExprId id, int p) const { return facts(id).prec <= p; }

  void layout(const ExprData& n, Layout& l) const {
    switch (n.kind()) {
      case Kind::Symbol: return symbol(n.name(), l);
      case Kind::Integer: return integer(n.integer().get(), l);
      case Kind::Rational: return rational(n.rational(), l);
      case Kind::Float: {
        std::string t = float_text(n, l.prec);
        l.copy(t);
        return;
      }
      case Kind::Add: return sum(n, l);
      case Kind::Mul: return product(n, l);
      case Kind::Pow: return power(n, l);
      case Kind::Func: return function(n, l);
      case Kind::Piecewise: return piecewise(n, l);
      case Kind::Predicate: return predicate(n, l);
      case Kind::Forall:
      case Kind::Exists:
        l.prec = 2;
        l.text(latex_ ? (n.kind() == Kind::Forall ? "\\forall " : "\\exists ")
                      : (n.kind() == Kind::Forall ? "∀" : "∃"));
        l.child(n.var());
        l.text(latex_ ? " \\, . \\, " : ".");
        l.child(n.body());
        return;
      case Kind::BigO:
        l.text(latex_ ? "\\mathcal{O}\\!\\left(" : "O(");
        l.child(n.arg());
        l.text(latex_ ? "\\right)" : ")");
        return;
      case Kind::RootSum:
        l.prec = 10;
        l.text(latex_ ? "\\sum_{" : "∑_{");
        l.child(n.var());
        l.text(latex_ ? " \\, : \\, " : ":");
        l.child(n.poly());
        l.text(latex_ ? " = 0} " : "=0} ");
        l.child(n.body(), facts(n.body()).prec < 20);
        return;
    }
  }

  // --- leaves ---

  void symbol(std::string_view name, Layout& l) const {
    if (const GreekName* g = greek(name)) return l.text(latex_ ? g->latex : g->unicode);
    if (!latex_) return l.text(name);
    auto head = [](std::string_view h) {
      const GreekName* g = greek(h);
      return g ? g->latex : h;
    };
    std::size_t split = name.find('_');
    std::size_t tail = split + 1;
    if (split == std::string_view::npos) {
      std::size_t letters = 0;
      while (letters < name.size() && is_ascii_letter(name[letters])) ++letters;
      std::size_t digits = letters;
      while (digits < name.size() && is_ascii_digit(name[digits])) ++digits;
      if (!(letters > 0 && digits > letters && digits == name.size())) return l.text(name);
      split = tail = letters;
    }
    l.text("{");
    l.text(head(name.substr(0, split)));
    l.text("}_{");
    l.text(name.substr(tail));
    l.text("}");
  }

  void integer(mpz_srcptr z, Layout& l) const {
    l.copy(mpz_text(z));
    l.prec = mpz_sgn(z) < 0 ? 25 : 100;
  }

  // |num/den| as a sum term or coefficient writes it.
  std::string abs_rational_text(mpz_srcptr num, mpz_srcptr den) const {
    std::string s;
    if (mpz_cmp_ui(den, 1) == 0) {
      detail::append_mpz(s, num);
      if (!s.empty() && s.front() == '-') s.erase(0, 1);
      return s;
    }
    Rational a(Integer(num).abs(), Integer(den));
    if (!latex_) return unicode_fraction(a);
    s = "\\frac{";
    detail::append_mpz(s, a.num_ptr());
    s += "}{";
    detail::append_mpz(s, a.den_ptr());
    s += "}";
    return s;
  }

  void rational(const Rational& q, Layout& l) const {
    if (q.is_integer()) return integer(q.num_ptr(), l);
    const bool negative = q.sign() < 0;
    std::string s = negative ? "-" : "";
    s += abs_rational_text(q.num_ptr(), q.den_ptr());
    if (latex_) {
      l.prec = 20;
    } else {
      l.prec = s.find('/') != std::string::npos ? 20 : 100;
      if (negative) l.prec = std::min(l.prec, 25);
    }
    l.copy(s);
  }

  std::string float_text(const ExprData& n, int& prec) const {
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

  void sum(const ExprData& n, Layout& l) const {
    l.prec = 10;
    const auto terms = n.args();
    for (std::size_t i = 0; i < terms.size(); ++i) {
      const ExprData& t = pool_.node(terms[i]);
      int sign = 1;
      std::string mag;
      bool is_text = true;
      switch (t.kind()) {
        case Kind::Integer:
          sign = t.integer().sign() < 0 ? -1 : 1;
          mag = abs_rational_text(t.integer().get(), Integer(1).get());
          break;
        case Kind::Rational:
          sign = t.rational().sign() < 0 ? -1 : 1;
          mag = abs_rational_text(t.rational().num_ptr(), t.rational().den_ptr());
          break;
        case Kind::Float: {
          int prec = 100;
          mag = float_text(t, prec);
          if (!mag.empty() && mag.front() == '-') {
            sign = -1;
            mag.erase(0, 1);
          }
          break;
        }
        default:
          is_text = false;
          sign = facts(terms[i]).sign;
          break;
      }
      if (i == 0) {
        if (sign < 0) l.text("-");
      } else {
        l.text(sign < 0 ? " - " : " + ");
      }
      if (is_text) {
        l.copy(mag);
      } else {
        l.child_mag(terms[i]);
      }
    }
  }

  // Appends `factor` raised to the decimal count `n`, as a product writes a
  // repeated factor.
  void raised(ExprId factor, const std::string& n, Layout& l) const {
    l.child(factor, prec_at_most(factor, 30));
    if (latex_) {
      l.text(n.size() == 1 ? "^" : "^{");
      l.copy(n);
      if (n.size() != 1) l.text("}");
    } else if (auto sup = superscript(n)) {
      l.copy(*sup);
    } else {
      l.text("^(");
      l.copy(n);
      l.text(")");
    }
  }

  // Joins pieces (ranges of `segs`) into `l`: LaTeX with a space, or
  // " \cdot " before a piece starting with a digit or "."; Unicode with "·".
  void join(const std::vector<Seg>& segs, const std::vector<std::size_t>& starts, Layout& l) const {
    for (std::size_t p = 0; p < starts.size(); ++p) {
      const std::size_t from = starts[p];
      const std::size_t to = p + 1 < starts.size() ? starts[p + 1] : segs.size();
      if (p > 0) {
        if (latex_) {
          // The pieces' owned bytes are in l.buf.
          const int c = fold(std::span<const Seg>(segs).subspan(from, to - from), l.buf).first;
          l.text(((c >= '0' && c <= '9') || c == '.') ? " \\cdot " : " ");
        } else {
          l.text("·");
        }
      }
      l.segs.insert(l.segs.end(), segs.begin() + static_cast<std::ptrdiff_t>(from),
                    segs.begin() + static_cast<std::ptrdiff_t>(to));
    }
  }

  void product(const ExprData& n, Layout& l) const {
    l.prec = 20;
    const ProductSplit split = split_product(pool_, n.args());
    l.sign = split.sign;

    // Numerator and denominator pieces, laid out in `l` first and then moved
    // into two piece lists (their owned texts stay in l.buf).
    std::vector<Seg> num, den;
    std::vector<std::size_t> num_starts, den_starts;
    auto take = [&](std::vector<Seg>& to, std::vector<std::size_t>& starts) {
      starts.push_back(to.size());
      to.insert(to.end(), l.segs.begin(), l.segs.end());
      l.segs.clear();
    };
    for (const Group& g : factor_groups(split.others)) {
      const ExprData& f = pool_.node(g.factor);
      if (f.kind() == Kind::Pow && negative_integer(pool_.node(f.exp()))) {
        Integer m = -pool_.node(f.exp()).integer();
        m *= Integer(static_cast<unsigned long>(g.count));
        const ExprId base = f.base();
        if (m.is_one()) {
          l.child(base, latex_ ? wrap_as_factor(base) : prec_at_most(base, 30));
        } else {
          raised(base, m.to_string(), l);
        }
        take(den, den_starts);
      } else {
        if (g.count == 1) {
          l.child(g.factor, wrap_as_factor(g.factor));
        } else {
          raised(g.factor, std::to_string(g.count), l);
        }
        take(num, num_starts);
      }
    }

    const Rational& c = split.coefficient;
    const bool unit = mpz_cmp_ui(c.num_ptr(), 1) == 0 && mpz_cmp_ui(c.den_ptr(), 1) == 0;
    if (unit && num.empty() && den.empty()) return l.text("1");
    if (!unit || num.empty()) {
      // The coefficient (or the "1" over a denominator) leads the numerator.
      if (!unit) {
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
        l.copy(text);
      } else {
        l.text("1");
      }
      const std::size_t k = l.segs.size();
      num.insert(num.begin(), l.segs.begin(), l.segs.end());
      l.segs.clear();
      for (std::size_t& s : num_starts) s += k;
      num_starts.insert(num_starts.begin(), 0);
    }

    if (den.empty()) return join(num, num_starts, l);
    if (latex_) {
      l.text("\\frac{");
      join(num, num_starts, l);
      l.text("}{");
      join(den, den_starts, l);
      l.text("}");
    } else if (den_starts.size() == 1) {
      join(num, num_starts, l);
      l.text("/");
      join(den, den_starts, l);
    } else {
      l.text("(");
      join(num, num_starts, l);
      l.text(")/(");
      join(den, den_starts, l);
      l.text(")");
    }
  }

  // --- powers ---

  void power(const ExprData& n, Layout& l) const {
    l.prec = 30;
    const ExprId base = n.base();
    const ExprData& e = pool_.node(n.exp());
    const mpz_srcptr index = root_index(e);
    if (latex_) {
      if (index) {
        if (mpz_cmp_ui(index, 2) == 0) {
          l.text("\\sqrt{");
        } else {
          l.text("\\sqrt[");
          l.copy(mpz_text(index));
          l.text("]{");
        }
        l.child(base);
        l.text("}");
        return;
      }
      if (e.kind() == Kind::Integer && e.integer() == -1L) {
        l.text("\\frac{1}{");
        l.child(base, wrap_as_factor(base));
        l.text("}");
        return;
      }
      l.child(base, prec_at_most(base, 30));
      const bool one = facts(n.exp()).full().chars == 1;
      l.text(one ? "^" : "^{");
      l.child(n.exp());
      if (!one) l.text("}");
      return;
    }

    const bool wrap = prec_at_most(base, 30);
    if (index) {
      if (mpz_cmp_ui(index, 4) <= 0) {
        l.text(mpz_cmp_ui(index, 2) == 0 ? "√" : mpz_cmp_ui(index, 3) == 0 ? "∛" : "∜");
      } else {
        l.copy(*superscript(mpz_text(index)));  // digits always have one
        l.text("√");
      }
      l.child(base, wrap);
      return;
    }
    mpz_srcptr int_exp = nullptr;
    if (e.kind() == Kind::Integer) int_exp = e.integer().get();
    if (e.kind() == Kind::Rational && e.rational().is_integer()) int_exp = e.rational().num_ptr();
    l.child(base, wrap);
    if (int_exp) {
      if (mpz_cmp_ui(int_exp, 1) != 0) l.copy(*superscript(mpz_text(int_exp)));
      return;
    }
    l.text("^(");
    l.child(n.exp());
    l.text(")");
  }

  // --- functions ---

  void function(const ExprData& n, Layout& l) const {
    const std::string_view name = n.name();
    const auto args = n.args();
    const primitive::BuiltinArity arity = primitive::builtin_arity(name);
    const bool fits = !arity.known || arity.admits(args.size());

    if (fits && args.size() == 1) {
      const ExprId x = args[0];
      if (name == "abs") {
        const bool bar = !latex_ && facts(x).full().bar;
        l.text(latex_ ? "\\left|" : bar ? "|(" : "|");
        l.child(x);
        l.text(latex_ ? "\\right|" : bar ? ")|" : "|");
        return;
      }
      if (name == "exp") {
        l.prec = 30;
        const TextFacts f = facts(x).full();
        if (latex_) {
          l.text(f.chars == 1 ? "e^" : "e^{");
          l.child(x);
          if (f.chars != 1) l.text("}");
        } else if (f.sup) {
          l.text("e");
          l.child_sup(x);
        } else {
          l.text("e^(");
          l.child(x);
          l.text(")");
        }
        return;
      }
      if (name == "sqrt") {
        if (latex_) {
          l.text("\\sqrt{");
          l.child(x);
          l.text("}");
        } else {
          l.prec = 30;
          l.text("√");
          l.child(x, prec_at_most(x, 30));
        }
        return;
      }
      if (name == "ceil" || name == "floor") {
        const bool ceil = name == "ceil";
        l.text(latex_ ? (ceil ? "\\lceil " : "\\lfloor ") : (ceil ? "⌈" : "⌊"));
        l.child(x);
        l.text(latex_ ? (ceil ? " \\rceil" : " \\rfloor") : (ceil ? "⌉" : "⌋"));
        return;
      }
    }
    if (fits && latex_) {
      std::string_view head;
      if (args.size() == 1 && name == "EllipticK") head = "K\\!\\left(";
      if (args.size() == 1 && name == "EllipticE") head = "E\\!\\left(";
      if (args.size() == 2 && name == "EllipticE") head = "E\\!\\left(";
      if (args.size() == 2 && name == "EllipticF") head = "F\\!\\left(";
      if (args.size() == 3 && name == "EllipticPi") head = "\\Pi\\!\\left(";
      if (!head.empty()) {
        l.text(head);
        for (std::size_t i = 0; i < args.size(); ++i) {
          if (i > 0) l.text(i + 1 == args.size() ? "\\,\\middle|\\," : ";");
          l.child(args[i]);
        }
        l.text("\\right)");
        return;
      }
    }

    // The generic form.
    const FuncName* mapped = func_name(name);
    if (latex_) {
      if (mapped) {
        l.text(mapped->latex);
      } else {
        std::string s = "\\operatorname{";
        for (char c : name) {
          if (c == '_') {
            s += "\\_";
          } else {
            s.push_back(c);
          }
        }
        s += "}";
        l.copy(s);
      }
      l.text("\\!\\left(");
    } else {
      l.text(mapped && fits ? mapped->unicode : name);
      l.text("(");
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i > 0) l.text(", ");
      l.child(args[i]);
    }
    l.text(latex_ ? "\\right)" : ")");
  }

  // --- piecewise and predicates ---

  void piecewise(const ExprData& n, Layout& l) const {
    l.text(latex_ ? "\\begin{cases} " : "{ ");
    for (std::size_t i = 0; i < n.branch_count(); ++i) {
      l.child(n.value(i));
      l.text(latex_ ? " & \\text{if } " : "  if ");
      l.child(n.condition(i));
      l.text(latex_ ? " \\\\ " : "\n  ");
    }
    l.child(n.default_value());
    l.text(latex_ ? " & \\text{otherwise} \\end{cases}" : "  otherwise }");
  }

  void predicate(const ExprData& n, Layout& l) const {
    static constexpr std::array<std::string_view, 9> kLatexOps = {
        "<", "\\le", ">", "\\ge", "=", "\\ne", "\\land", "\\lor", "\\lnot"};
    static constexpr std::array<std::string_view, 9> kUnicodeOps = {
        "<", "≤", ">", "≥", "=", "≠", "∧", "∨", "¬"};
    const PredicateKind k = n.predicate_kind();
    if (k == PredicateKind::True) return l.text(latex_ ? "\\top" : "⊤");
    if (k == PredicateKind::False) return l.text(latex_ ? "\\bot" : "⊥");
    const auto args = n.args();
    if (k == PredicateKind::Not && args.size() == 1) {
      l.prec = 9;
      l.text(latex_ ? "\\lnot " : "¬");
      l.child(args[0], prec_at_most(args[0], 9));
      return;
    }
    const std::string_view op = (latex_ ? kLatexOps : kUnicodeOps)[static_cast<std::size_t>(k)];
    const int threshold = k == PredicateKind::And ? 6
                          : k == PredicateKind::Or ? 4
                          : k == PredicateKind::Not ? 9
                                                    : 8;
    l.prec = threshold;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i > 0) {
        l.text(" ");
        l.text(op);
        l.text(" ");
      }
      l.child(args[i], facts(args[i]).prec < threshold);
    }
  }

  const ExprPool& pool_;
  const bool latex_;
  const bool polled_;
  mutable std::uint32_t steps_ = 0;
  mutable std::optional<budget::BudgetError> refusal_;
  absl::flat_hash_map<ExprId, Facts> facts_;
};

std::expected<std::string, budget::BudgetError> polled_text(const ExprPool& pool, ExprId id, bool latex) {
  PrettyPrinter printer(pool, latex, true);
  Rendered r = printer.render(id);
  if (const budget::BudgetError* stop = printer.refusal()) return std::unexpected(*stop);
  return std::move(r.text);
}

}  // namespace

std::span<const FunctionName> function_names() noexcept { return kFuncNames; }

std::expected<std::string, budget::BudgetError> unicode_text_polled(const ExprPool& pool, ExprId id) {
  return polled_text(pool, id, false);
}
std::expected<std::string, budget::BudgetError> latex_text_polled(const ExprPool& pool, ExprId id) {
  return polled_text(pool, id, true);
}

Rendered fmt_latex(const ExprPool& pool, ExprId id) { return PrettyPrinter(pool, true).render(id); }
Rendered fmt_unicode(const ExprPool& pool, ExprId id) { return PrettyPrinter(pool, false).render(id); }
std::string to_latex_string(const ExprPool& pool, ExprId id) { return fmt_latex(pool, id).text; }
std::string to_unicode_string(const ExprPool& pool, ExprId id) { return fmt_unicode(pool, id).text; }

ProductSplit split_product(const ExprPool& pool, std::span<const ExprId> factors) {
  ProductSplit out;
  // Integer factors multiply into one integer and rational factors into one
  // rational; the two meet once at the end.
  Integer integers(1);
  Rational coefficient;
  mpq_set_ui(coefficient.get(), 1, 1);
  for (ExprId f : factors) {
    const ExprData& n = pool.node(f);
    if (n.kind() == Kind::Integer) {
      mpz_mul(integers.get(), integers.get(), n.integer().get());
    } else if (n.kind() == Kind::Rational) {
      mpq_mul(coefficient.get(), coefficient.get(), n.rational().get());
    } else {
      out.others.push_back(f);
    }
  }
  if (!integers.is_one()) {
    Rational z(integers);
    mpq_mul(coefficient.get(), coefficient.get(), z.get());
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
