// The bounds support probe.
#include "validated/support.h"

#include <mpfr.h>

#include <algorithm>

#include "primitive/primitive.h"
#include "primitive/taylor_probe.h"
#include "kernel/id_hash.h"
#include "kernel/walk.h"
#include "validated/bounds.h"

namespace tessaryn::taylor {

// Gathers what both probes below need; the calls keep their repeats, so sin(x) + sin(y) gives
// ("sin", 1) twice.
SymbolsAndCalls collect_symbols_and_calls(ExprId expr, const ExprPool& pool) {
  SymbolsAndCalls out;
  // Every child of every node, first child first; calls in first-seen order.
  walk::for_each_node(expr, pool, [&](ExprId id, const ExprData& n) {
    if (n.kind() == Kind::Symbol) out.symbols.push_back(id);
    else if (n.kind() == Kind::Func)
      out.calls.emplace_back(std::string(n.name()), static_cast<uint32_t>(n.args().size()));
  });
  // std::unique drops only neighbouring repeats, so the ids have to be sorted first.
  std::sort(out.symbols.begin(), out.symbols.end());
  out.symbols.erase(std::unique(out.symbols.begin(), out.symbols.end()), out.symbols.end());
  return out;
}

std::optional<std::string> bounds_supported(ExprId expr, const ExprPool& pool) {
  const SymbolsAndCalls walk = collect_symbols_and_calls(expr, pool);
  constexpr uint32_t kPrec = 64;
  // Both ends are powers of two, hence exact at 64 bits, and the probe box has no rounding in it.
  auto entry = [&](ExprId var) {
    bounds::BoxEntry e{var, Float(kPrec), Float(kPrec)};
    mpfr_set_d(e.lo.get(), 0.25, MPFR_RNDN);
    mpfr_set_d(e.hi.get(), 0.5, MPFR_RNDN);
    return e;
  };
  bounds::Box box;
  for (ExprId s : walk.symbols) box.push_back(entry(s));
  if (box.empty()) box.push_back(entry(expr));
  auto r = bounds::taylor_range(expr, pool, box, 1, kPrec);
  // Any other error counts as supported: it tells that the rule exists but failed on this box.
  if (!r && r.error().kind() == ValidatedError::Kind::Unsupported) return r.error().text();
  return std::nullopt;
}

std::vector<std::string> unsupported_functions(ExprId expr, const ExprPool& pool) {
  const SymbolsAndCalls walk = collect_symbols_and_calls(expr, pool);
  std::vector<std::string> names;
  // The argument count matters as well as the name, so one name may pass with one count and fail
  // with another. It can then be pushed several times, which the sort and unique below fold into
  // one.
  for (const auto& [name, count] : walk.calls) {
    if (!PrimitiveRegistry::probe_taylor_support(name, count)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

void install_support_probe() noexcept { primitive::install_taylor_bounds_probe(&bounds_supported); }

}  // namespace tessaryn::taylor
