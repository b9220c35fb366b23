/*
 * Gives each distinct text one small integer id, kept in a single process-wide table that serves
 * every Symbol. New texts enter through intern, which takes the mutex, searches the index and
 * appends only when the text is missing; readers go from id to chunk to view without locking. The
 * release stores of the chunk pointer and of count_ pair with the readers' acquire loads, so an id
 * below the count has its text in place.
 */
#include "ast/symbol.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "util/internal_error.h"

namespace tessaryn::egraph {
namespace {

// Texts are kept in a deque (elements never move) and their views in
// fixed-size chunks published through atomic pointers, so that readers find
// the text of an id without taking the lock.
class Interner {
 public:
  static constexpr unsigned kChunkBits = 14;
  static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;
  static constexpr std::size_t kChunks = std::size_t{1} << (32 - kChunkBits);

  Interner() {
    // Id 0 is never handed out; the empty text is id 1.
    intern_locked(std::string_view("\0", 0), /*reserve_zero=*/true);
    // Must be the second call, since Symbol's kEmptyId is fixed at 1.
    intern_locked(std::string_view(), false);
  }

  std::uint32_t intern(std::string_view text) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = index_.find(text);
    if (it != index_.end()) return it->second;
    return intern_locked(text, false);
  }

  // The id must have been handed out already, as neither range nor null chunk is tested. Id 16385
  // is slot 1 of chunk 1: 16385 >> 14 is 1 and 16385 & 16383 is 1.
  std::string_view text(std::uint32_t id) const noexcept {
    const std::string_view* chunk = chunks_[id >> kChunkBits].load(std::memory_order_acquire);
    return chunk[id & (kChunkSize - 1)];
  }

  bool valid(std::uint64_t id) const noexcept {
    return id >= 1 && id < count_.load(std::memory_order_acquire);
  }

  // Ids handed out, the reserved id 0 included.
  std::size_t count() const noexcept { return count_.load(std::memory_order_acquire); }

 private:
  std::uint32_t intern_locked(std::string_view text, bool reserve_zero) {
    std::uint32_t id = count_.load(std::memory_order_relaxed);
    // Stopping here keeps id + 1 below from wrapping to 0.
    if (id == UINT32_MAX) internal_error("symbol interner: too many symbols");
    std::size_t c = id >> kChunkBits;
    std::string_view* chunk = chunks_[c].load(std::memory_order_relaxed);
    if (chunk == nullptr) {
      owned_.push_back(std::make_unique<std::string_view[]>(kChunkSize));
      chunk = owned_.back().get();
      chunks_[c].store(chunk, std::memory_order_release);
    }
    // The table owns a copy, and the view is taken from that copy because the caller's text may
    // not outlive the call.
    storage_.emplace_back(text);
    std::string_view view = storage_.back();
    chunk[id & (kChunkSize - 1)] = view;
    // Id 0 stays out of the index, so looking up the empty text finds id 1.
    if (!reserve_zero) index_.emplace(view, id);
    // Published last, so a reader that sees the new count also sees the filled slot.
    count_.store(id + 1, std::memory_order_release);
    return id;
  }

  mutable std::mutex mu_;
  std::unordered_map<std::string_view, std::uint32_t> index_;
  std::deque<std::string> storage_;
  std::deque<std::unique_ptr<std::string_view[]>> owned_;
  std::unique_ptr<std::atomic<std::string_view*>[]> chunks_{new std::atomic<std::string_view*>[kChunks]()};
  std::atomic<std::uint32_t> count_{0};
};

Interner& interner() {
  static Interner* const instance = new Interner();  // lives for the process
  return *instance;
}

}  // namespace

Symbol::Symbol(std::string_view text) : id_(interner().intern(text)) {}

Symbol Symbol::from_id(std::uint64_t id) {
  // The test is on the full 64-bit value, before the narrowing cast; 4294967297 is rejected
  // instead of being cut down to 1.
  if (!interner().valid(id)) internal_error(fmt::format("symbol id {} was never interned", id));
  return Symbol(static_cast<std::uint32_t>(id), 0);
}

bool Symbol::is_valid_id(std::uint64_t id) noexcept { return interner().valid(id); }

// Leaves out the reserved id 0 but counts the empty text, so the result is 1 before anything else
// is interned.
std::size_t Symbol::interned_count() noexcept { return interner().count() - 1; }

std::string_view Symbol::str() const noexcept { return interner().text(id_); }

}  // namespace tessaryn::egraph
