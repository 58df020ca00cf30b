#include "Utilities/ChunkedText.h"

#include <algorithm>

namespace utils {

namespace {

// Well below the size from which the heap maps fresh pages for a block.
constexpr std::size_t chunkSize = 32 * 1024;

} // namespace

void ChunkedText::startChunk(std::size_t atLeast)
{
    if (!chunks_.empty()) {
        Chunk& last = chunks_.back();
        last.size = static_cast<std::size_t>(end_ - last.bytes.get());
        sealed_ += last.size;
    }
    const std::size_t capacity = std::max(chunkSize, atLeast);
    // Uninitialised: every byte is written before it is read.
    chunks_.push_back(Chunk{std::unique_ptr<char[]>(new char[capacity]), 0});
    end_ = chunks_.back().bytes.get();
    limit_ = end_ + capacity;
}

void ChunkedText::append(std::size_t count, char c)
{
    while (count > 0) {
        if (end_ == limit_) {
            startChunk(1);
        }
        const std::size_t part = std::min(count, static_cast<std::size_t>(limit_ - end_));
        std::memset(end_, c, part);
        end_ += part;
        count -= part;
    }
}

std::size_t ChunkedText::size() const
{
    return chunks_.empty() ? 0 : sealed_ + static_cast<std::size_t>(end_ - chunks_.back().bytes.get());
}

void ChunkedText::copyTo(char* out) const
{
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        const std::size_t used =
            i + 1 < chunks_.size() ? chunks_[i].size : static_cast<std::size_t>(end_ - chunks_[i].bytes.get());
        std::memcpy(out, chunks_[i].bytes.get(), used);
        out += used;
    }
}

std::string ChunkedText::str() const
{
    std::string text(size(), '\0');
    copyTo(text.data());
    return text;
}

} // namespace utils
