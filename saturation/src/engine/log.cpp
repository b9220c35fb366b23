/*
 * Keeps one process-wide sink and the highest level it accepts. The level is an atomic, so
 * log_enabled reads it without the mutex that guards the sink pointer.
 */
#include "engine/log.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tessaryn::egraph {
namespace {

std::atomic<std::uint8_t> g_level{0};
std::mutex g_mutex;
std::shared_ptr<const LogSink> g_sink;

}  // namespace

void set_log_sink(LogSink sink, LogLevel max_level) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!sink) max_level = LogLevel::Off;
  g_sink = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
  g_level.store(static_cast<std::uint8_t>(max_level), std::memory_order_release);
}

bool log_enabled(LogLevel level, std::string_view) noexcept {
  return static_cast<std::uint8_t>(level) <= g_level.load(std::memory_order_relaxed) && level != LogLevel::Off;
}

void write_log(LogLevel level, std::string_view target, std::string_view message) {
  // The pointer is copied under the lock and called after its release, so a sink may itself log
  // without deadlocking, and a sink replaced meanwhile lives until the call returns.
  std::shared_ptr<const LogSink> sink;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    sink = g_sink;
  }
  if (sink) (*sink)(level, target, message);
}

}  // namespace tessaryn::egraph
