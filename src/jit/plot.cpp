#include "jit/plot.h"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "kernel/display.h"

namespace tessaryn::plot {

namespace {

std::string escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string label(const ExprData& n) {
  switch (n.kind()) {
    case Kind::Symbol: return "sym\\n" + escape(n.name());
    case Kind::Integer: return "int\\n" + n.integer().to_string();
    case Kind::Rational: return "rat\\n" + n.rational().to_string();
    case Kind::Float: {
      std::string s;
      display::fmt_float_plain(n.flt(), n.prec(), s);
      return "float\\n" + s;
    }
    case Kind::Func: return "fn\\n" + escape(n.name());
    case Kind::Predicate: {
      static constexpr std::string_view kSym[] = {"<", "\xE2\x89\xA4", ">", "\xE2\x89\xA5", "=", "\xE2\x89\xA0",
                                                  "\xE2\x88\xA7", "\xE2\x88\xA8", "\xC2\xAC", "True", "False"};
      return "pred\\n" + std::string(kSym[static_cast<int>(n.predicate_kind())]);
    }
    default: return std::string(kind_name(n.kind()));
  }
}

std::vector<ExprId> dot_children(const ExprData& n) {
  switch (n.kind()) {
    case Kind::Symbol:
    case Kind::Integer:
    case Kind::Rational:
    case Kind::Float:
    case Kind::RootSum:
      return {};
    default:
      return {n.ids().begin(), n.ids().end()};  // operands; base, exp; branches then default; var, body; arg
  }
}

}  // namespace

std::string plot_dot(ExprId expr, const ExprPool& pool) {
  std::string out = "digraph expr {\n  node [shape=box fontname=\"Courier\" fontsize=10];\n";
  absl::flat_hash_set<ExprId> visited;
  // The recursive order (node line, then for each child its subgraph and the
  // edge to it) with an explicit stack.
  struct Frame {
    ExprId id;
    std::vector<ExprId> kids;
    std::size_t next;
  };
  std::vector<Frame> stack;
  auto enter = [&](ExprId id) {
    if (!visited.insert(id).second) return false;
    const ExprData& n = pool.node(id);
    out += fmt::format("  n{} [label=\"{}\"];\n", id, label(n));
    stack.push_back({id, dot_children(n), 0});
    return true;
  };
  enter(expr);
  // Written out: the text is the walk, with an edge after each child.
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next > 0) out += fmt::format("  n{} -> n{};\n", f.id, f.kids[f.next - 1]);
    if (f.next == f.kids.size()) {
      stack.pop_back();
      continue;
    }
    const ExprId c = f.kids[f.next++];
    enter(c);  // a child already drawn only gets its edge (on the next turn)
  }
  out += "}\n";
  return out;
}

std::expected<std::string, std::string> plot_svg(ExprId expr, ExprId var, double lo, double hi, uint32_t width,
                                                 uint32_t height, uint64_t n_pts, uint32_t padding,
                                                 const ExprPool& pool) {
  std::expected<std::string, PlotError> svg = plot_svg_or_stop(expr, var, lo, hi, width, height, n_pts, padding, pool);
  if (svg) return std::move(*svg);
  if (std::holds_alternative<budget::BudgetError>(svg.error()))
    return std::unexpected(std::string("plot_svg was stopped by the budget"));
  return std::unexpected(std::get<std::string>(std::move(svg.error())));
}

std::expected<std::string, PlotError> plot_svg_or_stop(ExprId expr, ExprId var, double lo, double hi, uint32_t width,
                                                       uint32_t height, uint64_t n_pts, uint32_t padding,
                                                       const ExprPool& pool) {
  if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(hi - lo)) {
    return std::unexpected(fmt::format("plot_svg needs a finite interval (got lo = {}, hi = {})", lo, hi));
  }
  if (lo == hi) {
    return std::unexpected(fmt::format("plot_svg needs lo != hi: the interval [{}, {}] has no width to plot", lo, hi));
  }
  if (uint64_t{2} * padding >= width || uint64_t{2} * padding >= height) {
    return std::unexpected(fmt::format(
        "plot_svg needs 2 * padding below width and height (got width {}, height {}, padding {})", width, height,
        padding));
  }
  const uint64_t n = std::max<uint64_t>(n_pts, 2);
  std::vector<std::pair<double, double>> kept;
  kept.reserve(n);
  jit::BindingMap bindings;
  jit::MemoTable memo;
  // The number of points is a size of its own (up to 10^7 samples, seconds
  // of work): the budget is polled every 256 samples and every 4096 written
  // pairs, and by the evaluator; a stop ends the plot.
  constexpr uint64_t kPollSamples = 256;
  for (uint64_t i = 0; i < n; ++i) {
    if (i % kPollSamples == 0) {
      if (budget::CheckResult s = budget::poll(); !s) return std::unexpected(std::move(s.error()));
    }
    const double x = lo + ((hi - lo) * static_cast<double>(i)) / static_cast<double>(n - 1);
    bindings.insert_or_assign(var, x);
    memo.clear();
    const auto y = jit::eval_f64_or_stop(expr, bindings, pool, memo);
    if (!y) return std::unexpected(y.error());
    if (*y && std::isfinite(**y)) kept.emplace_back(x, **y);
  }
  const std::string head = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\">\n"
      "  <rect width=\"{0}\" height=\"{1}\" fill=\"#ffffff\"/>\n",
      width, height);
  if (kept.empty()) {
    return head + fmt::format(
                      "  <text x=\"{}\" y=\"{}\" font-size=\"12\" fill=\"#888888\" text-anchor=\"middle\">no finite "
                      "values</text>\n</svg>",
                      width / 2, height / 2);
  }
  double ymin = kept[0].second, ymax = kept[0].second;
  for (const auto& [x, y] : kept) {
    ymin = std::min(ymin, y);
    ymax = std::max(ymax, y);
  }
  // Values spread wider than the largest double (ymax - ymin overflows) are
  // scaled by one half on both sides of the fraction, which leaves it
  // unchanged and keeps every coordinate finite.
  double scale = 1.0;
  if (!std::isfinite(ymax - ymin)) scale = 0.5;
  double yrange = ymax * scale - ymin * scale;
  // Values that differ by no more than rounding (relative to their size,
  // so that a function of small values keeps its shape) are drawn as a
  // horizontal line at the top.
  if (yrange <= 1e-14 * std::max(std::fabs(ymax * scale), std::fabs(ymin * scale))) yrange = 1.0;
  const double pad = padding;
  const double iw = static_cast<double>(width) - 2.0 * pad, ih = static_cast<double>(height) - 2.0 * pad;
  const double xrange = hi - lo;
  static constexpr std::string_view kTail =
      "\" fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"1.5\" stroke-linejoin=\"round\" "
      "stroke-linecap=\"round\"/>\n</svg>";
  // One reservation: a pair is at most two coordinates of 2 decimals in the
  // drawing area's range plus a comma and a blank.
  const std::size_t pair_bound =
      2 * (fmt::formatted_size("{:.2f}", -std::max(static_cast<double>(width), static_cast<double>(height))) + 1);
  std::string out = head;
  out.reserve(head.size() + 32 + kept.size() * pair_bound + kTail.size());
  out += "  <polyline points=\"";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i % 4096 == 4095) {
      if (budget::CheckResult s = budget::poll(); !s) return std::unexpected(std::move(s.error()));
    }
    const double px = pad + ((kept[i].first - lo) / xrange) * iw;
    const double py = pad + ((ymax * scale - kept[i].second * scale) / yrange) * ih;
    fmt::format_to(std::back_inserter(out), "{}{:.2f},{:.2f}", i ? " " : "", px, py);
  }
  out += kTail;
  return out;
}

}  // namespace tessaryn::plot
