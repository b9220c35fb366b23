/*
 * Keeps two intrusive linked lists of registrations, newest first; nothing is allocated or copied,
 * so each record must outlive its list.
 */
#include "lib/registry.h"

namespace tessaryn::lib {
namespace {
// Constant-initialised, so registrars may run in whatever file order.
constinit FunctionRegistration* g_functions = nullptr;
constinit ClassRegistration* g_classes = nullptr;
}  // namespace

void register_function(FunctionRegistration& reg) noexcept {
  reg.next = g_functions;
  g_functions = &reg;
}

void register_class(ClassRegistration& reg) noexcept {
  reg.next = g_classes;
  g_classes = &reg;
}

FunctionRegistration* registered_functions() noexcept { return g_functions; }
ClassRegistration* registered_classes() noexcept { return g_classes; }

}  // namespace tessaryn::lib
