// The names of Lean's and Mathlib's libraries that certificates use: the
// list in the code and the list kept for checking against a pinned Mathlib
// (tests/lean/mathlib_names.txt) are the same, and the headers import
// exactly the listed modules.
#include <gtest/gtest.h>

#include <set>

#include "lean/certificate.h"
#include "lean/certificates.h"
#include "lean/mathlib.h"
#include "lean/substituted.h"
#include "lint.h"

namespace tessaryn::mathlib_test {
namespace {

// Builds one text from the six name lists in the code and holds it against the kept file, then
// checks the header texts and the lint itself. The text is compared byte for byte, so the order of
// sections, the order of names and the final newline all count. The header test scans each header
// for its imports and compares them as a set with the module list, while the last test feeds the
// lint one good text and a series of bad ones.
std::string listed() {
  std::string out;
  const auto section = [&](std::string_view title, std::span<const std::string_view> names) {
    out += "# ";
    out += title;
    out += "\n";
    for (std::string_view n : names) {
      out += n;
      out += "\n";
    }
  };
  section("modules", lean::mathlib_modules());
  section("opened namespaces", lean::opened_namespaces());
  section("constants", lean::mathlib_constants());
  section("fields", lean::mathlib_fields());
  section("tactics and keywords", lean::tactic_words());
  section("names certificates bind", lean::certificate_locals());
  return out;
}

TEST(LeanMathlibNames, TheKeptListIsTheCodesList) {
  EXPECT_EQ(lean::testing::golden("mathlib_names.txt"), listed());
  // A set drops repeated names, so a smaller size means that a list holds a duplicate. The opened
  // namespaces and the names certificates bind are not part of this check.
  for (auto names : {lean::mathlib_modules(), lean::mathlib_constants(), lean::mathlib_fields(), lean::tactic_words()}) {
    const std::set<std::string_view> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size());
  }
}

TEST(LeanMathlibNames, HeadersImportListedModulesOnly) {
  std::set<std::string> imported;
  for (std::string_view header : {lean::basic_header(), lean::calculus_header(), lean::integral_header(),
                                  lean::log_integral_header(), lean::finset_header(), lean::limit_header()}) {
    lean::testing::expect_clean(header);
    std::size_t at = 0;
    while ((at = header.find("import ", at)) != std::string_view::npos) {
      const std::size_t eol = header.find('\n', at);
      // The 7 is the length of "import ", so only the module's name is kept. A module that several
      // headers import counts once.
      imported.insert(std::string(header.substr(at + 7, eol - at - 7)));
      at = eol;
    }
  }
  // The two ends come from separate calls, so both calls must give views of the same storage.
  const std::set<std::string> listed_modules(lean::mathlib_modules().begin(), lean::mathlib_modules().end());
  // Equality works both ways: an import that is not listed fails, and so does a listed module that
  // none of these headers imports.
  EXPECT_EQ(imported, listed_modules);
}

TEST(LeanMathlibNames, TheLintRejectsWhatIsNoCertificate) {
  using lean::testing::lint;
  EXPECT_TRUE(lint("example : (x : ℝ) = (x : ℝ) :=\n  rfl\n", {"x"}).empty());
  EXPECT_FALSE(lint("example : (x : ℝ) = (x : ℝ) :=\n  rfl", {"x"}).empty());           // no final newline
  EXPECT_FALSE(lint("example : (x : ℝ) = (x : ℝ) :=\n  sorry\n", {"x"}).empty());
  EXPECT_FALSE(lint("example : ((x : ℝ) = (x : ℝ) :=\n  rfl\n", {"x"}).empty());         // unbalanced
  // The lint reads from ":=" to the end of that line and gets ":= rfl", which is neither ":=" nor
  // ":= by".
  EXPECT_FALSE(lint("example : (x : ℝ) = (x : ℝ)\n  := rfl\n", {"x"}).empty());          // ":=" not at the end
  EXPECT_FALSE(lint("example : (x : ℝ) = (x : ℝ) :=\n  by linarith\n", {"x"}).empty());  // unlisted tactic
  EXPECT_FALSE(lint("example : (x : ℝ) = (x : ℝ) :=\n  by simp [Real.foo]\n", {"x"}).empty());
  EXPECT_FALSE(lint("example : (y : ℝ) = (y : ℝ) :=\n  rfl\n", {"x"}).empty());         // unknown symbol
  EXPECT_FALSE(lint("import Mathlib.Foo\n").empty());
}

}  // namespace
}  // namespace tessaryn::mathlib_test
