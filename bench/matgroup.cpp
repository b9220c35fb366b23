// The stabilizer chains of matrix groups: build time, order and the memory
// of the transversals (transversal and inverse matrices and the point index
// of every level) for groups read from a file, one group per record:
//
//   name p k d g
//   g·d·d entry numbers (entry t has the base-p digits of t as its
//   coefficients in the field's power basis, lowest first)
//
// One JSON line per group: {"name", "order", "seconds", "transversal_bytes",
// "levels"}. Run by bench/python_matgroup.py, which writes the file.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "ffield/field.h"
#include "ffield/matrix.h"
#include "matgroup/chain.h"
#include "matgroup/group.h"
#include "startup/startup.h"

using tessaryn::ffield::FiniteField;
using tessaryn::ffield::GfElement;
using tessaryn::ffield::GfMatrix;
using tessaryn::matgroup::MatGroup;

int main(int argc, char** argv) {
  tessaryn::install_layers();
  if (argc != 2) {
    std::cerr << "usage: bench_matgroup FILE\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::string name;
  uint64_t p, k, d, g;
  while (in >> name >> p >> k >> d >> g) {
    auto F = FiniteField::create(p, static_cast<uint32_t>(k));
    if (!F) return std::cerr << "no field GF(" << p << "^" << k << ")\n", 1;
    std::vector<GfMatrix> gens;
    for (uint64_t i = 0; i < g; ++i) {
      std::vector<GfElement> entries;
      for (uint64_t e = 0; e < d * d; ++e) {
        uint64_t t;
        in >> t;
        std::vector<uint64_t> c(k);
        for (auto& x : c) x = t % p, t /= p;
        entries.push_back(*F->element_from_coeffs(c));
      }
      gens.push_back(*GfMatrix::from_flat(*F, d, d, entries));
    }
    auto G = MatGroup::create(*F, d, std::move(gens));
    if (!G) return std::cerr << name << ": " << G.error().message() << "\n", 1;
    const auto t0 = std::chrono::steady_clock::now();
    auto chain = G->stabilizer_chain();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!chain) return std::cerr << name << ": " << chain.error().message() << "\n", 1;
    std::printf("{\"name\": \"%s\", \"order\": \"%s\", \"seconds\": %.6f, \"transversal_bytes\": %llu, "
                "\"levels\": %zu}\n",
                name.c_str(), (*chain)->order().to_string().c_str(), secs,
                static_cast<unsigned long long>((*chain)->transversal_bytes()), (*chain)->base().size());
  }
  return 0;
}
