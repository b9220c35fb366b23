// Action programs: flat instruction lists for the engine's stack machine.
//
// A program reads two arrays of value words: the stack it builds itself (one
// slot per local bound by a let, in binding order) and a read-only
// substitution supplied by its caller (the values of one match, the old and
// new value of a merge, the arguments of a function value).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ast/expr.h"
#include "ast/typed.h"
#include "ast/value.h"

namespace tessaryn::egraph::engine {

enum class Op : std::uint8_t {
  Literal,        // push `literal`
  LoadStack,      // push stack[index]
  LoadSubst,      // push subst[index]
  CallFunction,   // pop the inputs of function `index`, push its output (making constructor/relation rows)
  CallPrimitive,  // pop `index` arguments, push the primitive's value
  Change,         // pop the inputs of function `index`; delete or subsume its row
  Set,            // pop the value and the inputs of function `index`; set the row
  Union,          // pop `index` operands (one sort) and unite them
  Extract,        // pop the value and the variant count; extract
  Panic,          // stop the run with `message`
};

struct Instruction {
  Op op = Op::Literal;
  ChangeKind change = ChangeKind::Delete;
  std::uint32_t index = 0;
  Value literal;
  Symbol name;   // the function's name (CallFunction, Change, Set)
  SortRef sort;  // Union, Extract
  std::shared_ptr<const SpecializedPrimitive> primitive;  // CallPrimitive
  std::string message;                                    // Panic
};

struct ActionProgram {
  std::vector<Instruction> code;
};
using ProgramRef = std::shared_ptr<const ActionProgram>;

// The value word of a literal: Int's two's complement, Float's bits,
// String's symbol number, Bool 0/1, Unit 0.
Value literal_value(const Literal& lit);

}  // namespace tessaryn::egraph::engine
