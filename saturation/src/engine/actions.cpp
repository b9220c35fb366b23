// Compilation of core actions into action programs, and their interpreter.
#include <fmt/format.h>

#include "engine/log.h"
#include "engine/state.h"
#include "util/internal_error.h"

namespace tessaryn::egraph::engine {
namespace {

using VarPositions = OrderedMap<ResolvedVar, char, ResolvedVarHash, ResolvedVarEq>;

// Translates core actions into code for a stack machine. Each let leaves exactly one value on the
// stack and the other actions leave none, so the n-th local stays in stack slot n, counted from
// the bottom. Terms that are not locals are read from the substitution, the values passed in for
// the binding. One compiler serves one program.
class Compiler {
 public:
  Compiler(const State& state, const std::vector<ResolvedVar>& binding) : state_(state) {
    // A variable's position here is its slot in the substitution, so the binding must list
    // variables in the order the values will be passed, each once: a repeat would take no position
    // and shift the later ones.
    for (const ResolvedVar& v : binding) binding_.get_or_insert(v, 0);
  }

  // Emits code that pushes the term's value and returns its sort.
  SortRef compile_term(const ResolvedAtomArg& t) {
    switch (t.kind) {
      case ResolvedAtomArg::Kind::Var: {
        std::size_t i = locals_.position(t.var);
        // Locals are searched before the binding, so a local hides a bound variable of the same
        // name and sort.
        if (i != VarPositions::npos) {
          emit_load(Op::LoadStack, i);
          return locals_.at_position(i).first.sort;
        }
        std::size_t j = binding_.position(t.var);
        if (j == VarPositions::npos) internal_error(fmt::format("variable {} is neither a local nor bound", t.var.name));
        emit_load(Op::LoadSubst, j);
        return binding_.at_position(j).first.sort;
      }
      case ResolvedAtomArg::Kind::Literal: {
        Instruction ins;
        ins.op = Op::Literal;
        ins.literal = literal_value(t.lit);
        code_.push_back(std::move(ins));
        return state_.registry.literal_sort(t.lit.kind);
      }
      case ResolvedAtomArg::Kind::Global: internal_error("Global variables should have been desugared");
    }
    internal_error("unknown atom term");
  }

  // Operands are pushed left to right, and the instruction that follows consumes them from the top
  // of the stack.
  void compile_action(const CoreAction& a) {
    using K = CoreAction::Kind;
    switch (a.kind) {
      // Take a = (f x), then b = (g a), with x at substitution slot 0. The first emits LoadSubst 0
      // and the call, leaving a in slot 0. The second emits LoadStack 0 and the call, whose result
      // replaces the copy of a in slot 1, where b is registered.
      case K::Let: {
        for (const ResolvedAtomArg& t : a.args) compile_term(t);
        Instruction ins;
        if (a.head.is_primitive()) {
          const SpecializedPrimitive& p = a.head.as_primitive();
          ins.op = Op::CallPrimitive;
          // For a primitive call `index` is the argument count; for a function it is the table's
          // index, and the count comes from the function's arity at run time.
          ins.index = static_cast<std::uint32_t>(p.input.size());
          ins.primitive = std::make_shared<const SpecializedPrimitive>(p);
          ins.name = p.primitive->name();
        } else {
          ins = function_instruction(Op::CallFunction, a.head);
        }
        code_.push_back(std::move(ins));
        // Registered after the arguments are compiled, so they cannot refer to the variable being
        // defined. The name must be new: a repeated one would add a value without adding a
        // position, and later slots would no longer match.
        locals_.get_or_insert(a.var, 0);
        break;
      }
      case K::LetArg:
        // The loaded copy itself becomes the local's slot, so no further instruction is needed.
        compile_term(a.t1);
        locals_.get_or_insert(a.var, 0);
        break;
      case K::Extract:
        emit_binary(Op::Extract, a);
        break;
      case K::Set: {
        if (a.head.is_primitive()) internal_error("Cannot set primitive- should have been caught by typechecking!!!");
        for (const ResolvedAtomArg& t : a.args) compile_term(t);
        // The value is pushed after the key arguments because the interpreter pops it first.
        compile_term(a.t1);
        code_.push_back(function_instruction(Op::Set, a.head));
        break;
      }
      case K::Change: {
        if (a.head.is_primitive())
          internal_error("Cannot change primitive- should have been caught by typechecking!!!");
        for (const ResolvedAtomArg& t : a.args) compile_term(t);
        Instruction ins = function_instruction(Op::Change, a.head);
        ins.change = a.change;
        code_.push_back(std::move(ins));
        break;
      }
      case K::Union:
        emit_binary(Op::Union, a);
        break;
      case K::Panic: {
        Instruction ins;
        ins.op = Op::Panic;
        ins.message = a.message;
        code_.push_back(std::move(ins));
        break;
      }
    }
  }

  // Moves the code out, so nothing more should be compiled with this object afterwards.
  ProgramRef finish() { return std::make_shared<const ActionProgram>(ActionProgram{std::move(code_)}); }

 private:
  // An instruction on the function table that `head` names.
  Instruction function_instruction(Op op, const ResolvedCall& head) const {
    Instruction ins;
    ins.op = op;
    ins.name = head.as_func().name;
    // The table is looked up by name once, at compile time. The name stays in the instruction for
    // error texts.
    ins.index = state_.function_index(ins.name);
    return ins;
  }

  // Union and Extract: both terms, then `op` on the two values, with the
  // sort of the first.
  void emit_binary(Op op, const CoreAction& a) {
    SortRef sort = compile_term(a.t1);
    compile_term(a.t2);
    Instruction ins;
    ins.op = op;
    ins.sort = std::move(sort);
    // The operand count, which the interpreter reads to know how many values to take.
    ins.index = 2;
    code_.push_back(std::move(ins));
  }

  void emit_load(Op op, std::size_t i) {
    Instruction ins;
    ins.op = op;
    ins.index = static_cast<std::uint32_t>(i);
    code_.push_back(std::move(ins));
  }

  const State& state_;
  VarPositions binding_;
  // Let-bound variables in definition order; a position here equals a stack slot at run time. The
  // mapped char carries no meaning, as just keys and positions are used.
  VarPositions locals_;
  std::vector<Instruction> code_;
};

// Two words 5 and 7 give "[Value { bits: 5 }, Value { bits: 7 }]"; no values give "[]".
std::string values_debug_list(std::span<const Value> vs) {
  std::string out = "[";
  for (std::size_t i = 0; i < vs.size(); ++i) {
    if (i) out += ", ";
    out += value_debug(vs[i]);
  }
  return out + "]";
}

[[noreturn]] void underflow() { internal_error("the action stack underflowed"); }

}  // namespace

ProgramRef State::compile_actions(const std::vector<ResolvedVar>& binding,
                                  const std::vector<CoreAction>& actions) const {
  Compiler c(*this, binding);
  for (const CoreAction& a : actions) c.compile_action(a);
  return c.finish();
}

// Like `compile_actions`, but ends by pushing `target`, so after the run its value is the top of
// the stack, above any locals.
ProgramRef State::compile_expr(const std::vector<ResolvedVar>& binding, const std::vector<CoreAction>& actions,
                               const ResolvedAtomArg& target) const {
  Compiler c(*this, binding);
  for (const CoreAction& a : actions) c.compile_action(a);
  c.compile_term(target);
  return c.finish();
}

// Runs the program against the tables and the union-find. The stack must start empty, since
// LoadStack slots count from its bottom, and `subst` must follow the binding order used at
// compilation. On an error the run stops at once and the effects of earlier instructions stay in
// place.
Result<void> State::run_actions(std::vector<Value>& stack, std::span<const Value> subst,
                                const ActionProgram& program) {
  auto function_of = [&](const Instruction& ins) -> Function& {
    // A name without a table shows up here, when the instruction runs, and not during compilation.
    if (ins.index == kNoFunction || ins.index >= functions.size())
      internal_error(fmt::format("no function named {}", ins.name));
    return function_at(ins.index);
  };
  // Views the top k values, deepest first, which is the order they were pushed. The view points
  // into the stack, so it must be used before the next push.
  auto top = [&](std::size_t k) -> std::span<const Value> {
    if (stack.size() < k) underflow();
    return std::span<const Value>(stack.data() + (stack.size() - k), k);
  };
  // Has no size check of its own; callers first go through `top` with the same count.
  auto drop = [&](std::size_t k) { stack.resize(stack.size() - k); };

  for (const Instruction& ins : program.code) {
    switch (ins.op) {
      case Op::Literal: stack.push_back(ins.literal); break;
      case Op::LoadStack: {
        if (ins.index >= stack.size()) internal_error("an action loads a stack slot out of range");
        Value v = stack[ins.index];
        stack.push_back(v);
        break;
      }
      case Op::LoadSubst:
        if (ins.index >= subst.size()) internal_error("an action loads a substitution slot out of range");
        stack.push_back(subst[ins.index]);
        break;
      // Looks the row up and, for constructors and relations, creates it when absent. Either way
      // the k arguments are replaced by one value.
      case Op::CallFunction: {
        Function& f = function_of(ins);
        std::size_t k = f.arity();
        std::span<const Value> args = top(k);
        Value out;
        if (const RowOutput* row = f.table.get(args)) {
          out = row->value;
        } else {
          switch (f.decl.subtype) {
            case FunctionSubtype::Constructor:
              // A new term gets an e-class of its own.
              out = Value{unionfind.make_set()};
              break;
            case FunctionSubtype::Relation:
              out = unit_value();
              break;
            case FunctionSubtype::Custom:
              // A custom function has no default value, so reading a missing row is an error and
              // adds nothing.
              return std::unexpected(EngineError(EngineError::NotFoundError{
                  fmt::format("No value found for {} {}", f.name(), values_debug_list(args))}));
          }
          f.table.insert_new(args, out, timestamp);
          // New rows carry the current timestamp and mark the function dirty; a mere hit does
          // neither.
          mark_dirty(ins.index);
          f.maybe_rehash();
        }
        // The arguments are dropped after the insertion because `args` still views them.
        drop(k);
        stack.push_back(out);
        break;
      }
      case Op::CallPrimitive: {
        std::span<const Value> args = top(ins.index);
        const SpecializedPrimitive& p = *ins.primitive;
        ApplyResult r = p.primitive->apply(args, p.input, p.output, this);
        // Two kinds of failure are told apart: an error from the primitive stops the run with its
        // message, while an empty result becomes a PrimitiveError that carries the arguments.
        if (!r) return std::unexpected(EngineError::stopped(std::move(r.error().message)));
        if (!*r)
          return std::unexpected(EngineError(
              EngineError::PrimitiveError{ins.name, std::vector<Value>(args.begin(), args.end())}));
        Value v = **r;
        drop(ins.index);
        stack.push_back(v);
        break;
      }
      case Op::Change: {
        Function& f = function_of(ins);
        std::size_t k = f.arity();
        std::span<const Value> args = top(k);
        if (ins.change == ChangeKind::Delete) {
          // Deleting a row that is not there is no error and leaves the dirty mark alone.
          if (f.table.remove(args, timestamp)) {
            mark_dirty(ins.index);
            f.maybe_rehash();
          }
        } else {
          // Functions with a merge expression cannot be subsumed; this is tested before the row is
          // looked up.
          if (f.decl.merge) return std::unexpected(EngineError(EngineError::SubsumeMergeError{f.name()}));
          RowOutput* row = f.table.get(args);
          if (!row)
            return std::unexpected(EngineError(EngineError::NotFoundError{
                fmt::format("No value found for {} {}", f.name(), values_debug_list(args))}));
          // The row stays in the table with its value and is just flagged.
          row->subsumed = true;
        }
        drop(k);
        break;
      }
      case Op::Set: {
        if (stack.empty()) underflow();
        Value v = stack.back();
        // The value must come off first, so that `top(k)` below sees exactly the key arguments.
        stack.pop_back();
        Function& f = function_of(ins);
        std::size_t k = f.arity();
        std::span<const Value> args = top(k);
        const RowOutput* row = f.table.get(args);
        if (!row) {
          f.table.insert_new(args, v, timestamp);
          mark_dirty(ins.index);
          // Setting the value a row already has does nothing, so the row keeps its timestamp and
          // the function is not marked dirty.
          f.maybe_rehash();
        } else if (row->value != v) {
          Value old = row->value;
          switch (f.merge) {
            case MergeKind::AssertEq:
              return std::unexpected(EngineError(EngineError::MergeError{f.name(), v, old}));
            case MergeKind::Union: {
              Value r{unionfind.union_and_stage(old.bits, v.bits, f.decl.signature.output)};
              // The row is rewritten just when the union returns an id other than the stored one.
              if (r != old) {
                f.table.insert(args, r, timestamp);
                mark_dirty(ins.index);
                f.maybe_rehash();
              }
              break;
            }
            case MergeKind::Program: {
              ProgramRef merge = f.merge_program;
              // The merge runs on a stack of its own, so its slots count from zero and `args`,
              // which views the outer stack, stays valid. Its substitution is the old value in
              // slot 0 and the new one in slot 1.
              std::vector<Value> inner;
              Value pair[2] = {old, v};
              auto r = run_actions(inner, pair, *merge);
              if (!r) return r;
              if (inner.empty()) internal_error("merges should produce a value");
              Value m = inner.back();
              Function& g = function_of(ins);
              // With a merge that keeps the smaller i64, old 3 and new 5 leave 3 and nothing is
              // written; old 5 and new 3 store 3 under the current timestamp.
              if (m != old) {
                g.table.insert(args, m, timestamp);
                mark_dirty(ins.index);
                g.maybe_rehash();
              }
              break;
            }
          }
        }
        drop(k);
        break;
      }
      case Op::Union: {
        std::size_t n = ins.index;
        if (n == 0) internal_error("a union of no values");
        std::span<const Value> ops = top(n);
        Symbol sort = ins.sort->name();
        if (!ins.sort->is_eq_sort()) {
          // Values of other sorts are not e-class ids: uniting them would
          // unite unrelated e-classes (or read ids that do not exist).
          for (std::size_t i = 1; i < n; ++i)
            if (ops[i] != ops[0])
              return std::unexpected(EngineError::stopped(fmt::format(
                  "Cannot union values of the sort {}, which are not e-classes: {} != {}", sort,
                  value_debug(ops[0]), value_debug(ops[i]))));
          drop(n);
          break;
        }
        // For e-class sorts the operands are folded into one class from the left, with the id
        // returned by each union used in the next.
        UnionFind::Id c = unionfind.find_root(ops[0].bits);
        for (std::size_t i = 1; i < n; ++i) {
          UnionFind::Id d = unionfind.find_root(ops[i].bits);
          c = unionfind.union_and_stage(c, d, sort);
        }
        drop(n);
        break;
      }
      case Op::Extract: {
        std::size_t n = ins.index;
        if (n < 2) internal_error("an extraction needs a value and a variant count");
        std::span<const Value> ops = top(n);
        Value value = ops[0];
        // The second operand picks the mode: 0 extracts the single best term, a positive count
        // asks for that many variants, and a negative one is an error.
        std::int64_t count = value_i64(ops[1]);
        auto dag = std::make_shared<TermDag>();
        if (count < 0) return std::unexpected(EngineError::stopped("Cannot extract negative number of variants"));
        if (count == 0) {
          auto best = extract(value, *dag, ins.sort);
          if (!best) return std::unexpected(std::move(best.error()));
          // Text is produced just when a message sink is set; the report below is stored in either
          // case.
          if (messages) {
            std::string t = dag->to_string(best->term);
            TSR_LOG(LogLevel::Info, kLogActions, "extracted with cost {}: {}", best->cost, t);
            messages->push_back(std::move(t));
          }
          ExtractReport report;
          report.kind = ExtractReport::Kind::Best;
          report.cost = best->cost;
          report.term = best->term;
          // The term ids refer to this dag, so the report takes it along with them.
          report.termdag = std::move(dag);
          extract_report = std::move(report);
        } else {
          auto variants = extract_variants(ins.sort, value, static_cast<std::size_t>(count), *dag);
          if (!variants) return std::unexpected(std::move(variants.error()));
          std::vector<TermId> terms = std::move(*variants);
          if (messages) {
            TSR_LOG(LogLevel::Info, kLogActions, "extracted variants:");
            std::string text = "(\n";
            for (TermId t : terms) {
              std::string s = dag->to_string(t);
              TSR_LOG(LogLevel::Info, kLogActions, "   {}", s);
              text += "   " + s + "\n";
            }
            text += ")";
            messages->push_back(std::move(text));
          }
          ExtractReport report;
          report.kind = ExtractReport::Kind::Variants;
          report.terms = std::move(terms);
          report.termdag = std::move(dag);
          extract_report = std::move(report);
        }
        drop(n);
        break;
      }
      // Ends the run with the message given in the action, and no later action is executed.
      case Op::Panic: return std::unexpected(EngineError::stopped("Panic: " + ins.message));
    }
  }
  return {};
}

}  // namespace tessaryn::egraph::engine
