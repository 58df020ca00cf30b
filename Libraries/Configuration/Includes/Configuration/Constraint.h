#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace config {

// The names of the parameters behind a constraint, read like a
// std::set<std::string> and never changed once made. A set made with
// shared() is held once for all copies, so a rule that builds its sets once
// attaches and copies constraints without allocating; any other set is the
// constraint's own and copied with it.
class CauseNames {
public:
    using Set = std::set<std::string>;
    using value_type = Set::value_type;
    using size_type = Set::size_type;
    using const_iterator = Set::const_iterator;
    using iterator = const_iterator;

    explicit CauseNames(Set names)
        : own_(std::move(names))
    {
    }
    explicit CauseNames(std::string name)
        : own_{std::move(name)}
    {
    }

    static CauseNames shared(Set names)
    {
        CauseNames causes{Set{}};
        causes.shared_ = std::make_shared<const Set>(std::move(names));
        return causes;
    }

    // A moved-from value reads as empty, as a moved-from set does.
    const Set& set() const { return shared_ ? *shared_ : own_; }
    operator const Set&() const { return set(); }

    const_iterator begin() const { return set().begin(); }
    const_iterator end() const { return set().end(); }
    size_type size() const { return set().size(); }
    bool empty() const { return set().empty(); }
    size_type count(const std::string& name) const { return set().count(name); }

    friend bool operator==(const CauseNames& a, const CauseNames& b) { return a.set() == b.set(); }
    friend bool operator==(const CauseNames& a, const Set& b) { return a.set() == b; }
    friend bool operator==(const Set& a, const CauseNames& b) { return a == b.set(); }
    friend bool operator!=(const CauseNames& a, const CauseNames& b) { return !(a == b); }
    friend bool operator!=(const CauseNames& a, const Set& b) { return !(a == b); }
    friend bool operator!=(const Set& a, const CauseNames& b) { return !(a == b); }

private:
    Set own_;
    std::shared_ptr<const Set> shared_;
};

// A limit that other parameters put on a value. The constrain function maps
// a value to the value the limit allows in its place; a value is acceptable
// exactly when the function leaves it unchanged.
template <typename ValueType>
struct Constraint {
    using Function = std::function<ValueType(const ValueType&)>;

    CauseNames parameters;
    Function constrain;

    Constraint(CauseNames causes, Function function)
        : parameters(std::move(causes))
        , constrain(std::move(function))
    {
    }
    Constraint(std::set<std::string> causes, Function function)
        : Constraint(CauseNames(std::move(causes)), std::move(function))
    {
    }
    Constraint(std::string cause, Function function)
        : Constraint(CauseNames(std::move(cause)), std::move(function))
    {
    }
    Constraint(const char* cause, Function function)
        : Constraint(std::string(cause), std::move(function))
    {
    }

    // Plain equality of the value type: a float NaN is never accepted.
    bool check(const ValueType& value) const { return constrain(value) == value; }
};

// Whether a constraint of the list rejects the value. Stops at the first one
// that does; functions after it are not called.
template <typename ValueType>
bool isExcluded(const std::vector<Constraint<ValueType>>& constraints, const ValueType& value)
{
    for (const auto& constraint : constraints) {
        if (!constraint.check(value)) {
            return true;
        }
    }
    return false;
}

} // namespace config
