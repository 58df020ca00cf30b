#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace utils {

// A text written at its end in chunks of bounded size. Growing it never moves
// what is written, and its chunks are small enough for the heap to hand out
// again from freed memory, so a long text costs no copies and few fresh pages.
class ChunkedText {
public:
    ChunkedText() = default;
    ChunkedText(ChunkedText&& other) noexcept { *this = std::move(other); }
    ChunkedText& operator=(ChunkedText&& other) noexcept
    {
        chunks_ = std::move(other.chunks_);
        used_ = std::exchange(other.used_, 0);
        sealed_ = std::exchange(other.sealed_, 0);
        end_ = std::exchange(other.end_, nullptr);
        limit_ = std::exchange(other.limit_, nullptr);
        other.chunks_.clear();
        return *this;
    }
    ChunkedText(const ChunkedText&) = delete;
    ChunkedText& operator=(const ChunkedText&) = delete;

    void append(const char* data, std::size_t size)
    {
        if (size != 0) {
            std::memcpy(extend(size), data, size);
        }
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    void append(char c)
    {
        if (end_ == limit_) {
            startChunk(1);
        }
        *end_++ = c;
    }
    void append(std::size_t count, char c);
    // Takes back the last `count` bytes of a piece just extended, which the
    // caller did not need.
    void takeBack(std::size_t count) { end_ -= count; }
    // Room for exactly `size` more bytes in one piece; the caller writes all of them.
    char* extend(std::size_t size)
    {
        if (size > static_cast<std::size_t>(limit_ - end_)) {
            startChunk(size);
        }
        char* const start = end_;
        end_ += size;
        return start;
    }

    // Empties the text but keeps its chunks, so writing it again takes no
    // fresh memory up to the size it had.
    void clear();

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // Writes the size() bytes of the text to out.
    void copyTo(char* out) const;
    std::string str() const;

private:
    void startChunk(std::size_t atLeast);

    struct Chunk {
        std::unique_ptr<char[]> bytes;
        // Bytes written; that of the last chunk in use is end_ - its start.
        std::size_t size;
        std::size_t capacity;
    };

    // The first used_ hold the text; the others wait for reuse.
    std::vector<Chunk> chunks_;
    std::size_t used_ = 0;
    // Bytes in the chunks before the last one.
    std::size_t sealed_ = 0;
    char* end_ = nullptr;
    char* limit_ = nullptr;
};

} // namespace utils
