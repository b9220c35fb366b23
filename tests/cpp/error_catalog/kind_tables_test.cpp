// The code tables of the error families (KindCodes) against the catalogue:
// every code a kind of a family maps to has a row that names the family's
// type and a message form (the kind's own, for a family that names its
// kinds' forms in KindForms), no two kinds of a family share a code unless
// the family says so, and every table in the sources is one of the cases
// below.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ball/validated_error.h"
#include "budget/budget.h"
#include "cad/cad.h"
#include "calculus/asymptotic.h"
#include "calculus/limits.h"
#include "calculus/puiseux.h"
#include "calculus/series_error.h"
#include "character/character_error.h"
#include "coding/errors.h"
#include "diff/diff_error.h"
#include "diffalg/diffalg.h"
#include "ffield/errors.h"
#include "flint/acb/theta_error.h"
#include "error_catalog/error_catalog.h"
#include "flint/int_mat.h"
#include "fpgroup/fp_error.h"
#include "fps/asymptotic_report.h"
#include "fps/fps.h"
#include "group/group_error.h"
#include "holonomic/errors.h"
#include "holonomic/md_term.h"
#include "holonomic/modular.h"
#include "holonomic/q_term.h"
#include "ideal/primary.h"
#include "integrate/errors.h"
#include "jit/compiled.h"
#include "kernel/dag_format.h"
#include "kernel/pool.h"
#include "lattice/errors.h"
#include "matgroup/errors.h"
#include "matrix/matrix_error.h"
#include "modular/gcd_sparse.h"
#include "modular/images.h"
#include "modular/interp.h"
#include "modular/minpoly.h"
#include "nfield/field.h"
#include "nt/errors.h"
#include "ode/dsolve/errors.h"
#include "ode/dsolve/system.h"
#include "ode/integrate_rk.h"
#include "ode/model.h"
#include "ode/series_solve.h"
#include "poly/errors.h"
#include "poly/groebner/parametric.h"
#include "poly/residue.h"
#include "positivity/certificate.h"
#include "primitive/eval_error.h"
#include "prob/errors.h"
#include "recurrence/errors.h"
#include "roots/real_roots.h"
#include "solver/diophantine/diophantine.h"
#include "solver/errors/solver_error.h"
#include "solver/homotopy/homotopy.h"
#include "sum/errors.h"
#include "transform/mod.h"
#include "vector/coordinates.h"

namespace {

namespace ec = tessaryn::error_catalog;
using tessaryn::budget::BudgetError;

// A code a family raises whose row belongs to another type of the catalogue.
struct Borrowed {
  // Has to occur in the table of the family that borrows it; a stale entry fails the test.
  std::string_view code;
  // The type name its catalogue row is expected to carry, in place of the borrowing family's own.
  std::string_view type;
};

// One error family as the tests see it. The first three members are given for each family; the
// others stay empty unless the family shares codes, borrows them or names its forms.
struct Case {
  // The spelling matters: it is compared as text with the name found in the sources, so a
  // shortened or differently qualified name counts as a different table.
  std::string_view kind;  // the kind enum as the table's specialisation spells it
  std::string_view type;  // the catalogue type name of the family's rows
  // A view of the table, with one entry per kind. An empty entry is allowed and is passed over by
  // the checks.
  std::span<const std::string_view> codes;
  // Listing a code here is both a permission and a duty: at least two kinds must map to it.
  std::vector<std::string_view> shared = {};  // codes that two or more kinds map to
  std::vector<Borrowed> borrowed = {};
  // Runs parallel to `codes`: the key at an index names the form of the code at that same index.
  std::span<const std::string_view> forms = {};  // the KindForms keys, when the family has them
};

template <class K>
std::span<const std::string_view> table() {
  // Returns a view of the specialisation's own array and copies nothing, so the test reads the
  // same table as the program.
  return ec::KindCodes<K>::codes;
}

template <class K>
std::span<const std::string_view> form_keys() {
  // Used only for kinds that have a KindForms specialisation. The other cases leave `forms` empty,
  // which switches the form checks off.
  return ec::KindForms<K>::keys;
}

// BudgetError's table stands in budget.cpp; its codes are read through the
// values of its kinds, in kind order.
std::span<const std::string_view> budget_codes() {
  // Static because the function returns a view of the array, which has to remain valid after the
  // return. The error values themselves are built only to be asked for their code.
  static const std::string_view codes[] = {
      BudgetError(BudgetError::WallClock{}).code(),    BudgetError(BudgetError::Steps{}).code(),
      BudgetError(BudgetError::Cancelled{}).code(),    BudgetError(BudgetError::Memory{}).code(),
      BudgetError(BudgetError::AddressSpace{}).code(), BudgetError(BudgetError::ResultTooLarge{}).code()};
  return codes;
}

// Both tests read this one list: the first checks the contents of the tables, the second that the
// list is complete. A new family needs a single entry here to be covered by both.
const std::vector<Case>& cases() {
  using namespace tessaryn;
  // Built on the first call and kept, so the returned reference stays valid for the rest of the
  // run.
  static const std::vector<Case> all = {
      {"tessaryn::positivity::SosErrorKind", "SosError", table<positivity::SosErrorKind>()},
      {"tessaryn::ValidatedError::Kind", "ValidatedError", table<ValidatedError::Kind>()},
      {"tessaryn::interp::SparseGcdError::Kind", "SparseGcdError", table<interp::SparseGcdError::Kind>()},
      {"tessaryn::modular::ModularError::Kind", "ModularError", table<modular::ModularError::Kind>()},
      {"tessaryn::interp::SparseInterpError::Kind", "SparseInterpError", table<interp::SparseInterpError::Kind>()},
      {"tessaryn::modular::MinpolyError::Kind", "LinearAlgebraError", table<modular::MinpolyError::Kind>()},
      {"tessaryn::residue::ResidueError::Kind", "ResidueError", table<residue::ResidueError::Kind>()},
      {"tessaryn::group::GroupError::Kind", "GroupError", table<group::GroupError::Kind>()},
      {"tessaryn::rsolve::RsolveErrorKind", "RsolveError", table<rsolve::RsolveErrorKind>()},
      {"tessaryn::recurrence::LinearRecurrenceError::Kind", "LinearRecurrenceError",
       table<recurrence::LinearRecurrenceError::Kind>()},
      {"tessaryn::dae::DaeErrorKind", "DaeError", table<dae::DaeErrorKind>()},
      {"tessaryn::diffalg::DiffAlgError::Kind", "DiffAlgError", table<diffalg::DiffAlgError::Kind>()},
      // Both refutations of the unilateral hypothesis are E-TRANSFORM-004, the
      // inverse's under its own form.
      {"tessaryn::transform::TransformError::Kind", "TransformError", table<transform::TransformError::Kind>(),
       {"E-TRANSFORM-004"}, {}, form_keys<transform::TransformError::Kind>()},
      {"tessaryn::transform::FourierError::Kind", "TransformError", table<transform::FourierError::Kind>()},
      {"tessaryn::transform::ZTransformErrorKind", "TransformError", table<transform::ZTransformErrorKind>()},
      {"tessaryn::SolverError::Kind", "SolverError", table<SolverError::Kind>()},
      {"tessaryn::homotopy::HomotopyError::Kind", "HomotopyError", table<homotopy::HomotopyError::Kind>()},
      {"tessaryn::diophantine::DiophantineErrorKind", "DiophantineError", table<diophantine::DiophantineErrorKind>()},
      {"tessaryn::series_solve::SeriesOdeErrorKind", "SeriesOdeError", table<series_solve::SeriesOdeErrorKind>()},
      {"tessaryn::ode::OdeErrorKind", "OdeError", table<ode::OdeErrorKind>()},
      {"tessaryn::numeric::NumericOdeError::Kind", "NumericOdeError", table<numeric::NumericOdeError::Kind>()},
      {"tessaryn::dsolve_system::DsolveSystemError::Kind", "DsolveSystemError",
       table<dsolve_system::DsolveSystemError::Kind>()},
      {"tessaryn::fpgroup::FpGroupError::Kind", "FpGroupError", table<fpgroup::FpGroupError::Kind>()},
      {"tessaryn::budget::BudgetError::Kind", "BudgetError", budget_codes()},
      {"tessaryn::numfield::NumberFieldError::Kind", "NumberFieldError", table<numfield::NumberFieldError::Kind>()},
      {"tessaryn::real_roots::RealRootError::Kind", "RealRootError", table<real_roots::RealRootError::Kind>()},
      {"tessaryn::vector::VectorError::Kind", "VectorError", table<vector::VectorError::Kind>()},
      {"tessaryn::modular::ModularHolonomicErrorKind", "HolonomicError", table<modular::ModularHolonomicErrorKind>()},
      {"tessaryn::holonomic::HolonomicErrorKind", "HolonomicError", table<holonomic::HolonomicErrorKind>()},
      {"tessaryn::qzeil::QHolonomicErrorKind", "HolonomicError", table<qzeil::QHolonomicErrorKind>()},
      {"tessaryn::telescoping2d::Telescoping2dErrorKind", "HolonomicError",
       table<telescoping2d::Telescoping2dErrorKind>()},
      // Compilation failures and unregistered functions share E-JIT-001,
      // initialisation and availability failures E-JIT-003.
      {"tessaryn::jit::JitErrorKind", "JitError", table<jit::JitErrorKind>(), {"E-JIT-001", "E-JIT-003"}, {},
       form_keys<jit::JitErrorKind>()},
      {"tessaryn::MatrixError::Kind", "MatrixError", table<MatrixError::Kind>()},
      {"tessaryn::LinearAlgebraError::Kind", "LinearAlgebraError", table<LinearAlgebraError::Kind>()},
      {"tessaryn::EigenError::Kind", "EigenError", table<EigenError::Kind>()},
      {"tessaryn::QuaternionError::Kind", "QuaternionError", table<QuaternionError::Kind>()},
      {"tessaryn::limits::LimitError::Kind", "LimitError", table<limits::LimitError::Kind>()},
      {"tessaryn::SeriesError::Kind", "SeriesError", table<SeriesError::Kind>()},
      {"tessaryn::asymptotic::AsymptoticErrorKind", "AsymptoticError", table<asymptotic::AsymptoticErrorKind>()},
      // A Puiseux expansion raises the series family's codes for a bad order,
      // a failed derivative and a stop, the last for two kinds.
      {"tessaryn::puiseux::PuiseuxError::Kind", "PuiseuxError", table<puiseux::PuiseuxError::Kind>(), {"E-SERIES-003"},
       {{"E-SERIES-001", "SeriesError"}, {"E-SERIES-002", "SeriesError"}, {"E-SERIES-003", "SeriesRefusal"}}},
      {"tessaryn::sum::SumErrorKind", "SumError", table<sum::SumErrorKind>()},
      {"tessaryn::product::ProductErrorKind", "ProductError", table<product::ProductErrorKind>()},
      {"tessaryn::prob::ProbError::Kind", "ProbError", table<prob::ProbError::Kind>()},
      {"tessaryn::LllError::Kind", "LatticeError", table<LllError::Kind>()},
      {"tessaryn::DiffError::Kind", "DiffError", table<DiffError::Kind>()},
      {"tessaryn::EvalErrorKind", "EvalError", table<EvalErrorKind>()},
      {"tessaryn::nt::NumberTheoryError::Kind", "NumberTheoryError", table<nt::NumberTheoryError::Kind>()},
      {"tessaryn::nt::ArithmeticError::Kind", "ArithmeticError", table<nt::ArithmeticError::Kind>()},
      {"tessaryn::fps::FpsError::Kind", "FpsError", table<fps::FpsError::Kind>()},
      {"tessaryn::fps::AsymptoticFailureKind", "AsymptoticError", table<fps::AsymptoticFailureKind>(), {}, {},
       form_keys<fps::AsymptoticFailureKind>()},
      // A conversion that meets a non-polynomial term says so under the
      // solver's code.
      {"tessaryn::poly::ConversionError::Kind", "ConversionError", table<poly::ConversionError::Kind>(), {},
       {{"E-SOLVE-001", "SolverError"}}},
      {"tessaryn::poly::FactorErrorKind", "FactorError", table<poly::FactorErrorKind>()},
      {"tessaryn::poly::ResultantError::Kind", "ResultantError", table<poly::ResultantError::Kind>()},
      {"tessaryn::primary::PrimaryDecompositionError::Kind", "PrimaryDecompositionError",
       table<primary::PrimaryDecompositionError::Kind>()},
      {"tessaryn::primary::RefusalKind", "IdealRefusal", table<primary::RefusalKind>()},
      {"tessaryn::dsolve::DsolveError::Kind", "DsolveError", table<dsolve::DsolveError::Kind>()},
      // A stopped decision procedure reports its refusal's own code.
      {"tessaryn::cad::CadError::Kind", "CadError", table<cad::CadError::Kind>()},
      {"tessaryn::LatticeGeometryError::Kind", "LatticeGeometryError", table<LatticeGeometryError::Kind>()},
      {"tessaryn::NormalFormError::Kind", "NormalFormError", table<NormalFormError::Kind>()},
      {"tessaryn::integrate::IntegrationError::Kind", "IntegrationError", table<integrate::IntegrationError::Kind>()},
      {"tessaryn::matgroup::MatGroupError::Kind", "MatGroupError", table<matgroup::MatGroupError::Kind>()},
      {"tessaryn::character::CharacterError::Kind", "CharacterError", table<character::CharacterError::Kind>()},
      {"tessaryn::groebner::ParamGroebnerError::Kind", "ParamGroebnerError",
       table<groebner::ParamGroebnerError::Kind>()},
      {"tessaryn::ThetaError::Kind", "ThetaError", table<ThetaError::Kind>()},
      {"tessaryn::ffield::FiniteFieldError::Kind", "FiniteFieldError", table<ffield::FiniteFieldError::Kind>()},
      {"tessaryn::coding::CodingError::Kind", "CodingError", table<coding::CodingError::Kind>()},
      {"tessaryn::pool_persist::IoError::Kind", "IoError", table<pool_persist::IoError::Kind>()},
      {"tessaryn::PoolError::Kind", "PoolError", table<PoolError::Kind>()},
  };
  return all;
}

// Walks through each table kind by kind and counts how often a code occurs. The counts are judged
// after the walk, because only then is it known whether a code is shared.
TEST(KindTables, EveryCodeHasARowOfItsFamily) {
  // Gathered once before the loop, as each family needs it; several forms under one code collapse
  // to one entry.
  std::set<std::string_view> with_form;
  for (const ec::MessageForm& f : ec::message_forms()) with_form.insert(f.code);
  for (const Case& c : cases()) {
    SCOPED_TRACE(std::string(c.kind));
    // Families without form keys have an empty span here and are not held to a key per kind.
    if (!c.forms.empty()) {
      EXPECT_EQ(c.forms.size(), c.codes.size()) << "a form key per kind";
    }
    // Counts the kinds per code within one family. It starts afresh for each case, so two families
    // may use the same code without counting as sharing it.
    std::map<std::string_view, int> uses;
    for (std::size_t i = 0; i < c.codes.size(); ++i) {
      const std::string_view code = c.codes[i];
      if (code.empty()) continue;  // a kind that passes on a nested error's code
      // Counted before the row is looked up, so a code without a row is still part of the sharing
      // checks below.
      ++uses[code];
      EXPECT_EQ(with_form.count(code), 1u) << code << " has no message form";
      // The bound covers families without keys and also a key list that is too short, since the
      // size check above does not end the test.
      if (i < c.forms.size()) {
        // Having some form is not enough for these families: the form must exist under the key
        // that belongs to this very kind.
        EXPECT_TRUE(ec::message_form(code, c.forms[i]).has_value()) << code << " has no form '" << c.forms[i] << "'";
      }
      const ec::ErrorCatalogEntry* row = ec::find(code);
      // Reported and then skipped, because the comparison below would read through the null
      // pointer. The remaining kinds are still checked.
      if (row == nullptr) {
        ADD_FAILURE() << code << " has no catalogue row";
        continue;
      }
      // The family's own type is the default and a borrowed code overrides it. For the Puiseux
      // table, E-SERIES-001 must belong to SeriesError, while a code that is not listed must
      // belong to PuiseuxError.
      std::string_view want = c.type;
      for (const Borrowed& b : c.borrowed)
        if (b.code == code) want = b.type;
      EXPECT_EQ(row->type_name, want) << code;
    }
    // With nothing but empty entries, the loop above would have checked nothing and passed.
    EXPECT_FALSE(uses.empty()) << "a table without a code";
    const std::set<std::string_view> shared(c.shared.begin(), c.shared.end());
    // An unlisted code must have exactly one kind and a listed one at least two. An entry in
    // `shared` that is no longer needed therefore fails as well: E-JIT-001 with a single kind left
    // would be reported.
    for (const auto& [code, n] : uses) {
      if (shared.count(code) != 0)
        EXPECT_GE(n, 2) << code << " is listed as shared but only one kind maps to it";
      else
        EXPECT_EQ(n, 1) << code << " is the code of " << n << " kinds";
    }
    // The loop above goes only over codes that occur, so a listed code that has vanished from the
    // table would go unnoticed without this.
    for (std::string_view code : shared) EXPECT_EQ(uses.count(code), 1u) << code << " is not in the table";
    // The same for borrowed codes: an entry that matches no code in the table has no effect above
    // and would remain there unseen.
    for (const Borrowed& b : c.borrowed) EXPECT_EQ(uses.count(b.code), 1u) << b.code << " is not in the table";
  }
}

// The tables a kind enum of the program specialises, read from the sources:
// a family whose code table or form keys are missing above would go
// unchecked.
TEST(KindTables, EveryTableInTheSourcesIsACase) {
  // The first group tells which of the two tables is specialised, the second is the kind as
  // written. Only the fully qualified form `struct tessaryn::error_catalog::...` is matched, so a
  // specialisation written inside the namespace under a shorter name would not be found.
  const std::regex specialisation(
      R"(struct\s+tessaryn::error_catalog::(KindCodes|KindForms)<\s*([A-Za-z0-9_:]+)\s*>)");
  // Multisets keep repeated names, so a kind that is specialised in two places is counted twice.
  std::multiset<std::string> codes_in_sources, forms_in_sources;
  // The macro has to come from the build and name the root of the source tree; the test reads the
  // sources when it runs.
  const std::filesystem::path src = std::filesystem::path(TESSARYN_SOURCE_DIR) / "src";
  // Fatal, since iterating over a directory that does not exist would throw instead of giving a
  // clear message.
  ASSERT_TRUE(std::filesystem::is_directory(src)) << src;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    // Only headers and .cpp files are searched; a table in a file with another extension would not
    // be seen.
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    // The file is read as a whole and not line by line, so a specialisation that breaks across
    // lines still matches: the pattern accepts line breaks wherever it accepts spaces.
    text << in.rdbuf();
    // Kept in a named string because the regex iterator holds positions inside it for as long as
    // the loop runs.
    const std::string s = text.str();
    // A default-constructed iterator marks the end of the matches. Each match goes into one of the
    // two sets according to its first group.
    for (auto it = std::sregex_iterator(s.begin(), s.end(), specialisation); it != std::sregex_iterator(); ++it)
      ((*it)[1] == "KindCodes" ? codes_in_sources : forms_in_sources).insert((*it)[2].str());
  }
  std::multiset<std::string> codes_listed, forms_listed;
  for (const Case& c : cases()) {
    codes_listed.insert(std::string(c.kind));
    // Whether a case has form keys is read from its span, so leaving out the keys of a family that
    // has them shows up in the last comparison.
    if (!c.forms.empty()) forms_listed.insert(std::string(c.kind));
  }
  // Compares the counts and not just the presence: a table found once in the sources must be
  // listed exactly once, so a missing entry fails and so does a doubled one.
  for (const std::string& k : codes_in_sources)
    EXPECT_EQ(codes_listed.count(k), codes_in_sources.count(k)) << k << " has a code table listed differently";
  // The other direction: a listed kind whose table was renamed or removed in the sources.
  // BudgetError is held to this too, although its codes are read in another way.
  for (const std::string& k : codes_listed) EXPECT_NE(codes_in_sources.count(k), 0u) << k << " has no code table";
  // Multisets are ordered, so neither the order of the files on disk nor the order of the cases
  // affects the comparison.
  EXPECT_EQ(forms_in_sources, forms_listed);
}

}  // namespace
