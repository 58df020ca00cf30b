#include "TherapyConfiguration/ProgramName.h"

#include <algorithm>

namespace zelvo {
namespace config {

namespace {

bool isNameCharacter(char c) noexcept
{
    return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

std::string cleanProgramName(const std::string& name)
{
    const std::size_t length = std::min(name.size(), programNameLength);
    // Blanks that end the truncated text are dropped; blanks followed by any
    // other byte stay, even when that byte is dropped itself.
    std::size_t end = length;
    while (end > 0 && name[end - 1] == ' ') {
        --end;
    }
    std::string result;
    for (std::size_t i = 0; i < end; ++i) {
        if (isNameCharacter(name[i])) {
            result.push_back(name[i]);
        }
    }
    return result;
}

} // namespace config
} // namespace zelvo
