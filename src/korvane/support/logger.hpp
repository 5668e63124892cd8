#pragma once

// A tiny named logger, off unless enabled. Debug traces only: everything a
// user should see travels as warning texts and error records instead.

#include <functional>
#include <string>
#include <string_view>

namespace korvane::support {

enum class LogLevel { DEBUG = 10, INFO = 20, WARNING = 30, ERROR = 40, OFF = 100 };

class Logger {
 public:
  explicit Logger(std::string name);
  const std::string& name() const { return name_; }
  bool enabled_for(LogLevel level) const;
  void log(LogLevel level, std::string_view message) const;
  void debug(std::string_view message) const { log(LogLevel::DEBUG, message); }
  void warning(std::string_view message) const { log(LogLevel::WARNING, message); }

 private:
  std::string name_;
};

// The logger of a module path ("korvane.parsers.divisions.procedure_division").
const Logger& get_logger(std::string_view name);

// Process-wide threshold (default OFF) and sink (default: standard error as
// "LEVEL:name:message"). Tests install a sink to capture records; an empty
// sink restores the default.
void set_log_level(LogLevel level);
LogLevel log_level();
using LogSink = std::function<void(LogLevel, const std::string& name, std::string_view message)>;
void set_log_sink(LogSink sink);

}  // namespace korvane::support
