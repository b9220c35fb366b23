// Acausal (port-based) models of electrical networks: components with named
// ports (a potential and a flow symbol each) and constitutive equations;
// connections that equate potentials and balance flows; flattening into a
// DAE ready for index reduction.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diffalg/diffalg.h"
#include "kernel/pool.h"

namespace tessaryn::acausal {

struct Port {
  std::string name;
  ExprId potential = 0;  // the Real symbol name + ".v"
  ExprId flow = 0;       // the Real symbol name + ".i"
};

struct Component {
  std::string name;
  std::vector<Port> ports;
  std::vector<ExprId> equations;    // each meaning expression = 0
  std::vector<ExprId> variables;    // internal variables
  std::vector<ExprId> derivatives;  // paired by position with `variables`
  // The first port whose full name ("R1.p") equals `port_name`.
  std::optional<Port> port(std::string_view port_name) const;
};

Port make_port(std::string name, ExprPool& pool);
// v_p - v_n - R·i_p.
Component resistor(std::string name, ExprId resistance, ExprPool& pool);
// C·d(vc)/dt - i_p, then vc - (v_p - v_n), with the internal voltage
// <name>.vc and its derivative symbol d<name>.vc/dt.
Component capacitor(std::string name, ExprId capacitance, ExprPool& pool);
// v_p - v_n - V.
Component voltage_source(std::string name, ExprId voltage, ExprPool& pool);

struct AcausalSystem {
  std::vector<Component> components;
  std::vector<std::pair<Port, Port>> connections;
  void add_component(Component c) { components.push_back(std::move(c)); }
  void connect(const Port& a, const Port& b) { connections.emplace_back(a, b); }
  // Component equations in order, then per connection a.v - b.v and
  // a.i + b.i; the variables in first-seen order (port potentials and flows
  // with their "d…/dt" symbols, then internal variables).
  dae::DAE flatten(ExprId time_var, ExprPool& pool) const;
};

}  // namespace tessaryn::acausal
