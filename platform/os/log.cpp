/*
 * Formats leveled log lines to stderr: the threshold is parsed once from VANTREL_LOG, and every
 * entry point funnels into logLineV, which drops lines above the threshold, formats the message
 * and prefixes the level and the optional instance.
 */
#include "platform/os/log.h"

#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vtl::os {
namespace {

// Accepts a level name in any case or a single digit 0 to 3; null or anything else, such as "23"
// or "verbose", falls back to Warn. "DEBUG" gives Debug, "2" gives Info.
LogLevel parseLevel(const char* text) {
    if (!text) return LogLevel::Warn;
    struct Name {
        const char* name;
        LogLevel level;
    };
    static constexpr Name kNames[] = {{"error", LogLevel::Error},
                                      {"warn", LogLevel::Warn},
                                      {"warning", LogLevel::Warn},
                                      {"info", LogLevel::Info},
                                      {"debug", LogLevel::Debug}};
    for (const auto& n : kNames) {
        if (strcasecmp(text, n.name) == 0) return n.level;
    }
    if (text[0] >= '0' && text[0] <= '3' && text[1] == '\0') {
        return static_cast<LogLevel>(text[0] - '0');
    }
    return LogLevel::Warn;
}

const char* levelTag(LogLevel level) {
    switch (level) {
        case LogLevel::Error:
            return "error";
        case LogLevel::Warn:
            return "warn";
        case LogLevel::Info:
            return "info";
        case LogLevel::Debug:
            return "debug";
    }
    return "";
}

}  // namespace

LogLevel logLevel() {
    // The function-local static reads the environment only on the first call, so later changes to
    // VANTREL_LOG have no effect.
    static const LogLevel level = parseLevel(std::getenv("VANTREL_LOG"));
    return level;
}

bool logEnabled(LogLevel level) {
    // Smaller values are more severe: at the default Warn (1), Error (0) and Warn pass while Info
    // (2) and Debug (3) are dropped.
    return static_cast<int>(level) <= static_cast<int>(logLevel());
}

void logLineV(LogLevel level, const std::string& instance, const char* format, va_list args) {
    if (!logEnabled(level)) return;
    char body[1024];
    // vsnprintf cuts longer messages to 1023 characters; trailing line feeds are stripped below so
    // each line ends in exactly one.
    vsnprintf(body, sizeof body, format, args);
    size_t n = strlen(body);
    while (n > 0 && body[n - 1] == '\n')
        body[--n] = '\0';
    // One fprintf per line so lines from several threads do not interleave.
    if (instance.empty()) {
        std::fprintf(stderr, "%s: %s\n", levelTag(level), body);
    } else {
        std::fprintf(stderr, "[%s] %s: %s\n", instance.c_str(), levelTag(level), body);
    }
}

void logLine(LogLevel level, const std::string& instance, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logLineV(level, instance, format, args);
    va_end(args);
}

#define VTL_LOG_METHOD(method, level)                 \
    void Log::method(const char* format, ...) const { \
        va_list args;                                 \
        va_start(args, format);                       \
        logLineV(level, instance_, format, args);     \
        va_end(args);                                 \
    }
VTL_LOG_METHOD(error, LogLevel::Error)
VTL_LOG_METHOD(warn, LogLevel::Warn)
VTL_LOG_METHOD(info, LogLevel::Info)
VTL_LOG_METHOD(debug, LogLevel::Debug)
#undef VTL_LOG_METHOD

}  // namespace vtl::os
