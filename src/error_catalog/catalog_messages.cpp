// The message forms of the error catalogue.
#include <algorithm>
#include <string>
#include <vector>

#include "base/panic.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::error_catalog {
namespace {

constexpr MessageForm kForms[] = {
    // E-POLY
    // E-DIFF
    // E-SIMPLIFY
    // E-SERIES
    // E-INT
    // E-MAT
    // E-EIGEN
    // E-LINALG
    // E-ODE
    // E-DAE
    // E-DIFFALG
    // E-SOLVE
    // E-IDEAL
    // E-HOMOTOPY
    // E-JIT
    // E-CAD
    // E-CUDA
    // E-POOL
    // E-IO
    // E-MOD
    // E-LAT
    // E-LOGIC
    // E-PSLQ
    // E-RSOLVE
    // E-DIOPH
    // E-PROD
    // E-NT
    // E-PARSE
    // E-EVAL
    // E-RESIDUE
    // E-BUDGET
    // E-DEPTH
    // E-SOS
    // E-HOLO
    // E-SMT
    // E-ASYMPT
    // E-FPS
    // E-TRANSFORM
    // E-INTERP
    // E-LIMIT
    // E-NFM
    // E-REC
    // E-RES
    // E-ROOT
    // E-SUM
    // E-PARAMGB
    // E-PROB
    // E-VALIDATED
    // E-VEC
    // E-QUAT
    // E-GFQ
    // E-GRP
    // E-FFLD
    // E-STAB
    // E-CODE
    {"E-CODE-001", "", "a linear code needs a positive length; got n = {}, which leaves no coordinate for a weight to count"},
    {"E-CODE-002", "", "the minimum distance must lie in 1..={}; got d = {}"},
    {"E-CODE-003", "", "the GF(q) backend refused `{}`: {}"},
    {"E-CODE-004", "", "exhaustive enumeration of {} codewords of length {} is past the cap ({}); there is no partial answer, because a minimum distance from a truncated search is an upper bound on the distance wearing the distance's name"},
    {"E-CODE-005", "", "the Delsarte programme is capped at length {}; got n = {}"},
    {"E-CODE-006", "", "this is not the weight distribution of a linear code: {}"},
    {"E-CODE-007", "", "the exact simplex did not certify a bound: {}; the Delsarte programme is feasible and bounded by construction, so this is a bug and the (uncertified) number is withheld rather than returned"},
    {"E-CODE-008", "", "unusable alphabet size q = {}: {}"},
    // E-NUMF
    // E-THETA
    // E-MATGRP
    // E-FPGRP
    // E-CHAR
};

// The forms sorted by (code, key), built on first use, for binary search.
const std::vector<const MessageForm*>& sorted_forms() {
  static const std::vector<const MessageForm*> sorted = [] {
    std::vector<const MessageForm*> v;
    v.reserve(std::size(kForms));
    for (const MessageForm& f : kForms) v.push_back(&f);
    std::sort(v.begin(), v.end(), [](const MessageForm* a, const MessageForm* b) {
      return a->code != b->code ? a->code < b->code : a->key < b->key;
    });
    return v;
  }();
  return sorted;
}

}  // namespace

std::span<const MessageForm> message_forms() noexcept { return kForms; }

std::optional<std::string_view> message_form(std::string_view code, std::string_view key) noexcept {
  const auto& sorted = sorted_forms();
  auto it = std::lower_bound(sorted.begin(), sorted.end(), std::pair{code, key},
                             [](const MessageForm* f, const std::pair<std::string_view, std::string_view>& k) {
                               return f->code != k.first ? f->code < k.first : f->key < k.second;
                             });
  if (it == sorted.end() || (*it)->code != code || (*it)->key != key) return std::nullopt;
  return (*it)->form;
}

int form_field_count(std::string_view form) noexcept {
  int fields = 0;
  for (size_t i = 0; i < form.size(); ++i) {
    char c = form[i];
    if (c == '{') {
      if (i + 1 < form.size() && form[i + 1] == '{') {
        ++i;
      } else if (i + 1 < form.size() && form[i + 1] == '}') {
        ++fields;
        ++i;
      } else {
        return -1;
      }
    } else if (c == '}') {
      if (i + 1 < form.size() && form[i + 1] == '}') {
        ++i;
      } else {
        return -1;
      }
    }
  }
  return fields;
}

std::string format_message_form(std::string_view code, std::string_view key,
                                std::initializer_list<MessageField> fields) {
  std::optional<std::string_view> found = message_form(code, key);
  if (!found) {
    panic(std::string("the error catalogue has no message form '") + std::string(key) + "' for " + std::string(code));
  }
  std::string_view form = *found;
  int wanted = form_field_count(form);
  if (wanted != static_cast<int>(fields.size())) {
    panic(std::string("the message form '") + std::string(key) + "' of " + std::string(code) + " takes " +
          std::to_string(wanted) + " fields, not " + std::to_string(fields.size()));
  }
  size_t extra = 0;
  for (const MessageField& f : fields) extra += f.text().size();
  std::string out;
  out.reserve(form.size() + extra);
  const MessageField* next = fields.begin();
  for (size_t i = 0; i < form.size(); ++i) {
    char c = form[i];
    if (c == '{' && form[i + 1] == '}') {
      out += next->text();
      ++next;
      ++i;
    } else if (c == '{' || c == '}') {
      out += c;  // a doubled brace
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string format_message(std::string_view code, std::initializer_list<MessageField> fields) {
  return format_message_form(code, {}, fields);
}

}  // namespace tessaryn::error_catalog
