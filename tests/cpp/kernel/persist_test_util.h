// Helpers of the persistence tests: a little-endian byte builder for
// hand-written fixtures and a generator of random pools that use every node
// kind.
#pragma once

#include <mpfr.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kernel/pool.h"

namespace tessaryn::persist_test {

// Builds byte strings field by field, as the format text describes them.
class Bytes {
 public:
  Bytes& raw(std::string_view s) { out_.append(s); return *this; }
  Bytes& u8(uint8_t v) { out_.push_back(static_cast<char>(v)); return *this; }
  Bytes& u32(uint32_t v) {
    for (int k = 0; k < 4; ++k) out_.push_back(static_cast<char>(v >> (8 * k)));
    return *this;
  }
  Bytes& u64(uint64_t v) {
    for (int k = 0; k < 8; ++k) out_.push_back(static_cast<char>(v >> (8 * k)));
    return *this;
  }
  Bytes& text(std::string_view s) { return u32(static_cast<uint32_t>(s.size())).raw(s); }
  // magic, version, reserved 0, node count.
  Bytes& header(std::string_view magic, uint32_t version, uint64_t n) { return raw(magic).u32(version).u32(0).u64(n); }
  // Records of the common kinds.
  Bytes& symbol(uint32_t version, uint8_t domain, uint8_t commutative, std::string_view name) {
    u8(0).u8(domain);
    if (version >= 4) u8(commutative);
    return text(name);
  }
  Bytes& integer(std::string_view digits) { return u8(1).text(digits); }
  Bytes& list(uint8_t tag, std::initializer_list<uint32_t> refs) {
    u8(tag).u32(static_cast<uint32_t>(refs.size()));
    for (uint32_t r : refs) u32(r);
    return *this;
  }
  Bytes& refs(uint8_t tag, std::initializer_list<uint32_t> refs) {
    u8(tag);
    for (uint32_t r : refs) u32(r);
    return *this;
  }
  const std::string& str() const { return out_; }
  std::size_t size() const { return out_.size(); }

 private:
  std::string out_;
};

// Fills `pool` with about `n` random nodes of all fourteen kinds (floats of
// many precisions, NaN and infinities included) and returns their ids.
inline std::vector<ExprId> random_pool(ExprPool& pool, std::size_t n, uint32_t seed) {
  std::mt19937_64 rng(seed);
  auto pick = [&](uint64_t k) { return static_cast<uint64_t>(rng() % k); };
  std::vector<ExprId> ids;
  static constexpr std::string_view names[] = {"x", "y", "z", "alpha", "\xCE\xB8", "\xE2\x88\x9E", "I", "pi",
                                               "a_long_symbol_name_that_is_longer_than_sso"};
  static constexpr uint32_t precs[] = {1, 2, 3, 10, 24, 53, 64, 100, 113, 200, 1000, 4000, 20000};
  auto any = [&] { return ids[pick(ids.size())]; };
  auto some = [&](std::size_t lo, std::size_t hi) {
    std::vector<ExprId> v;
    std::size_t k = lo + pick(hi - lo + 1);
    for (std::size_t i = 0; i < k; ++i) v.push_back(any());
    return v;
  };
  // A few leaves first so that compound nodes have children.
  for (std::string_view s : names) ids.push_back(pool.symbol(s, Domain::Real));
  ids.push_back(pool.intern(ExprData::symbol("A", Domain::Complex, false)));
  ids.push_back(pool.intern(ExprData::symbol("B", Domain::Complex, false)));
  while (ids.size() < n) {
    switch (pick(16)) {
      case 0: {
        std::string name(names[pick(std::size(names))]);
        name += std::to_string(pick(50));
        ids.push_back(pool.intern(
            ExprData::symbol(name, static_cast<Domain>(pick(kDomainCount)), pick(5) != 0)));
        break;
      }
      case 1: {
        Integer v(static_cast<long>(rng() >> 1));
        for (uint64_t k = pick(8); k-- > 0;) v = v * Integer(static_cast<long>(rng() >> 2));
        if (pick(2)) v = -v;
        ids.push_back(pool.integer(std::move(v)));
        break;
      }
      case 2: {
        Integer num(static_cast<long>(rng() >> 3) - (1L << 59));
        Integer den(static_cast<long>((rng() >> 4) | 1));
        if (pick(3) == 0) den = den * Integer(static_cast<long>(rng() >> 2));
        ids.push_back(pool.rational_from_parts(num, den));
        break;
      }
      case 3:
      case 4: {
        uint32_t p = precs[pick(std::size(precs))];
        Float f(static_cast<mpfr_prec_t>(p));
        switch (pick(8)) {
          case 0: mpfr_set_nan(f.get()); break;
          case 1: mpfr_set_inf(f.get(), pick(2) ? 1 : -1); break;
          case 2: mpfr_set_zero(f.get(), 1); break;
          case 3: mpfr_set_d(f.get(), static_cast<double>(rng()) / 3.0, MPFR_RNDN); break;
          default: {
            // A value with all p bits significant and a wide exponent.
            Integer m(1);
            for (uint32_t bits = 0; bits < p; bits += 62) m = m * Integer(static_cast<long>(rng() >> 2) | 1);
            mpfr_set_z(f.get(), m.get(), MPFR_RNDN);
            mpfr_mul_2si(f.get(), f.get(), static_cast<long>(pick(4000)) - 2000, MPFR_RNDN);
            if (pick(2)) mpfr_neg(f.get(), f.get(), MPFR_RNDN);
          }
        }
        ids.push_back(pool.intern(ExprData::floating(std::move(f), p)));
        break;
      }
      case 5: ids.push_back(pool.add(some(2, 5))); break;
      case 6: ids.push_back(pool.mul(some(2, 4))); break;
      case 7: ids.push_back(pool.pow(any(), any())); break;
      case 8: ids.push_back(pool.func(pick(2) ? "sin" : "f\xE2\x82\x81", some(0, 3))); break;
      case 9: {
        std::vector<std::pair<ExprId, ExprId>> br;
        for (uint64_t k = 1 + pick(3); k-- > 0;) br.emplace_back(any(), any());
        ids.push_back(pool.piecewise(br, any()));
        break;
      }
      case 10:
      case 11: {
        auto kind = static_cast<PredicateKind>(pick(kPredicateKindCount));
        ids.push_back(pool.intern(ExprData::predicate(kind, IdVec(some(0, 3)))));
        break;
      }
      case 12: ids.push_back(pool.forall(any(), any())); break;
      case 13: ids.push_back(pool.exists(any(), any())); break;
      case 14: ids.push_back(pool.big_o(any())); break;
      case 15: ids.push_back(pool.root_sum(any(), any(), any())); break;
    }
  }
  return ids;
}

// Interns, inside an id-block run of `pool` on `threads` threads, nodes of
// each thread's own (chains of sums, products and powers over numbers of its
// own), nodes every thread makes (the same ones, in another order per
// thread) and, on the calling thread, one node before the threads start and
// a product of every thread's last node once they are done. The run has ended on return, so the ids its
// blocks reserved and did not use are holes. Returns the ids of each
// thread's chain nodes, in creation order (the calling thread's two last).
inline std::vector<std::vector<ExprId>> pool_with_holes(ExprPool& pool, int threads, int per_thread) {
  const ExprId x = pool.symbol("x", Domain::Real);
  std::vector<std::vector<ExprId>> made(threads + 1);
  {
    IdBlockRun run(pool);
    IdBlockScope scope(&run);
    // The calling thread's block lies below the workers' blocks.
    made[threads].push_back(pool.func("g", {x}));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        IdBlockScope scope(&run);
        ExprId prev = x;
        for (int i = 0; i < per_thread; ++i) {
          const ExprId c = pool.integer_i64(int64_t{1000003} * (t + 1) + i);
          const ExprId shared = pool.func("g", {pool.integer_i32((i * 7 + t) % 50)});
          switch (i % 3) {
            case 0: prev = pool.add({prev, c, shared}); break;
            case 1: prev = pool.mul({c, prev}); break;
            default: prev = pool.pow(prev, c);
          }
          made[t].push_back(prev);
        }
      });
    }
    for (auto& w : workers) w.join();
    std::vector<ExprId> last;
    for (int t = 0; t < threads; ++t) last.push_back(made[t].back());
    made[threads].push_back(pool.mul(last));
  }
  return made;
}

}  // namespace tessaryn::persist_test
