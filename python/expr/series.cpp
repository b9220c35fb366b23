// The Python class Series.
#include "expr/series.h"

#include <string>
#include <vector>

#include "expr/args.h"
#include "lib/registry.h"

namespace tessaryn::lib {

constinit ClassSpec kSeriesClass = {
    "Series", nullptr, "", nullptr, TESSARYN_INSTANCE_LAYOUT(PySeries), nullptr,
};

PyObject* wrap_series(PyObject* pool_object, ExprId id) {
  return create_instance<PySeries>(kSeriesClass, pool_object, id);
}

namespace {

// The expansion's pool object and id, under a shared borrow of the Series.
bool held_of(PyObject* self, Borrow& borrow, ExprValue& out) { return borrow_handle(self, kSeriesClass, borrow, out); }

PyObject* series_expr(PyObject* self, void*) {
  Borrow borrow;
  ExprValue h;
  if (!held_of(self, borrow, h)) return nullptr;
  return wrap_expr(h.pool, h.id);
}

// The text forms refuse an expansion deeper than 2048 with DepthLimitError,
// as the text forms of Expr do.
template <bool Repr>
PyObject* series_text(PyObject* self) {
  Borrow borrow;
  ExprValue h;
  if (!held_of(self, borrow, h)) return nullptr;
  auto text = expr_plain_text(h.pool, h.id);
  if (!text) return nullptr;
  const std::string out = Repr ? "Series(" + *text + ")" : *text;
  return PyUnicode_DecodeUTF8(out.data(), static_cast<Py_ssize_t>(out.size()), "replace");
}

// The expansion without its top-level BigO terms: a polynomial approximation
// near the expansion point (it drops the only statement about the error).
PyObject* series_truncated(PyObject* self, PyObject*) {
  Borrow borrow;
  ExprValue h;
  if (!held_of(self, borrow, h)) return nullptr;
  Borrow pool_borrow;
  if (!pool_borrow.acquire(h.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(h.pool);
  const ExprData& n = pool.node(h.id);
  if (n.kind() == Kind::BigO) return wrap_expr(h.pool, pool.integer_i32(0));
  if (n.kind() != Kind::Add) return wrap_expr(h.pool, h.id);
  std::vector<ExprId> kept;
  for (ExprId c : n.args()) {
    if (pool.kind(c) != Kind::BigO) kept.push_back(c);
  }
  if (kept.empty()) return wrap_expr(h.pool, pool.integer_i32(0));
  if (kept.size() == 1) return wrap_expr(h.pool, kept.front());
  return wrap_expr(h.pool, pool.add(std::move(kept)));
}

const PyMethodDef kSeriesMethods[] = {
    method_def<&series_truncated>(
        "truncated",
        "truncated($self)\n--\n\n"
        "The expansion without its top-level O(...) terms, so that it can be evaluated, simplified or "
        "differentiated. This is a polynomial approximation near the expansion point, not the function: "
        "it drops the only statement about the error."),
};
const PyGetSetDef kSeriesGetters[] = {
    {"expr", getter_fn<&series_expr>(), nullptr, "The expansion as an Expr, O(...) term included.", nullptr},
};
const PyType_Slot kSeriesSlots[] = {
    {Py_tp_str, slot<&series_text<false>>()},
    {Py_tp_repr, slot<&series_text<true>>()},
};
ItemTable kSeriesItems{kSeriesMethods, kSeriesGetters, {}, kSeriesSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(series, kSeriesClass, kSeriesItems);
TESSARYN_PY_CLASS(Series, kSeriesClass);

}  // namespace tessaryn::lib
