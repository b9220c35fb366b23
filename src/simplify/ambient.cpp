#include "simplify/ambient.h"

namespace tessaryn::ambient {

Snapshot capture() {
  return Snapshot{budget::current_frame(), assumptions::current_view(), rules::installed_event_sink()};
}

Adopt::Adopt(const Snapshot& s) : frame_(s.frame), view_(s.assumptions), sink_(s.events) {}

}  // namespace tessaryn::ambient
