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

namespace tessaryn::egraph {

enum class LogLevel : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

inline constexpr std::string_view kLogEngine = "vintra";
inline constexpr std::string_view kLogJoin = "vintra::gj";
inline constexpr std::string_view kLogActions = "vintra::actions";
inline constexpr std::string_view kLogExtract = "vintra::extract";

using LogSink = std::function<void(LogLevel level, std::string_view target, std::string_view message)>;

// Installs the process-wide sink, which receives every line up to
// `max_level` (Off or an empty sink: nothing is logged). Not meant to be
// called while another thread logs.
void set_log_sink(LogSink sink, LogLevel max_level);
// Whether a line of this level (and target) would reach the sink.
bool log_enabled(LogLevel level, std::string_view target) noexcept;
void write_log(LogLevel level, std::string_view target, std::string_view message);
// Called at the end of a program run; lines are handed over as they come,
// so there is nothing to flush.
inline void flush_log() noexcept {}

}  // namespace tessaryn::egraph

// TSR_LOG(level, target, format, args...): formats and writes the line only
// when it is enabled.
#define TSR_LOG(level, target, ...)                                                      \
  do {                                                                                   \
    if (::tessaryn::egraph::log_enabled((level), (target)))                              \
      ::tessaryn::egraph::write_log((level), (target), ::fmt::format(__VA_ARGS__));      \
  } while (0)
