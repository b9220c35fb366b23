// Source spans, the reader, the command parser and the printer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ast/parser.h"
#include "ast/printer.h"
#include "ast/reader.h"

namespace text_test {

using namespace tessaryn::egraph;

namespace {

// The text is held by a shared pointer that the spans are made from. With no name given, a
// rendered span leaves out the "of <name>" part.
std::shared_ptr<const SourceFile> file(std::string text, std::optional<std::string> name = std::nullopt) {
  return std::make_shared<const SourceFile>(SourceFile{std::move(name), std::move(text)});
}

// Returns the bare message without the location that render would put in front. "<no error>" lets
// a table of cases also list text that must be accepted.
std::string parse_error(const std::string& text) {
  Parser p;
  auto r = parse::parse_program_text(p, std::nullopt, text);
  if (r) return "<no error>";
  return r.error().message;
}

// Each command is printed with a line break after it, so the expected texts below end in one.
std::string reprint(const std::string& text) {
  Parser p;
  auto r = parse::parse_program_text(p, std::nullopt, text);
  if (!r) return "error: " + r.error().render();
  std::string out;
  for (const Command& c : *r) out += command_text(c) + "\n";
  return out;
}

}  // namespace

TEST(Span, Rendering) {
  auto f = file("x y");
  // A span takes byte offsets with an exclusive end, but renders lines and columns from 1 with an
  // inclusive end: bytes [0, 1) become 1:1-1.
  EXPECT_EQ(Span::text_span(f, 0, 1).render(), "In 1:1-1: x");
  auto named = file("ab\ncd\nef", "a");
  EXPECT_EQ(Span::text_span(named, 3, 7).render(), "In 2:1-3:1 of a: cd\ne");
  // An empty span at the very end renders its start twice and no text.
  EXPECT_EQ(Span::text_span(file("(a"), 2, 2).render(), "In 1:3-3: ");
  // Columns count characters: "é" is two bytes but one column.
  auto utf = file("\xC3\xA9x");
  EXPECT_EQ(Span::text_span(utf, 2, 3).render(), "In 1:2-2: x");
  // A last character of several bytes gives its own column as the end.
  auto word = file("caf\xC3\xA9!");
  EXPECT_EQ(Span::text_span(word, 0, 5).render(), "In 1:1-4: caf\xC3\xA9");
  EXPECT_EQ(Span::host("lib.cpp", 12, 3).render(), "At 12:3 of lib.cpp");
}

TEST(Reader, ClassifiesWords) {
  struct Case {
    const char* word;
    SExpr::Kind kind;
    Literal::Kind lit;
    double value;  // numeric value for Int and Float
  };
  // An integer one past the i64 range becomes a Float, not an error. A float too small to hold
  // reads as 0, but one too large, 1e999, stays an Atom. The special words match exactly: "inf" is
  // a number, while "+inf", "infinity" and "nan" are not.
  const Case cases[] = {
      {"9223372036854775807", SExpr::Kind::Literal, Literal::Kind::Int, 9223372036854775807.0},
      {"-9223372036854775808", SExpr::Kind::Literal, Literal::Kind::Int, -9223372036854775808.0},
      {"9223372036854775808", SExpr::Kind::Literal, Literal::Kind::Float, 9223372036854775808.0},
      {"-0", SExpr::Kind::Literal, Literal::Kind::Int, 0},
      {"007", SExpr::Kind::Literal, Literal::Kind::Int, 7},
      {"1.5", SExpr::Kind::Literal, Literal::Kind::Float, 1.5},
      {"1e3", SExpr::Kind::Literal, Literal::Kind::Float, 1000},
      {".5", SExpr::Kind::Literal, Literal::Kind::Float, 0.5},
      {"5.", SExpr::Kind::Literal, Literal::Kind::Float, 5},
      {"1e-400", SExpr::Kind::Literal, Literal::Kind::Float, 0},
      {"inf", SExpr::Kind::Literal, Literal::Kind::Float, INFINITY},
      {"-inf", SExpr::Kind::Literal, Literal::Kind::Float, -INFINITY},
      {"true", SExpr::Kind::Literal, Literal::Kind::Bool, 1},
      {"1e999", SExpr::Kind::Atom, Literal::Kind::Unit, 0},
      {"+inf", SExpr::Kind::Atom, Literal::Kind::Unit, 0},
      {"infinity", SExpr::Kind::Atom, Literal::Kind::Unit, 0},
      {"nan", SExpr::Kind::Atom, Literal::Kind::Unit, 0},
      {"+", SExpr::Kind::Atom, Literal::Kind::Unit, 0},
      {"-", SExpr::Kind::Atom, Literal::Kind::Unit, 0},
      {":ruleset", SExpr::Kind::Atom, Literal::Kind::Unit, 0},
  };
  for (const Case& c : cases) {
    auto r = read_all_sexprs(file(c.word));
    ASSERT_TRUE(r) << c.word;
    ASSERT_EQ(r->size(), 1u) << c.word;
    const SExpr& s = (*r)[0];
    EXPECT_EQ(s.kind, c.kind) << c.word;
    if (s.kind == SExpr::Kind::Atom) {
      EXPECT_EQ(s.atom.str(), c.word);
      // An Atom has no literal to check, so the last two columns of those rows are fillers.
      continue;
    }
    EXPECT_EQ(s.lit.kind, c.lit) << c.word;
    if (c.lit == Literal::Kind::Int) {
      // Both sides are compared as doubles, and near 2^63 neighbouring integers share one double.
      // For the largest values this confirms the size, while the kind checked above shows that
      // they stayed integers.
      EXPECT_EQ(static_cast<double>(s.lit.i), c.value) << c.word;
    }
    if (c.lit == Literal::Kind::Float) {
      EXPECT_EQ(s.lit.f, c.value) << c.word;
    }
  }
  // NaN differs from itself, so it cannot go through the EXPECT_EQ in the loop.
  auto nan = read_all_sexprs(file("NaN"));
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan((*nan)[0].lit.f));
}

TEST(Reader, LayoutAndStructure) {
  auto two = read_all_sexprs(file("a;comment\nb"));
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].atom.str(), "b");
  // Text without any expression is a success with an empty list, not an unexpected end of file.
  EXPECT_TRUE(read_all_sexprs(file("; only a comment"))->empty());
  EXPECT_TRUE(read_all_sexprs(file(""))->empty());
  // Unicode white space separates words; a carriage return does not end a comment.
  auto ws = read_all_sexprs(file("a\xE3\x80\x80" "b ; x\r c\nd"));
  ASSERT_TRUE(ws);
  // The words are a, b and d. The c after the carriage return still belongs to the comment, which
  // ends at the line feed.
  ASSERT_EQ(ws->size(), 3u);
  EXPECT_EQ((*ws)[2].atom.str(), "d");
  auto nested = read_all_sexprs(file("(f(g))"));
  ASSERT_TRUE(nested);
  // A parenthesis ends a word by itself, so "f(g)" is the atom f followed by a list, with no space
  // needed.
  ASSERT_EQ((*nested)[0].items.size(), 2u);
  EXPECT_TRUE((*nested)[0].items[1].is_list());
  auto empty = read_all_sexprs(file("()"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE((*empty)[0].is_list() && (*empty)[0].items.empty());
  auto str = read_all_sexprs(file("\"a\\\\b\\\"c\\nd\\te\nf\""));
  ASSERT_TRUE(str);
  EXPECT_EQ((*str)[0].lit.s.str(), "a\\b\"c\nd\te\nf");
  EXPECT_EQ((*str)[0].span.render(), "In 1:1-2:2: \"a\\\\b\\\"c\\nd\\te\nf\"");
}

TEST(Reader, Errors) {
  auto eof = read_all_sexprs(file("(a b"));
  ASSERT_FALSE(eof);
  EXPECT_EQ(eof.error().message, "unexpected end of file");
  // The error sits at the end of the text, offset 4, as an empty span, so it renders as column 5
  // with nothing quoted.
  EXPECT_EQ(eof.error().span.start(), 4u);
  EXPECT_EQ(eof.error().render(), "In 1:5-5: \nparse error: unexpected end of file");
  auto close = read_all_sexprs(file("a )"));
  ASSERT_FALSE(close);
  EXPECT_EQ(close.error().render(), "In 1:3-3: )\nparse error: unexpected `)`");
  auto esc = read_all_sexprs(file("\"a\\qb\""));
  ASSERT_FALSE(esc);
  EXPECT_EQ(esc.error().message, "unrecognized escape character q");
  // The span runs from the opening quote up to and including the backslash; the character that was
  // not recognised appears in the message alone.
  EXPECT_EQ(esc.error().span.text(), "\"a\\");
  auto quote = read_all_sexprs(file("x \"abc"));
  ASSERT_FALSE(quote);
  EXPECT_EQ(quote.error().message, "string is missing end quote");
  // An unterminated string is marked from its opening quote to the end of the text, so the reader
  // of the message sees where it began.
  EXPECT_EQ(quote.error().span.text(), "\"abc");
}

TEST(Parser, UsageAndOptionErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The order of the checks is part of what these rows fix. "(sort 1 i64)" complains about the
  // container before the name, "(constructor 1 (E E) E :foo)" about the options before the name,
  // and "(function 1 (i64) i64)" about the name before the absent merge. Inside run-schedule, run
  // takes a ruleset and no count, so in "(run r 5)" the 5 is read as an option key.
  const Case cases[] = {
      {"f", "expected command"},
      {"(let x)", "usage: (let <name> <expr>)"},
      {"(run)", "usage: (run <ruleset>? <uint> <:until (<fact>*)>?)"},
      {"(run r)", "expected number of iterations to be a nonnegative integer literal"},
      {"(run -1)", "expected number of iterations to be a nonnegative integer literal"},
      {"(run 5 x)", "option key must start with ':'"},
      {"(run 5 :until)", "<no error>"},
      {"(run 5 :foo)", "could not parse run options"},
      {"(birewrite a b :subsume)", "could not parse birewrite options"},
      {"(rewrite a b :ruleset)", "could not parse rewrite options"},
      {"(rule ((f x)) ((g x)) :name n)", "expected rule name to be a string literal"},
      {"(rule ((f x)) ((g x)) :bad 1)", "could not parse rule option"},
      {"(constructor Add (E E) E :cost 2 :unextractable)", "could not parse constructor options"},
      {"(constructor Add (E E) E :cost)", "could not parse constructor options"},
      {"(constructor 1 (E E) E :foo)", "could not parse constructor options"},
      {"(function f (i64) i64)", "functions are required to specify merge behaviour"},
      {"(function f (i64) i64 :merge)", "could not parse function options"},
      {"(function 1 (i64) i64)", "expected function name"},
      {"(sort 1 (Vec i64))", "expected sort name"},
      {"(sort 1 i64)", "expected container sort declaration"},
      {"(sort a b c)", "usages:\n(sort <name>)\n(sort <name> (<container sort> <argument sort>*))"},
      {"(relation R i64)", "expected input sorts"},
      {"(relation R (1))", "expected input sort"},
      {"(input t f)", "expected file name to be a string literal"},
      {"(input t)", "usage: (input <table name> \"<file name>\")"},
      {"(query-extract :variants 1 2 e)", "could not parse query-extract options"},
      {"(query-extract :variants -1 e)", "expected number of variants to be a nonnegative integer literal"},
      {"(check (f ((g) x)))", "expected call expression"},
      {"(check 1)", "expected fact"},
      {"(check (= a))", "usage: (= <expr> <expr>)"},
      {"(run-schedule (run r 5))", "option key must start with ':'"},
      {"(run-schedule (run 5))", "expected ruleset name"},
      {"(run-schedule (loop))", "expected either saturate, seq, repeat, or run"},
      {"(run-schedule (repeat))", "usage: (repeat <number of iterations> <schedule>*)"},
      {"(run-schedule 1)", "expected schedule"},
      {"(datatype E (C :cost -1))", "expected cost to be a nonnegative integer literal"},
      {"(datatype E (C 1))", "expected variant argument type"},
      {"(datatype* (sort S))", "usage: (sort <name> (<container sort> <argument sort>*))"},
      {"(set (f) 1 2)", "usage: (set (<table name> <expr>*) <expr>)"},
      {"(set f 1)", "expected table lookup"},
      {"(panic x)", "expected error message to be a string literal"},
      {"(extract a b c)", "usage: (extract <expr> <number of variants>?)"},
      {"(push -1)", "expected number of times to push to be a nonnegative integer literal"},
      {"(pop 1 2)", "usage: (pop <uint>?)"},
      {"(fail)", "usage: (fail <command>)"},
      {"(include x)", "expected file name to be a string literal"},
      {"(output)", "usage: (output <file name> <expr>+)"},
      {"(print-stats 1)", "usage: (print-stats)"},
      {"(print-function f -1)", "expected number of rows to print to be a nonnegative integer literal"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
  // The first error wins and no command is returned.
  Parser p;
  auto r = parse::parse_program_text(p, std::nullopt, "(sort A) (sort B) (let x) (sort C)");
  ASSERT_FALSE(r);
  // The two sort commands before the error are valid, yet the result holds just the error, with a
  // span that picks out the third command.
  EXPECT_EQ(r.error().span.text(), "(let x)");
}

TEST(Parser, RunFormsAndSchedules) {
  Parser p;
  auto cmds = parse::parse_program_text(p, std::nullopt, "(run 10) (run r 10) (run 10 :until (= a b) (f c)) (run 4 :until)");
  ASSERT_TRUE(cmds);
  // The reference points into cmds, which has to stay alive and unchanged. std::get throws if a
  // command is not a RunSchedule.
  auto schedule = [&](std::size_t i) -> const Schedule& { return std::get<Command::RunSchedule>((*cmds)[i].node).schedule; };
  // "(run 10)" is turned into a repeat of 10 around a single run, and an absent ruleset is kept as
  // an empty symbol.
  EXPECT_EQ(schedule(0).kind, Schedule::Kind::Repeat);
  EXPECT_EQ(schedule(0).count, 10u);
  EXPECT_TRUE(schedule(0).inner().run.ruleset.empty());
  EXPECT_FALSE(schedule(0).inner().run.until.has_value());
  EXPECT_EQ(schedule(1).inner().run.ruleset.str(), "r");
  ASSERT_TRUE(schedule(2).inner().run.until.has_value());
  // The facts after :until are taken up to the closing parenthesis without a list around them,
  // here (= a b) and (f c).
  EXPECT_EQ(schedule(2).inner().run.until->size(), 2u);
  // Present but empty differs from absent, and prints differently.
  ASSERT_TRUE(schedule(3).inner().run.until.has_value());
  EXPECT_TRUE(schedule(3).inner().run.until->empty());
  EXPECT_EQ(schedule_text(schedule(3)), "(repeat 4 (run :until ))");
  EXPECT_EQ(schedule_text(schedule(0)), "(repeat 10 (run))");

  // A bare name in a schedule is short for running that ruleset. The bodies of repeat and saturate
  // are wrapped in a seq, even an empty one, which prints as "(seq )".
  EXPECT_EQ(reprint("(run-schedule (repeat 3 a b) (saturate))"),
            "(run-schedule (seq (repeat 3 (seq (run a) (run b))) (saturate (seq ))))\n");
  // The space after the head is printed even when no arguments follow. In the next case the call
  // does have one argument, "()".
  EXPECT_EQ(reprint("(f)"), "(f )\n");
  EXPECT_EQ(reprint("(f ())"), "(f ())\n");
  EXPECT_EQ(reprint("(output \"f\")"), "(output \"f\" )\n");
}

TEST(Printer, FloatsAndRules) {
  struct Case {
    double value;
    const char* text;
  };
  // Floats are written out without an exponent, however small or large. 1e15 still gets a ".0",
  // while 1e20 is printed as digits alone.
  const Case cases[] = {{2.0, "2.0"},          {0.5, "0.5"},     {-0.0, "-0.0"}, {1e15, "1000000000000000.0"},
                        {1e20, "100000000000000000000"}, {0.1, "0.1"}, {123.25, "123.25"}, {1e-7, "0.0000001"}};
  for (const Case& c : cases) EXPECT_EQ(float_program_text(c.value), c.text) << c.value;
  std::string big = float_program_text(1e300);
  EXPECT_EQ(big.size(), 301u);
  // The digits after the leading 1 are zeros, not the exact decimal expansion of the double
  // nearest to 1e300.
  EXPECT_EQ(big, "1" + std::string(300, '0'));

  // The padding for the options is printed even when the rule has none, so the last line is spaces
  // and a parenthesis.
  EXPECT_EQ(reprint("(rule ((f x)) ((g x)))"), "(rule ((f x))\n      ((g x))\n         )\n");
  EXPECT_EQ(reprint("(rule ((f x) (h x)) ((g x) (k x)) :ruleset r :name \"n\")"),
            "(rule ((f x)\n       (h x))\n      ((g x)\n       (k x))\n        :ruleset r :name \"n\")\n");
  // Options are printed in a fixed order, :subsume, :when, :ruleset, whatever order they were
  // written in.
  EXPECT_EQ(reprint("(rewrite (f x) (g x) :when ((h x)) :ruleset r :subsume)"),
            "(rewrite (f x) (g x) :subsume :when ((h x)) :ruleset r)\n");
  EXPECT_EQ(reprint("(check (= a b) (f a))"), "(check (= a b)\n(f a))\n");
  // A string literal prints with the reader's escapes; a file name with
  // those of quote_string.
  EXPECT_EQ(reprint("(f \"a\\\"b\") (output \"a\\\"b\" 1)"), "(f \"a\\\"b\")\n(output \"a\\\"b\" 1)\n");
  // The length 6 is needed because the text contains a zero byte, where a plain C string would
  // end. quote_string escapes it as \0, writes \r as an escape too and leaves the single quote as
  // it is.
  EXPECT_EQ(quote_string(std::string("x\ty\r\0'", 6)), "\"x\\ty\\r\\0'\"");
  EXPECT_EQ(quote_string("\x01"), "\"\\u{1}\"");
}

TEST(Printer, StringLiteralsReadBack) {
  // Each text printed as a string literal reads back as the same text, and
  // the printed form uses exactly the reader's four escapes.
  struct Case {
    std::string text;
    // Null skips the comparison with a fixed text and leaves just the round trip. The row with a
    // zero byte uses it, since a C string could not hold the expected text.
    const char* printed;
  };
  const std::vector<Case> cases = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"q\"uote", "\"q\\\"uote\""},
      {"back\\slash\\", "\"back\\\\slash\\\\\""},
      {"\\\"", "\"\\\\\\\"\""},
      {"two\nlines\n", "\"two\\nlines\\n\""},
      {"tab\there", "\"tab\\there\""},
      {"cr\rbell\x07", "\"cr\rbell\x07\""},
      {std::string("nul\0byte", 8), nullptr},
      {"caf\xC3\xA9 \xE2\x88\x80x \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x88\x80x \xF0\x9F\x98\x80\""},
      {"; not a comment (nor a list)", "\"; not a comment (nor a list)\""},
  };
  for (const Case& c : cases) {
    std::string printed = literal_text(Literal::of_string(Symbol(c.text)));
    // Expected texts show that a carriage return and a bell pass through unescaped, unlike in
    // quote_string, so the reader has to accept them raw.
    if (c.printed) {
      EXPECT_EQ(printed, c.printed);
    }
    auto read = read_all_sexprs(file(printed));
    ASSERT_TRUE(read) << printed << ": " << read.error().render();
    // Exactly one expression must come back. A quote that was not escaped would end the string
    // early and leave further words or an error.
    ASSERT_EQ(read->size(), 1u) << printed;
    const SExpr& e = read->front();
    ASSERT_TRUE(e.is_literal()) << printed;
    ASSERT_EQ(e.lit.kind, Literal::Kind::String) << printed;
    EXPECT_EQ(e.lit.s.string(), c.text) << printed;
    // Whole printed commands read back to the same command text, string
    // literals as well as file names and panic messages.
    for (std::string command : {"(extract " + printed + " 0)", "(output " + printed + " 1)",
                                "(include " + printed + ")", "(input t " + printed + ")", "(panic " + printed + ")"})
      EXPECT_EQ(reprint(command), command + "\n");
  }
}

TEST(DeepNesting, ReaderParserAndPrinterUseExplicitStacks) {
  const int n = 100000;
  std::string deep;
  for (int i = 0; i < n; ++i) deep += "(f ";
  deep += "x";
  for (int i = 0; i < n; ++i) deep += ")";
  std::string program = "(check " + deep + ")";
  Parser p;
  auto cmds = parse::parse_program_text(p, std::nullopt, program);
  ASSERT_TRUE(cmds);
  // The program is already in the form the printer uses, so the output must match it character for
  // character.
  EXPECT_EQ(command_text((*cmds)[0]), program);
  // Copies and destruction of the tree do not recurse either.
  std::vector<Command> copy = *cmds;
  // Destroys the copied tree while the original is still alive, so a full copy and a full release
  // both run at this depth.
  copy.clear();

  std::string parens(n, '(');
  parens += std::string(n, ')');
  // The reader gets through all the nested lists, and the parser then refuses the outermost one
  // because its head is a list and not a name.
  EXPECT_EQ(parse_error(parens), "expected command");

  std::string fails;
  for (int i = 0; i < n; ++i) fails += "(fail ";
  fails += "(f)" + std::string(n, ')');
  // Nested fail commands and schedules have a fixed limit of 100 levels, so here deep input ends
  // in an ordinary error, unlike the nested calls above.
  EXPECT_EQ(parse_error(fails), "fail commands nested more than 100 levels deep");
  std::string schedules = "(run-schedule ";
  for (int i = 0; i < 101; ++i) schedules += "(seq ";
  // 101 seq lists are one more than the limit. They need 101 closing parentheses, and run-schedule
  // itself needs one more, which makes 102.
  schedules += "r" + std::string(102, ')');
  EXPECT_EQ(parse_error(schedules), "schedule nested more than 100 levels deep");
}

}  // namespace text_test
