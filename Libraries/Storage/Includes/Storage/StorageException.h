#pragma once

#include <stdexcept>

namespace Storage {

// Error of every table reader; a row of the wrong shape raises it with
// "Predicate violates expectation".
class StorageException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ~StorageException() override;
};

} // namespace Storage
