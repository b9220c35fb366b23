// The permutation-group area of the module: the classes Permutation,
// PermutationGroup and SiftResult, the conversion of GroupError, and the
// conversions other areas use to exchange permutations and groups with
// Python.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "group/perm_group.h"
#include "group/permutation.h"
#include "lib/ref.h"
#include "lib/types.h"

namespace tessaryn::lib {

using PyPermutation = Instance<group::Permutation>;
using PyPermutationGroup = Instance<group::PermutationGroup>;
extern ClassSpec kPermutationClass;
extern ClassSpec kPermutationGroupClass;


// A new Permutation / PermutationGroup object holding the value.
PyObject* wrap_permutation(group::Permutation p);
PyObject* wrap_permutation_group(group::PermutationGroup g);

// The core value of a Permutation argument (a copy); the argument TypeError
// naming `name` for any other object.
std::optional<group::Permutation> permutation_argument(PyObject* obj, const char* name);

// A sequence (not a str) of non-negative 64-bit ints; OverflowError for a
// negative or too large item, the argument TypeError naming `name` for
// anything else.
std::optional<std::vector<uint64_t>> u64_sequence_argument(PyObject* obj, const char* name);

// A new list of Python ints holding v; nullptr with the error set when an
// allocation fails.
PyObject* u64_list(std::span<const uint64_t> v);

}  // namespace tessaryn::lib
