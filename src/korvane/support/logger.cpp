/*
 * Passes log messages from named loggers to one process-wide sink, dropping those below a shared
 * threshold. Level, sink and the logger table live in a single state object. The level starts at
 * OFF, so nothing is written until set_log_level lowers it.
 */
#include "korvane/support/logger.hpp"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace korvane::support {

namespace {

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::DEBUG:
      return "DEBUG";
    case LogLevel::INFO:
      return "INFO";
    case LogLevel::WARNING:
      return "WARNING";
    case LogLevel::ERROR:
      return "ERROR";
    case LogLevel::OFF:
      break;
  }
  return "OFF";
}

// Builds the whole line first, so it goes out in one fwrite rather than in pieces other threads
// could interleave with.
void stderr_sink(LogLevel level, const std::string& name, std::string_view message) {
  std::string line = level_name(level);
  line += ':';
  line += name;
  line += ':';
  line.append(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

struct LogState {
  // Atomic and outside the mutex, so a filtered-out message costs one load and no lock.
  std::atomic<LogLevel> level{LogLevel::OFF};
  std::mutex mutex;  // guards sink and loggers
  std::shared_ptr<const LogSink> sink = std::make_shared<const LogSink>(&stderr_sink);
  // Node-based map: references handed out by get_logger stay valid.
  std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers;
};

// Built on first call, so loggers can be fetched during static initialisation.
LogState& state() {
  static LogState s;
  return s;
}

}  // namespace

Logger::Logger(std::string name) : name_(std::move(name)) {}

bool Logger::enabled_for(LogLevel level) const {
  const LogLevel threshold = state().level.load(std::memory_order_relaxed);
  return threshold != LogLevel::OFF && level != LogLevel::OFF &&
         static_cast<int>(level) >= static_cast<int>(threshold);
}

void Logger::log(LogLevel level, std::string_view message) const {
  if (!enabled_for(level)) return;
  // This shared copy keeps the sink alive if set_log_sink replaces it mid-call; the old sink may
  // therefore still run after that function returns.
  std::shared_ptr<const LogSink> sink;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    sink = state().sink;
  }
  // Called outside the lock so a sink may log in turn.
  (*sink)(level, name_, message);
}

const Logger& get_logger(std::string_view name) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The transparent std::less<> lets a string_view be looked up without building a string.
  auto it = s.loggers.find(name);
  if (it == s.loggers.end()) {
    it = s.loggers.emplace(std::string(name), std::make_unique<Logger>(std::string(name))).first;
  }
  return *it->second;
}

void set_log_level(LogLevel level) { state().level.store(level, std::memory_order_relaxed); }

LogLevel log_level() { return state().level.load(std::memory_order_relaxed); }

void set_log_sink(LogSink sink) {
  // An empty function restores the stderr sink, so the stored sink is always callable.
  auto next = sink ? std::make_shared<const LogSink>(std::move(sink))
                   : std::make_shared<const LogSink>(&stderr_sink);
  std::lock_guard<std::mutex> lock(state().mutex);
  state().sink = std::move(next);
}

}  // namespace korvane::support
