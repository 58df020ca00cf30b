/*
 * Defines the StorageException destructor out of line, with default behavior.
 */
#include "Storage/StorageException.h"

namespace Storage {

StorageException::~StorageException() = default;

} // namespace Storage
