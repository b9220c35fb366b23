// The error catalogue against the table of its families: every row's code,
// type name, category and whether it has a remediation, in order; and the
// properties every row must have.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/panic.h"
#include "error_catalog/error_catalog.h"

namespace {

using tessaryn::error_catalog::entries;
using tessaryn::error_catalog::ErrorCatalogEntry;
using tessaryn::error_catalog::remediation_for;
using tessaryn::error_catalog::find;
using tessaryn::error_catalog::raised_variant;
using tessaryn::error_catalog::RemediationVariant;
using tessaryn::error_catalog::variants;

// One family of the catalogue in compact text. expected_rows() expands it to one expected row per
// code, so a new code in a family needs its number, its type and its category digit here together.
struct Family {
  // The prefix of each code in the family; code_of() adds the hyphen and the three digits.
  const char* name;
  // Ranges include both ends and may leave gaps. The order written here is the order in which the
  // rows must stand in the catalogue.
  const char* codes;          // "001 to 004, 010"
  // Types are separated by semicolons because the code lists in the brackets already use commas. A
  // name without brackets covers all codes of the family.
  const char* types;          // "A (001 to 007); B (008 to 010)" or "A"
  // The digits run from 0 to 4. Spaces are skipped when they are read, and there must be as many
  // digits as codes.
  const char* categories;     // one digit per code, in code order
  // The codes whose row has a null remediation, in the same notation as `codes`.
  const char* no_remediation; // "none", "all" or a code list
};

// The families in catalogue order.
constexpr Family kFamilies[] = {
    {"E-POLY", "001 to 010", "ConversionError (001 to 007); FactorError (008 to 010)", "0 0 0 0 0 2 1 0 0 4", "007"},
    {"E-DIFF", "001 to 004", "DiffError", "2 0 2 0", "none"},
    {"E-SIMPLIFY", "001", "AssumptionError", "1", "none"},
    {"E-SERIES", "001 to 006", "SeriesError (001, 002); SeriesRefusal (003, 004); PuiseuxError (005, 006)", "2 0 3 1 1 2", "none"},
    {"E-INT", "001 to 004", "IntegrationError", "2 1 2 1", "002"},
    {"E-MAT", "001 to 004", "MatrixError", "0 0 1 2", "none"},
    {"E-EIGEN", "001 to 008", "EigenError (001 to 007); SpectrumRefusal (008)", "0 0 4 2 1 2 1 1", "003"},
    {"E-LINALG", "001 to 011", "LinearAlgebraError (001 to 010); MatrixExpRefusal (011)", "0 2 1 0 4 2 2 1 0 2 2", "005"},
    {"E-ODE", "001 to 003, 010 to 014, 020 to 027, 030 to 034, 040 to 045", "OdeError (001 to 003); DsolveError (010 to 014); NumericOdeError (020 to 027); DsolveSystemError (030 to 034); SeriesOdeError (040 to 045)", "0 0 2 2 0 0 2 2 0 3 3 0 2 0 0 0 0 2 2 2 0 2 1 2 0 4 2", "020, 034"},
    {"E-DAE", "001 to 003", "DaeError", "2 0 0", "none"},
    {"E-DIFFALG", "001 to 003", "DiffAlgError", "2 0 0", "003"},
    {"E-SOLVE", "001 to 007, 010, 011", "SolverError (001 to 003, 006, 007, 010, 011); TriangularizeRefusal (004); UndefinedEquation (005)", "0 2 0 2 0 2 2 3 3", "010, 011"},
    {"E-IDEAL", "001 to 006", "PrimaryDecompositionError (001 to 004); IdealRefusal (005, 006)", "0 0 3 4 2 2", "none"},
    {"E-HOMOTOPY", "002 to 004", "HomotopyError", "2 3 3", "none"},
    {"E-JIT", "001 to 005", "JitError (001 to 004); UnboundSymbolsError (005)", "2 3 3 0 0", "004"},
    {"E-CAD", "001", "CadError", "2", "none"},
    {"E-CUDA", "001 to 006", "CudaError", "3 2 3 2 3 3", "none"},
    {"E-POOL", "001, 002", "PoolError", "0 0", "none"},
    {"E-IO", "001 to 009", "IoError", "3 0 0 3 0 0 0 0 0", "001, 005 to 009"},
    {"E-MOD", "001 to 004", "ModularError", "0 0 0 2", "none"},
    {"E-LAT", "001 to 014", "LatticeError (001 to 004); LatticeGeometryError (005 to 014)", "0 0 0 2 0 0 0 2 3 2 0 0 0 4", "none"},
    {"E-LOGIC", "001", "LogicError", "0", "none"},
    {"E-PSLQ", "001 to 003", "PslqError", "0 0 0", "none"},
    {"E-RSOLVE", "001 to 005", "RsolveError", "0 0 0 2 0", "none"},
    {"E-DIOPH", "001 to 004", "DiophantineError", "0 0 2 1", "none"},
    {"E-PROD", "001 to 004", "ProductError", "2 4 2 0", "none"},
    {"E-NT", "001 to 006", "NumberTheoryError (001 to 005); ArithmeticError (006)", "0 1 1 1 2 3", "none"},
    {"E-PARSE", "001 to 004", "ParseError", "0 0 0 3", "none"},
    {"E-EVAL", "001 to 012", "EvalError", "0 0 0 1 2 2 0 1 1 1 1 3", "none"},
    {"E-RESIDUE", "001 to 005", "ResidueError", "0 1 2 1 0", "none"},
    {"E-BUDGET", "001 to 006", "BudgetError", "3 3 3 3 3 3", "none"},
    {"E-DEPTH", "001", "DepthLimitError", "3", "none"},
    {"E-SOS", "001 to 005", "SosError", "0 2 0 0 4", "none"},
    {"E-HOLO", "001 to 004, 006 to 008, 020 to 024, 040 to 042, 060 to 064", "HolonomicError", "0 3 4 0 0 0 3 0 3 4 0 2 0 3 0 0 2 3 4 0", "none"},
    {"E-SMT", "002", "SmtError", "2", "none"},
    {"E-ASYMPT", "001 to 005", "AsymptoticError", "0 0 0 0 2", "none"},
    {"E-FPS", "001 to 007", "FpsError", "1 1 0 1 0 1 0", "none"},
    {"E-TRANSFORM", "001 to 004, 011 to 013, 101 to 103", "TransformError", "2 2 0 1 2 0 1 2 2 0", "none"},
    {"E-INTERP", "001 to 004, 010 to 012", "SparseInterpError (001 to 004); SparseGcdError (010 to 012)", "0 0 0 1 2 0 4", "none"},
    {"E-LIMIT", "001 to 006", "LimitError", "0 0 0 3 2 0", "none"},
    {"E-NFM", "001, 002", "NormalFormError", "0 2", "none"},
    {"E-REC", "001, 002", "LinearRecurrenceError", "2 0", "none"},
    {"E-RES", "001, 003", "ResultantError", "0 0", "003"},
    {"E-ROOT", "001, 002", "RealRootError", "0 1", "none"},
    {"E-SUM", "001 to 003", "SumError", "0 0 0", "none"},
    {"E-PARAMGB", "001 to 004", "ParamGroebnerError", "0 0 0 1", "none"},
    {"E-PROB", "001 to 006", "ProbError", "0 2 2 2 4 1", "none"},
    {"E-VALIDATED", "001 to 005", "ValidatedError", "2 0 1 1 0", "none"},
    {"E-VEC", "001 to 005", "VectorError", "2 0 0 1 1", "none"},
    {"E-QUAT", "001 to 003", "QuaternionError", "1 1 0", "none"},
    {"E-GFQ", "001 to 012", "FiniteFieldError", "0 2 0 0 0 0 0 0 1 1 0 3", "none"},
    {"E-GRP", "001 to 006", "GroupError", "0 0 0 3 3 2", "none"},
    {"E-FFLD", "001 to 011", "FunctionFieldError", "2 2 2 0 0 2 1 0 0 3 4", "none"},
    {"E-STAB", "001 to 013", "StabilizerError", "2 0 0 1 1 1 1 3 3 0 3 0 4", "none"},
    {"E-CODE", "001 to 008", "CodingError", "0 0 1 3 3 0 4 0", "none"},
    {"E-NUMF", "001 to 008", "NumberFieldError", "0 0 0 0 1 0 0 0", "none"},
    {"E-THETA", "001 to 012", "ThetaError", "2 4 0 3 0 0 1 0 1 3 1 3", "none"},
    {"E-MATGRP", "001 to 013", "MatGroupError", "0 0 0 1 3 3 3 3 3 2 3 1 4", "none"},
    {"E-FPGRP", "001 to 014", "FpGroupError", "0 0 0 3 1 3 0 2 3 0 1 4 3 3", "none"},
    {"E-CHAR", "001 to 009", "CharacterError", "3 3 3 4 0 0 4 4 4", "none"},
};

// Strips spaces and commas in front and spaces behind, then a leading "and ". The result is an
// owned string, so it does not depend on the text it was cut from.
std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == ',')) s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // This has to come after the leading spaces are gone: " and 012" first becomes "and 012" and
  // then "012".
  if (s.starts_with("and ")) s.remove_prefix(4);
  return std::string(s);
}

// Reads decimal digits from the front, so "007" gives 7. Text that does not begin with a number
// leaves the starting value of -1 in place.
int number(std::string_view s) {
  int v = -1;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// "001 to 003, 010, and 012" -> {1, 2, 3, 10, 12}
std::vector<int> code_list(std::string_view text) {
  // Cuts the text at its commas. Each piece is either one number or a range, and the numbers are
  // kept in the order written, without sorting or removing duplicates.
  std::vector<int> out;
  std::size_t start = 0;
  // The comparison admits start == size, which happens for an empty text or after a trailing
  // comma. The piece is then empty and is skipped below.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string part = trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!part.empty()) {
      std::size_t to = part.find(" to ");
      if (to == std::string::npos) {
        out.push_back(number(part));
      } else {
        // The 4 is the length of " to ". "010 to 014" gives 10, 11, 12, 13 and 14; a range whose
        // end lies below its start gives nothing.
        for (int i = number(part.substr(0, to)), e = number(part.substr(to + 4)); i <= e; ++i) out.push_back(i);
      }
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// Pads the number to three digits, so "E-POLY" and 7 give "E-POLY-007". This undoes number(),
// which drops the leading zeros.
std::string code_of(const std::string& family, int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", n);
  return family + "-" + buf;
}

// What the table says about a single catalogue row. The test compares it with the entry at the
// same index.
struct Expected {
  std::string code, type;
  uint64_t category;
  // Only whether a text exists is compared here; the wording of selected rows is checked in
  // LookupByCode.
  bool has_remediation;
};

// Expands kFamilies in order. For each family it works out the codes, the type of each code, the
// codes without remediation and the categories, and then joins them code by code.
std::vector<Expected> expected_rows() {
  std::vector<Expected> rows;
  for (const Family& f : kFamilies) {
    const std::vector<int> codes = code_list(f.codes);
    // Types are looked up by code number, since the brackets may list codes out of sequence:
    // SolverError covers 001 to 003 and then 006, 007, 010 and 011.
    std::map<int, std::string> type_of;
    std::string_view types = f.types;
    std::size_t start = 0;
    while (start < types.size()) {
      std::size_t semi = types.find(';', start);
      std::string part = trim(types.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
      std::size_t paren = part.find(" (");
      if (paren == std::string::npos) {
        // emplace leaves a code that already has a type untouched, whereas the bracketed form
        // below overwrites it.
        for (int c : codes) type_of.emplace(c, part);
      } else {
        std::string name = part.substr(0, paren);
        // The offsets drop " (" in front and ")" behind. In "ConversionError (001 to 007)" the
        // bracket match is at 15 and the size is 28, so the text starts at 17 and is 28 - 15 - 3 =
        // 10 characters long: "001 to 007".
        for (int c : code_list(std::string_view(part).substr(paren + 2, part.size() - paren - 3))) type_of[c] = name;
      }
      if (semi == std::string_view::npos) break;
      start = semi + 1;
    }
    // Stays empty for "none", which gives each code of the family a remediation.
    std::set<int> without;
    if (std::string_view(f.no_remediation) == "all") {
      without.insert(codes.begin(), codes.end());
    } else if (std::string_view(f.no_remediation) != "none") {
      for (int c : code_list(f.no_remediation)) without.insert(c);
    }
    std::string_view cats = f.categories;
    std::vector<uint64_t> categories;
    // Each character other than a space is one category, so the value is a single digit and needs
    // no number parsing.
    for (char ch : cats)
      if (ch != ' ') categories.push_back(static_cast<uint64_t>(ch - '0'));
    // A family with a missing or surplus digit is reported by name. This does not end the
    // function, so the loop below stops at the shorter of the two lists.
    EXPECT_EQ(categories.size(), codes.size()) << f.name;
    for (std::size_t i = 0; i < codes.size() && i < categories.size(); ++i) {
      // A code that no type covers gets an empty type name from the map lookup, and the comparison
      // with the catalogue then fails on that row.
      rows.push_back({code_of(f.name, codes[i]), type_of[codes[i]], categories[i], without.count(codes[i]) == 0});
    }
  }
  return rows;
}

// Compares by position, not by looking up the code, so a row that stands in the wrong place fails
// even if its contents are right.
TEST(ErrorCatalog, EveryRowMatchesItsFamilyTable) {
  const std::vector<Expected> want = expected_rows();
  const auto rows = entries();
  // The total is written out as a number, so removing a row from the table and from the catalogue
  // together still shows up.
  ASSERT_EQ(rows.size(), 392u);
  // Fatal on purpose: the loop reads `want` by the index of `rows` and must not run past its end.
  ASSERT_EQ(want.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Adds the expected code to the failure messages, as the comparisons below do not name their
    // row.
    SCOPED_TRACE(want[i].code);
    EXPECT_EQ(rows[i].code, want[i].code);
    EXPECT_EQ(rows[i].type_name, want[i].type);
    EXPECT_EQ(rows[i].category, want[i].category);
    EXPECT_EQ(rows[i].remediation != nullptr, want[i].has_remediation);
  }
}

// Checks properties that do not depend on the family table: unique codes, the shape of a code, the
// range of categories, the length of remediations and the totals.
TEST(ErrorCatalog, RowsAreWellFormed) {
  std::set<std::string_view> seen;
  uint64_t per_category[5] = {};
  int without = 0;
  for (const ErrorCatalogEntry& row : entries()) {
    SCOPED_TRACE(std::string(row.code));
    EXPECT_TRUE(seen.insert(row.code).second) << "duplicate code";
    // The shortest code has a two-letter family, such as E-NT-001 with 2 + 2 + 1 + 3 = 8
    // characters. The longest has nine letters, such as E-VALIDATED-001 with 15.
    EXPECT_GE(row.code.size(), 8u);
    EXPECT_LE(row.code.size(), 15u);
    ASSERT_TRUE(row.code.starts_with("E-"));
    const std::string_view digits = row.code.substr(row.code.size() - 3);
    EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }));
    // The hyphen stands directly before the three digits; in E-NT-001 that is index 4 of 8
    // characters.
    EXPECT_EQ(row.code[row.code.size() - 4], '-');
    // Fatal because the category is the index into per_category in the next statement.
    ASSERT_LT(row.category, 5u);
    ++per_category[row.category];
    if (row.remediation == nullptr) {
      ++without;
    } else {
      // The length counts bytes, not letters. A sign such as ∏ or ℚ takes three bytes in UTF-8 and
      // counts accordingly.
      const std::size_t len = std::string_view(row.remediation).size();
      EXPECT_GE(len, 17u);
      EXPECT_LE(len, 515u);
    }
  }
  // The five counts add up to the 392 rows: 174 + 56 + 80 + 59 + 23. Moving a row to another
  // category changes two of them.
  EXPECT_EQ(per_category[0], 174u);
  EXPECT_EQ(per_category[1], 56u);
  EXPECT_EQ(per_category[2], 80u);
  EXPECT_EQ(per_category[3], 59u);
  EXPECT_EQ(per_category[4], 23u);
  // The table gives the same sum: one each for POLY, INT, EIGEN, LINALG, DIFFALG, JIT and RES, two
  // each for ODE and SOLVE, and six for IO.
  EXPECT_EQ(without, 17);
}

// The lookup gives an empty optional both for an unknown code and for a row without a text. The
// quoted remediations are compared word for word, so a change of wording must be made here too.
TEST(ErrorCatalog, LookupByCode) {
  EXPECT_FALSE(remediation_for("E-INT-002").has_value());       // a row without remediation
  EXPECT_FALSE(remediation_for("E-POOL-003").has_value());      // no row at all
  EXPECT_FALSE(remediation_for("").has_value());
  // An existing code with one digit added: the lookup must match the whole code and not a prefix
  // of it.
  EXPECT_FALSE(remediation_for("E-THETA-0021").has_value());
  // Fatal because the next line dereferences the optional.
  ASSERT_TRUE(remediation_for("E-THETA-002").has_value());
  EXPECT_TRUE(remediation_for("E-THETA-002")->starts_with("the installed FLINT's ball struct layout differs"));
  EXPECT_EQ(*remediation_for("E-GFQ-003"), "the extension degree must lie in 1..=64; degree 1 is the prime field itself");
  EXPECT_EQ(*remediation_for("E-STAB-007"),
            "an [[n, 0]] code has no logical qubits, so N(S) \\ S is empty and there is no minimum distance to report");
  EXPECT_EQ(*remediation_for("E-IO-003"),
            "the file comes from a newer tessaryn or is damaged: read it with the version that wrote it, or regenerate "
            "it from source and write it again with ExprPool.save_to(path)");
  EXPECT_EQ(*remediation_for("E-NUMF-004"), "write each coefficient as a decimal integer or a fraction \"p/q\", without spaces");
  EXPECT_EQ(*remediation_for("E-BUDGET-003"), "call tessaryn.clear_cancel() first, then start the next candidate");
  EXPECT_TRUE(remediation_for("E-GRP-001")->ends_with("`Permutation.from_cycles_one_based(degree, cycles)`"));
  EXPECT_EQ(*remediation_for("E-PROD-003"),
            "supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible quadratics in k");
  // Two codes carry the same advice. The optionals are compared by their text, not by where it is
  // stored.
  EXPECT_EQ(remediation_for("E-PROD-004"), remediation_for("E-PROD-003"));
  EXPECT_FALSE(remediation_for("E-POLY-007").has_value());  // a row whose exception carries none
  EXPECT_FALSE(remediation_for("E-SOLVE-010").has_value());
  ASSERT_TRUE(remediation_for("E-ODE-010").has_value());
  EXPECT_TRUE(remediation_for("E-ODE-010")->starts_with("the ODE is outside the implemented classical classes"));
}

// A remediation is read by a Python caller: it names Python calls, never a
// C++ qualified name, and never a namespace the module does not have. The
// Python test tests/python/test_error_texts.py resolves every name against
// the built module.
TEST(ErrorCatalog, RemediationsNameNoCppQualifiedName) {
  for (const ErrorCatalogEntry& row : entries()) {
    // A view cannot be built from a null pointer, so rows without a text are passed over.
    if (row.remediation == nullptr) continue;
    const std::string_view text = row.remediation;
    EXPECT_EQ(text.find("::"), std::string_view::npos) << row.code << ": " << text;
    EXPECT_EQ(text.find("experimental."), std::string_view::npos) << row.code << ": " << text;
  }
}

// The raised remediation is the row's one text, and nothing for a row that
// has none. Variants belong to rows and are unique per code.
TEST(ErrorCatalog, RaisedRemediationsAndVariants) {
  for (const ErrorCatalogEntry& row : entries()) {
    const auto raised = remediation_for(row.code);
    ASSERT_EQ(raised.has_value(), row.remediation != nullptr) << row.code;
    if (raised) {
      // Compares addresses, not letters: the lookup has to hand out the row's own text and not a
      // copy of it.
      EXPECT_EQ(raised->data(), row.remediation) << row.code;
      EXPECT_FALSE(raised->empty()) << row.code;
    }
  }
  EXPECT_FALSE(remediation_for("E-RES-003").has_value());
  EXPECT_TRUE(remediation_for("E-LOGIC-001").has_value());
  EXPECT_EQ(remediation_for("E-LOGIC-001"), remediation_for("E-LOGIC-001"));
  EXPECT_FALSE(remediation_for("E-NO-SUCH-001").has_value());
  for (const RemediationVariant& v : variants()) {
    // `find` answers with a null pointer when a code has no row.
    EXPECT_NE(find(v.code), nullptr) << v.code;
    EXPECT_FALSE(v.text.empty()) << v.code << "/" << v.key;
    // Looking each variant up again also exposes two variants that share a code and key but differ
    // in text, because one lookup cannot return both.
    EXPECT_EQ(raised_variant(v.code, v.key), std::optional<std::string_view>(v.text)) << v.code << "/" << v.key;
  }
  // The code exists and only the key is unknown; the answer is empty and does not fall back to the
  // row's remediation.
  EXPECT_FALSE(raised_variant("E-INT-001", "no such key").has_value());
}

// Message forms belong to rows, are unique per code and key, keep their
// braces paired, and fill their fields in order; asking for a form that does
// not exist, or with the wrong number of fields, is an internal failure.
TEST(ErrorCatalog, MessageForms) {
  using namespace tessaryn::error_catalog;
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const MessageForm& f : message_forms()) {
    EXPECT_NE(find(f.code), nullptr) << f.code;
    // Pairs are collected because a code may have several forms under different keys.
    EXPECT_TRUE(seen.insert({f.code, f.key}).second) << f.code << "/" << f.key << " is listed twice";
    // A negative count means that the braces of the form are malformed; zero is a valid form
    // without fields.
    EXPECT_GE(form_field_count(f.form), 0) << f.code << "/" << f.key << ": " << f.form;
    EXPECT_FALSE(f.form.empty()) << f.code << "/" << f.key;
    EXPECT_EQ(message_form(f.code, f.key), std::optional<std::string_view>(f.form)) << f.code << "/" << f.key;
  }
  struct Case {
    std::string_view form;
    int fields;
  };
  // Doubled braces stand for literal ones, so "{{x}} = {}" has one field. Positions and format
  // specifications inside a field are rejected, as is a brace left without its partner.
  for (const Case& c : {Case{"plain", 0}, Case{"{} and {}", 2}, Case{"{{x}} = {}", 1}, Case{"{", -1},
                        Case{"}", -1}, Case{"{0}", -1}, Case{"{:03}", -1}, Case{"a {}}", -1}}) {
    EXPECT_EQ(form_field_count(c.form), c.fields) << c.form;
  }
  // The fields are filled from left to right: 7 becomes the upper bound and 0 the value of d.
  EXPECT_EQ(format_message("E-CODE-002", {7, 0}), "the minimum distance must lie in 1..=7; got d = 0");
  // Text fields go in unchanged, even when they hold the message of another error with its own
  // code.
  EXPECT_EQ(format_message("E-CODE-003", {"rank", std::string("E-GFQ-001: x")}),
            "the GF(q) backend refused `rank`: E-GFQ-001: x");
  // The largest unsigned and the smallest signed 64-bit values must print without wrapping. The
  // smallest is written as a subtraction because 9223372036854775808 does not fit a signed 64-bit
  // literal.
  EXPECT_EQ(format_message("E-CODE-002", {uint64_t{18446744073709551615u}, int64_t{-9223372036854775807 - 1}}),
            "the minimum distance must lie in 1..=18446744073709551615; got d = -9223372036854775808");
  EXPECT_FALSE(message_form("E-CODE-002", "no such key").has_value());
  // This form has two fields and is given one, which must throw and not leave a gap in the
  // message.
  EXPECT_THROW(format_message("E-CODE-002", {1}), tessaryn::InternalFailure);
  EXPECT_THROW(format_message("E-NO-SUCH-001"), tessaryn::InternalFailure);
}

// Every row has its message form, except the rows of errors that nothing in
// the program raises (the GPU and parser families, five holonomic and two
// solver codes, and the compiler's fourth code, which names no kind of its
// errors); those have none, so that a form is never written for a message
// nobody can read. The differential-algebra codes are attached to no
// exception (their entries raise a plain ValueError), but their forms are
// the texts those exceptions show.
TEST(ErrorCatalog, EveryRaisedRowHasAMessageForm) {
  using namespace tessaryn::error_catalog;
  const std::set<std::string_view> never_raised = {
      "E-CUDA-001", "E-CUDA-002", "E-CUDA-003", "E-CUDA-004", "E-CUDA-005", "E-CUDA-006", "E-PARSE-001",
      "E-PARSE-002", "E-PARSE-003", "E-PARSE-004", "E-HOLO-060", "E-HOLO-061", "E-HOLO-062", "E-HOLO-063",
      "E-HOLO-064", "E-SOLVE-010", "E-SOLVE-011", "E-JIT-004"};
  // A code with several forms counts once here, so the count below is either 0 or 1.
  std::set<std::string_view> with_form;
  for (const MessageForm& f : message_forms()) with_form.insert(f.code);
  for (const ErrorCatalogEntry& row : entries()) {
    // Works in both directions: a row outside the list must have a form, and a listed row must
    // have none. Raising one of the listed errors therefore means adding its form and removing it
    // from the list.
    EXPECT_EQ(with_form.count(row.code) == 1, never_raised.count(row.code) == 0) << row.code;
  }
}

}  // namespace
