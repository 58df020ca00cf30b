#pragma once

// Why a statistic cannot be computed from the data at hand, kept as a value:
// a host reading many ids over a short window meets missing data all the
// time, and its text is built only when someone reads it. The texts are those
// of the errors the statistic model throws for the same cases.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace statistic {

class Missing {
public:
    enum class Kind : std::uint8_t {
        duration,       // "Statistic contains no data for duration <id>"
        quantity,       // "... quantity <id>"
        histogram,      // "... histogram <id>"
        noSamples,      // "Samples are empty"
        rank,           // "Rank <rank> is out of range [0,100]"
        zeroWhole,      // "Whole is zero"
        partAboveWhole, // "Part <part> is greater than whole <whole>"
    };

    constexpr Missing(Kind kind, std::uint32_t first = 0, std::uint32_t second = 0)
        : kind_(kind)
        , first_(first)
        , second_(second)
    {
    }

    Kind kind() const { return kind_; }
    std::string text() const;
    // The text written straight into a stream, taking no memory of its own:
    // a log line under a shortage still gets it whole.
    friend std::ostream& operator<<(std::ostream& out, const Missing& missing);
    // Throws the error of the statistic model for this case.
    [[noreturn]] void raise() const;

private:
    Kind kind_;
    std::uint32_t first_;
    std::uint32_t second_;
};

// A value, or why there is none.
template <typename T>
class Checked {
public:
    template <typename U = T,
              typename = std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Missing> &&
                                          !std::is_same_v<std::decay_t<U>, Checked>>>
    Checked(U&& value)
        : value_(std::in_place, std::forward<U>(value))
    {
    }
    Checked(Missing missing)
        : missing_(missing)
    {
    }

    bool ok() const { return value_.has_value(); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    // Only when !ok().
    const Missing& missing() const { return *missing_; }
    // The value, or the model's error.
    const T& value() const
    {
        if (!value_) {
            missing_->raise();
        }
        return *value_;
    }

private:
    std::optional<T> value_;
    std::optional<Missing> missing_;
};

} // namespace statistic
