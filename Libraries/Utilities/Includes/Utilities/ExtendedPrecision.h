#pragma once

#include <cstdint>

// The grid arithmetic of the value ranges is done in long double, which on
// x86 is the x87 unit. Its results follow the x87 precision-control word of
// the calling thread, and hosts built with Visual C++ run at 53 bits, where
// some grid midpoints would pick another value than at 64. Every export
// therefore works at 64 bits, rounding to nearest, and gives the caller's
// word back on return.
namespace utils {

#if defined(__i386__) || defined(__x86_64__)
inline constexpr bool hasX87ControlWord = true;

inline std::uint16_t x87ControlWord() noexcept
{
    std::uint16_t word = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}

inline void setX87ControlWord(std::uint16_t word) noexcept
{
    __asm__ __volatile__("fldcw %0" : : "m"(word));
}
#else
inline constexpr bool hasX87ControlWord = false;
inline std::uint16_t x87ControlWord() noexcept { return 0; }
inline void setX87ControlWord(std::uint16_t) noexcept {}
#endif

// Precision control (bits 8-9) and rounding control (bits 10-11).
inline constexpr std::uint16_t x87PrecisionAndRoundingMask = 0x0F00;
// 64-bit significand, round to nearest.
inline constexpr std::uint16_t x87Extended = 0x0300;
// 53-bit significand, round to nearest: the default of Visual C++ programs.
inline constexpr std::uint16_t x87Double = 0x0200;

// Holds 64-bit precision and rounding to nearest for its lifetime; restores
// the word it found. Costs one store and a compare when nothing changes.
class ExtendedPrecisionScope {
public:
    ExtendedPrecisionScope() noexcept
        : saved_(x87ControlWord())
    {
        const std::uint16_t wanted =
            static_cast<std::uint16_t>((saved_ & ~x87PrecisionAndRoundingMask) | x87Extended);
        changed_ = wanted != saved_;
        if (changed_) {
            setX87ControlWord(wanted);
        }
    }
    ~ExtendedPrecisionScope()
    {
        if (changed_) {
            setX87ControlWord(saved_);
        }
    }
    ExtendedPrecisionScope(const ExtendedPrecisionScope&) = delete;
    ExtendedPrecisionScope& operator=(const ExtendedPrecisionScope&) = delete;

private:
    std::uint16_t saved_;
    bool changed_ = false;
};

} // namespace utils
