/*
 * Exercises the process-wide log level and sink through loggers fetched by name. The fixture
 * installs a sink that appends to a vector, so a test sets the threshold, logs, and compares the
 * vector with the messages expected to pass. The last test returns to the built-in sink and
 * captures stderr instead. Level and sink outlive a single test, so both are put back before the
 * next one starts.
 */
#include "korvane/support/logger.hpp"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace korvane::support {
namespace {

using Record = std::tuple<LogLevel, std::string, std::string>;

// Captures records and restores the process-wide defaults afterwards.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda holds this, so it must be unhooked before the fixture is destroyed; TearDown does
    // that.
    set_log_sink([this](LogLevel level, const std::string& name, std::string_view message) {
      records.emplace_back(level, name, std::string(message));
    });
  }
  void TearDown() override {
    set_log_sink(nullptr);
    set_log_level(LogLevel::OFF);
  }
  std::vector<Record> records;
};

TEST_F(LoggerTest, OffByDefaultThenFiltersByThreshold) {
  EXPECT_EQ(log_level(), LogLevel::OFF);
  const Logger& log = get_logger("korvane.support.test");
  log.debug("dropped");
  log.warning("dropped too");
  EXPECT_TRUE(records.empty());
  EXPECT_FALSE(log.enabled_for(LogLevel::ERROR));

  set_log_level(LogLevel::WARNING);
  log.debug("below the threshold");
  log.log(LogLevel::INFO, "below the threshold");
  log.warning("kept");
  log.log(LogLevel::ERROR, "kept too");
  // OFF works as a threshold but not as a severity: a message logged at OFF is dropped even while
  // ERROR passes.
  log.log(LogLevel::OFF, "never a record");
  EXPECT_EQ(records, (std::vector<Record>{
                         {LogLevel::WARNING, "korvane.support.test", "kept"},
                         {LogLevel::ERROR, "korvane.support.test", "kept too"},
                     }));

  set_log_level(LogLevel::DEBUG);
  EXPECT_TRUE(log.enabled_for(LogLevel::DEBUG));
}

TEST_F(LoggerTest, OneLoggerPerName) {
  const Logger& a = get_logger("korvane.parsers.divisions.procedure_division");
  EXPECT_EQ(&a, &get_logger("korvane.parsers.divisions.procedure_division"));
  EXPECT_NE(&a, &get_logger("korvane.lexer"));
  EXPECT_EQ(a.name(), "korvane.parsers.divisions.procedure_division");
}

TEST_F(LoggerTest, DefaultSinkWritesLevelNameMessageToStderr) {
  // Drops the recording sink from SetUp, so output reaches stderr.
  set_log_sink(nullptr);
  set_log_level(LogLevel::DEBUG);
  testing::internal::CaptureStderr();
  get_logger("korvane.x").debug("hello");
  get_logger("korvane.y").warning("careful");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "DEBUG:korvane.x:hello\nWARNING:korvane.y:careful\n");
}

}  // namespace
}  // namespace korvane::support
