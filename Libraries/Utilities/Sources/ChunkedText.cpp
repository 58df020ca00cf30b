#include "Utilities/ChunkedText.h"

#include <algorithm>

namespace utils {

namespace {

// Well below the size from which the heap maps fresh pages for a block.
constexpr std::size_t chunkSize = 32 * 1024;
// The first chunk is this small and each next one twice the one before, up
// to chunkSize: a short text (an empty list) takes memory by its size, and a
// long one only a few more blocks than in chunks of chunkSize alone.
constexpr std::size_t firstChunkSize = 256;

std::size_t capacityOfChunk(std::size_t index)
{
    std::size_t capacity = firstChunkSize;
    for (std::size_t i = 0; i < index && capacity < chunkSize; ++i) {
        capacity *= 2;
    }
    return capacity;
}

} // namespace

void ChunkedText::startChunk(std::size_t atLeast)
{
    if (used_ != 0) {
        Chunk& last = chunks_[used_ - 1];
        last.size = static_cast<std::size_t>(end_ - last.bytes.get());
        sealed_ += last.size;
    }
    const std::size_t capacity = std::max(capacityOfChunk(used_), atLeast);
    if (used_ == chunks_.size()) {
        chunks_.push_back(Chunk{nullptr, 0, 0});
    }
    Chunk& next = chunks_[used_++];
    if (next.capacity < atLeast) {
        // Uninitialised: every byte is written before it is read.
        next.bytes.reset(new char[capacity]);
        next.capacity = capacity;
    }
    end_ = next.bytes.get();
    limit_ = end_ + next.capacity;
}

void ChunkedText::clear()
{
    sealed_ = 0;
    used_ = chunks_.empty() ? 0 : 1;
    end_ = chunks_.empty() ? nullptr : chunks_.front().bytes.get();
    limit_ = chunks_.empty() ? nullptr : end_ + chunks_.front().capacity;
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
    return used_ == 0 ? 0 : sealed_ + static_cast<std::size_t>(end_ - chunks_[used_ - 1].bytes.get());
}

void ChunkedText::copyTo(char* out) const
{
    for (std::size_t i = 0; i < used_; ++i) {
        const std::size_t written =
            i + 1 < used_ ? chunks_[i].size : static_cast<std::size_t>(end_ - chunks_[i].bytes.get());
        std::memcpy(out, chunks_[i].bytes.get(), written);
        out += written;
    }
}

std::string ChunkedText::str() const
{
    std::string text(size(), '\0');
    copyTo(text.data());
    return text;
}

} // namespace utils
