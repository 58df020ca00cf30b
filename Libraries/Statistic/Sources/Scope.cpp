/*
 * Defines equality and a strict ordering for Scope over its six fields. The ordering compares the
 * fields in the same sequence and treats an absent optional as less than any present one.
 */
#include "Statistic/Scope.h"

#include <utility>

namespace statistic {

namespace {

template <typename T>
int compareOptional(const std::optional<T>& a, const std::optional<T>& b)
{
    // An absent value sorts first and two absent ones compare equal; only operator< of T is used.
    if (!a || !b) {
        return (a ? 1 : 0) - (b ? 1 : 0);
    }
    if (*a < *b) {
        return -1;
    }
    return *b < *a ? 1 : 0;
}

} // namespace

bool operator==(const Scope& a, const Scope& b)
{
    return a.session == b.session && a.begin == b.begin && a.end == b.end && a.version == b.version &&
           a.program == b.program && a.mode == b.mode;
}

bool operator!=(const Scope& a, const Scope& b) { return !(a == b); }

bool ScopeOrder::operator()(const Scope& a, const Scope& b) const
{
    if (a.session != b.session) {
        return a.session < b.session;
    }
    if (a.begin != b.begin) {
        return a.begin < b.begin;
    }
    if (a.end != b.end) {
        return a.end < b.end;
    }
    if (a.version != b.version) {
        return a.version < b.version;
    }
    if (const int c = compareOptional(a.program, b.program); c != 0) {
        return c < 0;
    }
    // std::string compares its bytes as unsigned characters.
    return compareOptional(a.mode, b.mode) < 0;
}

} // namespace statistic
