/*
 * Moves the per-thread state of a simplifier run onto the thread or stack segment that continues
 * its work. Capturing reads the calling thread's records into a value; adopting installs that
 * value through scope objects, which put the previous state back when they are destroyed.
 * AdoptAmbient does this for a full snapshot, and three callbacks handed to the stack guard do it
 * for the smaller SegmentState. Both routes share one process-wide carrier table, so registration
 * has to be finished before work is handed off.
 */
#include "simplify/ambient.h"

#include "kernel/stack_guard.h"

namespace tessaryn::simplify {
namespace {

std::array<AmbientCarrier, kMaxAmbientCarriers> g_carriers{};
// The count publishes the table: a slot is written first and the count stored with release after
// it, so a reader that loads n with acquire sees the first n slots complete.
std::atomic<std::size_t> g_carrier_count{0};

// The carried words of the calling thread.
std::array<uint64_t, kMaxAmbientCarriers> carried_words() {
  std::array<uint64_t, kMaxAmbientCarriers> words{};
  const std::size_t n = g_carrier_count.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < n; ++i) words[i] = g_carriers[i].get();
  return words;
}

// Sets the carried words to `words`, keeping the thread's own in `saved`.
void adopt_words(const std::array<uint64_t, kMaxAmbientCarriers>& words,
                 std::array<uint64_t, kMaxAmbientCarriers>& saved) {
  const std::size_t n = g_carrier_count.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < n; ++i) {
    saved[i] = g_carriers[i].get();
    g_carriers[i].set(words[i]);
  }
}

// Puts back the words `adopt_words` saved.
void restore_words(const std::array<uint64_t, kMaxAmbientCarriers>& saved) noexcept {
  const std::size_t n = g_carrier_count.load(std::memory_order_acquire);
  for (std::size_t i = n; i-- > 0;) g_carriers[i].set(saved[i]);
}

// The simplifier's part of a thread's state on a stack segment: the rest of
// a snapshot, whose budget frame, creation gate and id-block run the stack
// guard carries by itself.
struct SegmentState {
  assumptions::StackView assumptions;
  rules::EventSink* events = nullptr;
  const rules::WideLoopRunner* wide = nullptr;
  std::array<uint64_t, kMaxAmbientCarriers> carried{};
};

void* capture_segment_state() {
  return new SegmentState{assumptions::current_view(), rules::installed_event_sink(), rules::wide_loop_runner(),
                          carried_words()};
}

void adopt_segment_state(void* state, void (*fn)(void*), void* ctx) {
  const auto& s = *static_cast<const SegmentState*>(state);
  assumptions::AdoptView view(s.assumptions);
  rules::EventSinkScope sink(s.events);
  rules::WideLoopScope wide(s.wide);
  // Being declared last, this restores the words before the three scopes above unwind, and it does
  // so even when `fn` throws.
  struct Words {
    std::array<uint64_t, kMaxAmbientCarriers> saved{};
    ~Words() { restore_words(saved); }
  } words;
  adopt_words(s.carried, words.saved);
  fn(ctx);
}

void release_segment_state(void* state) noexcept { delete static_cast<SegmentState*>(state); }

}  // namespace

void install_stack_segment_hook() noexcept {
  stack::install_ambient_hook({&capture_segment_state, &adopt_segment_state, &release_segment_state});
}

void register_ambient_carrier(AmbientCarrier c) noexcept {
  const std::size_t n = g_carrier_count.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < n; ++i)
    if (g_carriers[i].get == c.get && g_carriers[i].set == c.set) return;
  // A carrier lacking either function is dropped, since the loops above call both without a test.
  if (n >= kMaxAmbientCarriers || c.get == nullptr || c.set == nullptr) return;
  g_carriers[n] = c;
  g_carrier_count.store(n + 1, std::memory_order_release);
}

AmbientSnapshot capture_ambient() {
  return AmbientSnapshot{budget::current_frame(), assumptions::current_view(), rules::installed_event_sink(),
                         carried_words(), creation_gate(), rules::wide_loop_runner(), id_block_run()};
}

AmbientSnapshot borrowed_ambient(const AmbientSnapshot& s) {
  AmbientSnapshot b = s;
  b.frame = s.frame.borrowed();
  // The aliasing constructor with an empty owner gives a pointer without a control block, so
  // copying it touches no count.
  b.assumptions = assumptions::StackView(assumptions::StackView(), s.assumptions.get());
  return b;
}

AdoptAmbient::AdoptAmbient(const AmbientSnapshot& s)
    : frame_(s.frame), view_(s.assumptions), sink_(s.events), gate_(s.gate), wide_(s.wide), id_blocks_(s.id_blocks) {
  adopt_words(s.carried, saved_);
}

AdoptAmbient::~AdoptAmbient() { restore_words(saved_); }

}  // namespace tessaryn::simplify
