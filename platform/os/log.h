#pragma once
// The one log helper: a line to stderr, prefixed with the instance it came
// from ("[OrvNetSource 127.0.0.1:1852] ..."). The level comes from VANTREL_LOG
// (error, warn, info, debug; default warn). Never pass a secret to it.

#include <cstdarg>
#include <string>

namespace vtl::os {

enum class LogLevel : int { Error = 0, Warn = 1, Info = 2, Debug = 3 };

// The level read once from VANTREL_LOG.
LogLevel logLevel();
bool logEnabled(LogLevel level);

void logLine(LogLevel level, const std::string& instance, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void logLineV(LogLevel level, const std::string& instance, const char* format, va_list args);

// Keeps the instance prefix of one component object.
class Log {
  public:
    explicit Log(std::string instance = {}) : instance_(std::move(instance)) {}
    void setInstance(std::string instance) { instance_ = std::move(instance); }
    const std::string& instance() const { return instance_; }

    void error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void warn(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void info(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  private:
    std::string instance_;
};

}  // namespace vtl::os
