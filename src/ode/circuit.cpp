/*
 * Builds two-terminal components as residual expressions over pool symbols and joins them into one
 * DAE. Each factory starts from two_port, which creates the p and n ports, and appends equations
 * that mean expression = 0. flatten copies those equations, registers each port and internal
 * symbol once with its derivative, and turns the connections into further equations.
 */
#include "ode/circuit.h"
#include "kernel/walk.h"

#include <algorithm>

namespace tessaryn::acausal {

std::optional<Port> Component::port(std::string_view port_name) const {
  for (const Port& p : ports)
    if (p.name == port_name) return p;
  return std::nullopt;
}

Port make_port(std::string name, ExprPool& pool) {
  Port p;
  p.potential = pool.symbol(name + ".v", Domain::Real);
  p.flow = pool.symbol(name + ".i", Domain::Real);
  // Moved last, because both symbol names are built from it.
  p.name = std::move(name);
  return p;
}

namespace {

Component two_port(std::string name, ExprPool& pool) {
  Component c;
  c.ports.push_back(make_port(name + ".p", pool));
  c.ports.push_back(make_port(name + ".n", pool));
  c.name = std::move(name);
  return c;
}

ExprId difference(ExprPool& pool, ExprId a, ExprId b) { return pool.add({a, build::neg(b, pool)}); }

}  // namespace

Component resistor(std::string name, ExprId r, ExprPool& pool) {
  Component c = two_port(std::move(name), pool);
  const Port &p = c.ports[0], &n = c.ports[1];
  // With 10 between the potentials and r = 2 the residual 10 - 2·i_p vanishes at i_p = 5, so a
  // positive flow goes with v_p above v_n.
  c.equations.push_back(
      pool.add({difference(pool, p.potential, n.potential), build::neg(pool.mul({r, p.flow}), pool)}));
  return c;
}

Component capacitor(std::string name, ExprId cap, ExprPool& pool) {
  Component c = two_port(std::move(name), pool);
  // Reads c.name because name was moved into two_port.
  const ExprId vc = pool.symbol(c.name + ".vc", Domain::Real);
  const ExprId dvc = pool.symbol("d" + c.name + ".vc/dt", Domain::Real);
  const Port &p = c.ports[0], &n = c.ports[1];
  c.equations.push_back(pool.add({pool.mul({cap, dvc}), build::neg(p.flow, pool)}));
  c.equations.push_back(pool.add({vc, build::neg(difference(pool, p.potential, n.potential), pool)}));
  c.variables.push_back(vc);
  c.derivatives.push_back(dvc);
  return c;
}

Component voltage_source(std::string name, ExprId v, ExprPool& pool) {
  Component c = two_port(std::move(name), pool);
  const Port &p = c.ports[0], &n = c.ports[1];
  c.equations.push_back(pool.add({difference(pool, p.potential, n.potential), build::neg(v, pool)}));
  return c;
}

dae::DAE AcausalSystem::flatten(ExprId time_var, ExprPool& pool) const {
  dae::DAE d;
  d.time_var = time_var;
  auto add_var = [&](ExprId v, ExprId dv) {
    // The first registration wins: a repeated symbol keeps its first derivative, and the two lists
    // stay paired by position.
    if (std::find(d.variables.begin(), d.variables.end(), v) != d.variables.end()) return;
    d.variables.push_back(v);
    d.derivatives.push_back(dv);
  };
  for (const Component& c : components) {
    d.equations.insert(d.equations.end(), c.equations.begin(), c.equations.end());
    for (const Port& p : c.ports) {
      add_var(p.potential, dae::jet_symbol(p.potential, pool));
      add_var(p.flow, dae::jet_symbol(p.flow, pool));
    }
    for (std::size_t i = 0; i < std::min(c.variables.size(), c.derivatives.size()); ++i)
      add_var(c.variables[i], c.derivatives[i]);
  }
  // Connections add equations only; the symbols of a port whose component was not added do not
  // become variables.
  for (const auto& [a, b] : connections) {
    d.equations.push_back(difference(pool, a.potential, b.potential));
    d.equations.push_back(pool.add({a.flow, b.flow}));
  }
  return d;
}

}  // namespace tessaryn::acausal
