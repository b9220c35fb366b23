#include "jit/native_backend.h"

namespace tessaryn::jit::native {

std::expected<NativeCode, JitError> build_module(ExprId, std::span<const ExprId>, const ExprPool&) {
  return std::unexpected(JitError(JitError::Kind::NotAvailable, "no native code generator in this build"));
}

bool available() { return false; }

}  // namespace tessaryn::jit::native
