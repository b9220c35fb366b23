// The engine's logging facade.
//
// Log lines carry a level and a target ("vintra" for commands and the run
// loop, "vintra::gj" for queries, "vintra::actions" for extraction results of
// actions, "vintra::extract" for the extractor). Nothing is logged until a
// sink is installed; a line is formatted only when its level is enabled, so
// the disabled path costs one relaxed atomic load.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include <fmt/format.h>

namespace tessaryn::egraph::log {

enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

inline constexpr std::string_view kEngine = "vintra";
inline constexpr std::string_view kJoin = "vintra::gj";
inline constexpr std::string_view kActions = "vintra::actions";
inline constexpr std::string_view kExtract = "vintra::extract";

using Sink = std::function<void(Level level, std::string_view target, std::string_view message)>;

// Installs the process-wide sink, which receives every line up to
// `max_level` (Off or an empty sink: nothing is logged). Not meant to be
// called while another thread logs.
void set_sink(Sink sink, Level max_level);
// Whether a line of this level (and target) would reach the sink.
bool enabled(Level level, std::string_view target) noexcept;
void write(Level level, std::string_view target, std::string_view message);
// Called at the end of a program run; lines are handed over as they come,
// so there is nothing to flush.
inline void flush() noexcept {}

}  // namespace tessaryn::egraph::log

// TSR_LOG(level, target, format, args...): formats and writes the line only
// when it is enabled.
#define TSR_LOG(level, target, ...)                                                      \
  do {                                                                                   \
    if (::tessaryn::egraph::log::enabled((level), (target)))                             \
      ::tessaryn::egraph::log::write((level), (target), ::fmt::format(__VA_ARGS__));     \
  } while (0)
