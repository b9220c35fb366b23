// H^0, H^1 and H^2 of a finite fp group with coefficients in a module given
// by its invariants and one action matrix per generator: the standard
// inhomogeneous cochain complex written out over the whole group, cocycles
// as a kernel modulo the module's relations, coboundaries and relations as
// the lattice divided out.
#include <fmt/format.h>

#include "fpgroup/presentation.h"

namespace tessaryn::fpgroup {
namespace {

using Matrix = GModule::Matrix;

// The action of the neutral element, and of each generator on a trivial module.
Matrix identity(std::size_t k) {
  Matrix m(k, std::vector<Integer>(k, Integer(0)));
  for (std::size_t i = 0; i < k; ++i) m[i][i] = Integer(1);
  return m;
}

}  // namespace

// Shape is checked before meaning, because the divisibility loop below indexes a[j][i] and relies
// on every matrix being k x k. The number of matrices is not checked here, since no group is known
// yet; FpGroup::cohomology compares it with the rank.
std::expected<GModule, FpGroupError> GModule::create(std::vector<Integer> invariants, std::vector<Matrix> action) {
  const std::size_t k = invariants.size();
  if (k == 0) return std::unexpected(FpGroupError::MalformedModule{"a module needs at least one generator"});
  if (k > kMaxModuleRank)
    return std::unexpected(
        FpGroupError::MalformedModule{fmt::format("rank {} exceeds MAX_MODULE_RANK ({})", k, kMaxModuleRank)});
  for (std::size_t i = 0; i < k; ++i)
    if (invariants[i].sign() < 0)
      return std::unexpected(FpGroupError::MalformedModule{
          fmt::format("invariant {} is {}; use 0 for a Z summand and d >= 1 for Z/d", i, invariants[i].to_string())});
  for (std::size_t g = 0; g < action.size(); ++g) {
    const Matrix& a = action[g];
    if (a.size() != k)
      return std::unexpected(
          FpGroupError::MalformedModule{fmt::format("action matrix {} has {} rows, expected {}", g, a.size(), k)});
    for (std::size_t j = 0; j < k; ++j) {
      if (a[j].size() != k)
        return std::unexpected(FpGroupError::MalformedModule{
            fmt::format("row {} of action matrix {} has {} entries, expected {}", j, g, a[j].size(), k)});
      for (const Integer& x : a[j])
        if (x.bit_length() > kMaxActionEntryBits)
          return std::unexpected(FpGroupError::MalformedModule{
              fmt::format("action matrix {} has an entry of {} bits, above the {}-bit limit", g, x.bit_length(),
                          kMaxActionEntryBits)});
    }
    for (std::size_t i = 0; i < k; ++i) {
      // Column i holds the image of the module's generator i. If that generator has order d_i,
      // then d_i times its image must vanish in each coordinate j. For Z/2 + Z/4 the entry from
      // Z/2 into Z/4 must be even: 2 * 1 is not divisible by 4, 2 * 2 is. A Z summand has no
      // relation to respect.
      if (invariants[i].is_zero()) continue;
      for (std::size_t j = 0; j < k; ++j) {
        const Integer prod = invariants[i] * a[j][i];
        bool ok;
        if (invariants[j].sign() > 0) {
          ok = mpz_divisible_p(prod.get(), invariants[j].get()) != 0;
        } else {
          // In a Z coordinate only 0 is killed by d_i, so a torsion generator cannot map there
          // with a nonzero entry.
          ok = prod.is_zero();
        }
        if (!ok)
          return std::unexpected(FpGroupError::NotAnAction{fmt::format(
              "generator {}'s matrix does not respect the module's relations: entry ({},{}) is {} and {} * that is "
              "not 0 in Z/{}",
              g, j, i, a[j][i].to_string(), invariants[i].to_string(), invariants[j].to_string())});
      }
    }
  }
  GModule m;
  m.invariants_ = std::move(invariants);
  m.action_ = std::move(action);
  return m;
}

std::expected<GModule, FpGroupError> GModule::trivial(std::vector<Integer> invariants, uint64_t generators) {
  const std::size_t k = invariants.size();
  std::vector<Matrix> action;
  // For a rank that create() refuses, no matrices are built; create() tests the rank before it
  // looks at the action, so the caller gets the rank error.
  if (k != 0 && k <= kMaxModuleRank) action.assign(generators, identity(k));
  return create(std::move(invariants), std::move(action));
}

namespace cohomology {

// Each edge g -> g * x of the Cayley graph is followed once. The first edge into an element
// defines its matrix as A(g) * A(x), and each later edge must reproduce that matrix, which is how
// relators are tested without reading them. Positive generators are enough to reach a finite
// group, as each inverse is a positive power. The module must carry a matrix for every column of
// gen.
std::expected<std::vector<Matrix>, FpGroupError> element_actions(const std::vector<std::vector<uint64_t>>& gen,
                                                                 const GModule& module) {
  const std::size_t v = gen.size();
  const std::size_t k = module.rank();
  const auto& d = module.invariants();
  std::vector<std::optional<Matrix>> a(v);
  if (v == 0) return std::vector<Matrix>{};
  a[0] = identity(k);
  std::vector<uint64_t> queue{0};
  for (std::size_t qi = 0; qi < queue.size(); ++qi) {
    // Copied by value, because the push_back below may reallocate the queue.
    const uint64_t g = queue[qi];
    if (!a[g])
      return std::unexpected(FpGroupError::Internal{fmt::format("element {} dequeued without an action matrix", g)});
    for (std::size_t i = 0; i < gen[g].size(); ++i) {
      const uint64_t h = gen[g][i];
      const Matrix& ag = *a[g];
      const Matrix& ax = module.action()[i];
      Matrix p(k, std::vector<Integer>(k, Integer(0)));
      for (std::size_t r = 0; r < k; ++r) {
        for (std::size_t c = 0; c < k; ++c) {
          Integer s(0);
          for (std::size_t m = 0; m < k; ++m) mpz_addmul(s.get(), ag[r][m].get(), ax[m][c].get());
          // Row r is a coordinate in Z/d[r], so it is reduced by that modulus. The floor remainder
          // lies in 0 .. d[r] - 1, so -1 modulo 3 becomes 2. Rows of a Z summand stay exact.
          if (d[r].sign() > 0) mpz_fdiv_r(s.get(), s.get(), d[r].get());
          if (s.bit_length() > 128)
            return std::unexpected(FpGroupError::NotAnAction{
                "the matrix products grow without bound, so the generators cannot have finite order on M"});
          p[r][c] = std::move(s);
        }
      }
      if (!a[h]) {
        a[h] = std::move(p);
        queue.push_back(h);
      } else if (*a[h] != p) {
        return std::unexpected(FpGroupError::NotAnAction{fmt::format(
            "A(g*x) != A(g)*A(x) for element {} and generator {}, so some relator does not act as the identity on M", g,
            i)});
      }
    }
  }
  // An element enters the queue only when its matrix is first set, so the queue's length counts
  // the elements reached.
  if (queue.size() != v)
    return std::unexpected(
        FpGroupError::Internal{fmt::format("Cayley graph walk reached {} of {} elements", queue.size(), v)});
  std::vector<Matrix> out;
  out.reserve(v);
  for (auto& m : a) {
    if (!m) return std::unexpected(FpGroupError::Internal{"element without an action matrix after the walk"});
    out.push_back(std::move(*m));
  }
  return out;
}

// Row and column numbers read a tuple of elements as base-v digits, followed by the module
// coordinate: with v = 2 and k = 1 the pair (1, 0) is column 2. Each column is one coordinate of
// the cochain's value on a tuple. Any n above 1 falls into the last branch, which writes the
// formula for n = 2, so callers must keep n at most 2.
std::vector<abelian::Vector> coboundary(uint64_t n, uint64_t v, uint64_t k,
                                        const std::vector<std::vector<uint64_t>>& mult, const std::vector<Matrix>& a) {
  uint64_t rows = k, cols = k * v;
  for (uint64_t i = 0; i < n; ++i) {
    rows *= v;
    cols *= v;
  }
  std::vector<abelian::Vector> out(rows, abelian::Vector(cols, Integer(0)));
  // Entries are accumulated, not assigned, since several terms can meet in one cell. For n = 1 and
  // g = h = 0 all three land in the rows of element 0, and -1 and +1 cancel there.
  auto add = [&](uint64_t row, uint64_t col, const Integer& x) { out[row][col] += x; };
  const Integer one(1), minus_one(-1);
  if (n == 0) {
    // (df)(g) = g.f - f. Coordinate j of g.f takes a[g][j][m] from basis vector m, so the matrix
    // row index goes to the column here.
    for (uint64_t g = 0; g < v; ++g)
      for (uint64_t j = 0; j < k; ++j) {
        const uint64_t col = g * k + j;
        for (uint64_t m = 0; m < k; ++m) add(m, col, a[g][j][m]);
        add(j, col, minus_one);
      }
  } else if (n == 1) {
    // (df)(g, h) = g.f(h) - f(gh) + f(g).
    for (uint64_t g = 0; g < v; ++g)
      for (uint64_t h = 0; h < v; ++h)
        for (uint64_t j = 0; j < k; ++j) {
          const uint64_t col = (g * v + h) * k + j;
          for (uint64_t m = 0; m < k; ++m) add(h * k + m, col, a[g][j][m]);
          add(mult[g][h] * k + j, col, minus_one);
          add(g * k + j, col, one);
        }
  } else {
    // (df)(g, h, l) = g.f(h, l) - f(gh, l) + f(g, hl) - f(g, h).
    for (uint64_t g = 0; g < v; ++g)
      for (uint64_t h = 0; h < v; ++h)
        for (uint64_t l = 0; l < v; ++l)
          for (uint64_t j = 0; j < k; ++j) {
            const uint64_t col = ((g * v + h) * v + l) * k + j;
            for (uint64_t m = 0; m < k; ++m) add((h * v + l) * k + m, col, a[g][j][m]);
            add((mult[g][h] * v + l) * k + j, col, minus_one);
            add((g * v + mult[h][l]) * k + j, col, one);
            add((g * v + h) * k + j, col, minus_one);
          }
  }
  return out;
}

// The order matches the columns of coboundary(): the coordinate runs fastest. Invariants {2, 0}
// with v = 3 and n = 1 give 2, 0, 2, 0, 2, 0.
abelian::Vector moduli(uint64_t k, uint64_t v, uint64_t n, const std::vector<Integer>& invariants) {
  uint64_t reps = 1;
  for (uint64_t i = 0; i < n; ++i) reps *= v;
  abelian::Vector out;
  out.reserve(reps * k);
  for (uint64_t r = 0; r < reps; ++r)
    for (uint64_t i = 0; i < k; ++i) out.push_back(invariants[i]);
  return out;
}

}  // namespace cohomology

std::expected<AbelianInvariants, FpGroupError> FpGroup::cohomology(uint64_t degree, const GModule& module) const {
  if (degree > kMaxCohomologyDegree)
    return std::unexpected(FpGroupError::DegreeUnsupported{degree, kMaxCohomologyDegree});
  if (module.action().size() != rank())
    return std::unexpected(FpGroupError::MalformedModule{
        fmt::format("the module carries {} action matrices but the presentation has {} generators",
                    module.action().size(), rank())});
  // A free part in the abelianisation proves the group infinite, so it is ruled out before an
  // enumeration that could not complete.
  auto ab = abelian_invariants();
  if (!ab) return std::unexpected(ab.error());
  if (ab->free_rank != 0) return std::unexpected(FpGroupError::InfiniteGroup{ab->fmt()});
  auto t = todd_coxeter::enumerate(rank(), relators_, {}, todd_coxeter::default_coset_cap(rank()));
  if (!t) return std::unexpected(t.error());
  const uint64_t v = t->index();
  if (v > kMaxCohomologyGroupOrder)
    return std::unexpected(FpGroupError::CohomologyTooLarge{
        fmt::format("|G| = {} is above MAX_COHOMOLOGY_GROUP_ORDER ({})", v, kMaxCohomologyGroupOrder)});
  const uint64_t k = module.rank();
  uint64_t dim = k;
  // v and degree are bounded by now, so with rank at most 8 the product stays within 8 * 32^3 =
  // 262144 and cannot overflow. In degree 2 with rank 1 the limit of 2000 admits |G| up to 12, as
  // 12^3 = 1728 and 13^3 = 2197.
  for (uint64_t i = 0; i <= degree; ++i) dim *= v;
  if (dim > kMaxCochainDimension)
    return std::unexpected(FpGroupError::CohomologyTooLarge{
        fmt::format("the degree-{} cochain group has rank(M)*|G|^{} = {} generators, above MAX_COCHAIN_DIMENSION ({})",
                    degree + 1, degree + 1, dim, kMaxCochainDimension)});
  auto rep = t->transversal();
  if (!rep) return std::unexpected(rep.error());
  std::vector<std::vector<uint64_t>> gen(v, std::vector<uint64_t>(rank()));
  std::vector<std::vector<uint64_t>> mult(v, std::vector<uint64_t>(v));
  for (uint64_t g = 0; g < v; ++g) {
    for (uint64_t j = 0; j < rank(); ++j) {
      auto e = t->image(g, static_cast<int64_t>(j + 1));
      // Generators are numbered from 1 as letters, from 0 as table columns.
      if (!e) return std::unexpected(e.error());
      gen[g][j] = *e;
    }
    for (uint64_t h = 0; h < v; ++h) {
      // Cosets of the trivial subgroup are the group's elements, so tracing h's representative
      // word from g ends at the product g * h.
      auto e = t->trace(g, (*rep)[h]);
      if (!e) return std::unexpected(e.error());
      mult[g][h] = *e;
    }
  }
  auto a = cohomology::element_actions(gen, module);
  if (!a) return std::unexpected(a.error());
  if (auto stop = poll_budget()) return std::unexpected(*stop);
  const auto& inv = module.invariants();
  uint64_t dim_n = k;
  for (uint64_t i = 0; i < degree; ++i) dim_n *= v;
  const auto d_n = cohomology::coboundary(degree, v, k, mult, *a);
  // Cocycles are the integer row vectors x with x . d_n zero modulo the invariants of the target
  // cochains.
  auto z = abelian::blocked_kernel_mod(d_n, dim_n, dim, cohomology::moduli(k, v, degree + 1, inv));
  if (!z) return std::unexpected(z.error());
  std::vector<abelian::Vector> b;
  // Degree 0 has no coboundaries, so there only the module's relations are divided out and the
  // result is the fixed part of M.
  if (degree > 0) b = cohomology::coboundary(degree - 1, v, k, mult, *a);
  const abelian::Vector mod_n = cohomology::moduli(k, v, degree, inv);
  for (uint64_t c = 0; c < dim_n; ++c) {
    // d * e_c is zero in the cochain group, so it joins the divisor lattice; create() made sure
    // that such vectors are cocycles. For the group of order 2 acting trivially on Z/2, degree 1
    // gives cocycles with f(0) even, coboundaries all 0 and relations (2, 0), (0, 2), hence Z/2.
    if (mod_n[c].sign() <= 0) continue;
    abelian::Vector e(dim_n, Integer(0));
    e[c] = mod_n[c];
    b.push_back(std::move(e));
  }
  return abelian::quotient_invariants(dim_n, *z, b);
}

}  // namespace tessaryn::fpgroup
