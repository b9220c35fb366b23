#include "flint/acb/isolated_balls.h"

#include <flint/flint.h>

#include <new>
#include <string>
#include <string_view>

#include "flint/isolated.h"

namespace tessaryn::acb {

namespace {

void append_part(std::string& text, arb_srcptr part) {
  char* s = arb_dump_str(part);
  text += s;
  text += '\n';
  flint_free(s);
}

// Reads the balls written by the child back into `outs`; false when the
// text does not hold exactly one line per part.
bool read_balls(std::string_view text, std::span<const acb_ptr> outs) {
  std::size_t at = 0;
  std::string line;
  auto next = [&](arb_ptr part) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return false;
    line.assign(text.substr(at, end - at));
    at = end + 1;
    return arb_load_str(part, line.c_str()) == 0;
  };
  for (acb_ptr out : outs) {
    if (!next(acb_realref(out)) || !next(acb_imagref(out))) return false;
  }
  return at == text.size();
}

}  // namespace

budget::CheckResult fill_balls(std::span<const acb_ptr> outs, bool isolate, const std::function<void()>& compute) {
  if (isolate) {
    flint::IsolatedRun run = flint::run_isolated([&] {
      compute();
      std::string text;
      for (acb_ptr out : outs) {
        append_part(text, acb_realref(out));
        append_part(text, acb_imagref(out));
      }
      return text;
    });
    if (run.outcome == flint::IsolatedRun::Outcome::Stopped) return std::unexpected(*run.refusal);
    if (run.outcome == flint::IsolatedRun::Outcome::OutOfMemory) throw std::bad_alloc();
    if (run.outcome == flint::IsolatedRun::Outcome::Done && read_balls(run.output, outs)) return {};
    // No child could be started, or its text did not read back: the direct call.
  }
  compute();
  return {};
}

}  // namespace tessaryn::acb
