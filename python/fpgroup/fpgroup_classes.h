// The fp-group area of the module: the classes Word, FpGroup, CosetTable,
// SubgroupPresentation and AbelianInvariants, the conversion of
// FpGroupError, and the argument conversions the classes share.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fpgroup/abelian.h"
#include "fpgroup/fp_error.h"
#include "fpgroup/presentation.h"
#include "fpgroup/todd_coxeter.h"
#include "fpgroup/word.h"
#include "lib/ref.h"
#include "lib/types.h"

namespace tessaryn::lib {

using PyWord = Instance<fpgroup::Word>;
using PyFpGroup = Instance<fpgroup::FpGroup>;
using PyCosetTable = Instance<fpgroup::CosetTable>;
using PySubgroupPresentation = Instance<fpgroup::SubgroupPresentation>;
using PyAbelianInvariants = Instance<fpgroup::AbelianInvariants>;
extern ClassSpec kWordClass;
extern ClassSpec kFpGroupClass;
extern ClassSpec kCosetTableClass;
extern ClassSpec kSubgroupPresentationClass;
extern ClassSpec kAbelianInvariantsClass;

namespace fpgroup_area {


PyObject* wrap_word(fpgroup::Word w);
PyObject* wrap_fp_group(fpgroup::FpGroup g);
PyObject* wrap_coset_table(fpgroup::CosetTable t);
PyObject* wrap_subgroup_presentation(fpgroup::SubgroupPresentation p);
PyObject* wrap_abelian_invariants(fpgroup::AbelianInvariants a);

// A list of Word objects.
PyObject* word_list(const std::vector<fpgroup::Word>& words);

// A signed 32-bit int; nothing with the error pending otherwise.
std::optional<int32_t> extract_i32(PyObject* obj, const char* name);
// A sequence (not a str) of items converted by `item`.
std::optional<std::vector<int32_t>> i32_sequence(PyObject* obj, const char* name);
std::optional<std::vector<std::string>> str_sequence(PyObject* obj, const char* name);

// The subgroup argument: None for none, a bare str refused, otherwise Word
// objects and texts parsed in the group's names.
std::optional<std::vector<fpgroup::Word>> subgroup_words(PyObject* obj, const fpgroup::FpGroup& g);
// max_cosets: None for the default cap of the rank.
std::optional<uint64_t> max_cosets_argument(PyObject* obj, const fpgroup::FpGroup& g);

}  // namespace fpgroup_area
}  // namespace tessaryn::lib
