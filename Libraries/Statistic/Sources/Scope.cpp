#include "Statistic/Scope.h"

#include <utility>

namespace statistic {

namespace {

template <typename T>
int compareOptional(const std::optional<T>& a, const std::optional<T>& b)
{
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

namespace filter {

Filter<Scope> session(const unsigned& session)
{
    return [session](const Scope& scope) { return scope.session == session; };
}

Filter<Scope> program(const unsigned& program)
{
    return [program](const Scope& scope) { return scope.program && *scope.program == program; };
}

Filter<Scope> mode(const std::string& mode)
{
    return [mode](const Scope& scope) { return scope.mode && *scope.mode == mode; };
}

Filter<Scope> period(const Period<DateTime>& period)
{
    const DateTime lo = period.second < period.first ? period.second : period.first;
    const DateTime hi = period.second < period.first ? period.first : period.second;
    return [lo, hi](const Scope& scope) {
        const DateTime smin = scope.end < scope.begin ? scope.end : scope.begin;
        const DateTime smax = scope.end < scope.begin ? scope.begin : scope.end;
        return lo <= smin && smax <= hi;
    };
}

Filter<Scope> period(const DateTime& a, const DateTime& b) { return period(Period<DateTime>{a, b}); }

Filter<Scope> period(const DateTime& a, const std::chrono::seconds& length)
{
    return period(Period<DateTime>{a, a + length});
}

} // namespace filter

} // namespace statistic
