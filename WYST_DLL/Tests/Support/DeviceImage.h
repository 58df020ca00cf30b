#pragma once

// Device database images for export tests: the tables a loadDb reads, plus
// whatever rows a test adds.

#include "SqlTestSupport.h"
#include "StorageTestSupport/DeviceSchema.h"

#include <string>
#include <vector>

namespace wysttest {

inline std::vector<unsigned char> deviceImage(const std::string& rows = "")
{
    return sqltest::imageFrom(storagetest::deviceSchema + rows);
}

} // namespace wysttest
