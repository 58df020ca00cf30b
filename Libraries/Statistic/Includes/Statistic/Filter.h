#pragma once

#include <functional>

namespace statistic {

// A predicate over T. An empty filter accepts every value; every user tests
// for emptiness before calling.
template <typename T>
using Filter = std::function<bool(const T&)>;

template <typename T>
bool accepts(const Filter<T>& filter, const T& value)
{
    return !filter || filter(value);
}

// Accepts what `a` accepts and then `b` accepts; `b` is not asked once `a`
// rejects.
template <typename T>
Filter<T> operator&(const Filter<T>& a, const Filter<T>& b)
{
    return [a, b](const T& value) { return accepts(a, value) && accepts(b, value); };
}

} // namespace statistic
