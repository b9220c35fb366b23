#include "simplify/ambient.h"

namespace tessaryn::ambient {
namespace {

std::array<Carrier, kMaxCarriers> g_carriers{};
std::atomic<std::size_t> g_carrier_count{0};

}  // namespace

void register_carrier(Carrier c) noexcept {
  const std::size_t n = g_carrier_count.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < n; ++i)
    if (g_carriers[i].get == c.get && g_carriers[i].set == c.set) return;
  if (n >= kMaxCarriers || c.get == nullptr || c.set == nullptr) return;
  g_carriers[n] = c;
  g_carrier_count.store(n + 1, std::memory_order_release);
}

Snapshot capture() {
  Snapshot s{budget::current_frame(), assumptions::current_view(), rules::installed_event_sink(), {}, creation_gate(),
             rules::wide_loop_runner(), id_block_run()};
  const std::size_t n = g_carrier_count.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < n; ++i) s.carried[i] = g_carriers[i].get();
  return s;
}

Snapshot borrowed(const Snapshot& s) {
  Snapshot b = s;
  b.frame = s.frame.borrowed();
  b.assumptions = assumptions::StackView(assumptions::StackView(), s.assumptions.get());
  return b;
}

Adopt::Adopt(const Snapshot& s)
    : frame_(s.frame), view_(s.assumptions), sink_(s.events), gate_(s.gate), wide_(s.wide), id_blocks_(s.id_blocks) {
  const std::size_t n = g_carrier_count.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < n; ++i) {
    saved_[i] = g_carriers[i].get();
    g_carriers[i].set(s.carried[i]);
  }
}

Adopt::~Adopt() {
  const std::size_t n = g_carrier_count.load(std::memory_order_acquire);
  for (std::size_t i = n; i-- > 0;) g_carriers[i].set(saved_[i]);
}

}  // namespace tessaryn::ambient
