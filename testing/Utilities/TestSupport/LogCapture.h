/*
 * Captures log lines for tests by swapping global_log_callback for a static collector while a
 * LogCapture lives, and by restoring the previous callback when it dies. The lines go to one
 * function-static vector shared by every instance, which the constructor empties. level and
 * message split a line at its '|' separators.
 */
#pragma once

#include "Utilities/Logger.h"

#include <string>
#include <vector>

namespace testsupport {

// Collects every delivered log line while alive; restores the previous sink.
class LogCapture {
public:
    LogCapture() : previous_(global_log_callback)
    {
        lines().clear();
        register_log_callback(&LogCapture::collect);
    }
    ~LogCapture() { register_log_callback(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& all() const { return lines(); }
    void clear() { lines().clear(); }

    // Level field of line i.
    static std::string level(const std::string& line) { return line.substr(0, line.find('|')); }
    // Message field: everything after the second '|'.
    static std::string message(const std::string& line)
    {
        const auto first = line.find('|');
        const auto second = line.find('|', first + 1);
        // A line with fewer than two separators gives an empty message; "WARN|a.cpp:f:3|text"
        // gives level WARN and message text.
        return second == std::string::npos ? std::string() : line.substr(second + 1);
    }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> result;
        for (const auto& line : lines()) {
            result.push_back(message(line));
        }
        return result;
    }
    bool contains(const std::string& level, const std::string& messageText) const
    {
        for (const auto& line : lines()) {
            if (LogCapture::level(line) == level && message(line) == messageText) {
                return true;
            }
        }
        return false;
    }

private:
    // A function-local static needs no definition outside the header and is made on first use.
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> collected;
        return collected;
    }
    static void collect(const char* text) { lines().emplace_back(text); }

    log_callback previous_;
};

} // namespace testsupport
