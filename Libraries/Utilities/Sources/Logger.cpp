#include "Utilities/Logger.h"

#include "Utilities/FloatingPointEnvironment.h"

extern "C" {
log_callback global_log_callback = nullptr;

void register_log_callback(log_callback callback)
{
    global_log_callback = callback;
}
}

namespace logging {

LogLine::LogLine(const char* level, const char* file, const char* function, unsigned int line)
{
    stream_ << level << '|' << file << ':' << function << ':' << line << '|';
}

LogLine::~LogLine()
{
    try {
        deliver(stream_.str());
    } catch (...) {
        // A line that cannot be built (no memory) is lost, never thrown.
    }
}

void deliver(const std::string& line) noexcept
{
    if (log_callback callback = global_log_callback) {
        const utils::HostCallScope hostCall;
        callback(line.c_str());
    }
}

} // namespace logging
