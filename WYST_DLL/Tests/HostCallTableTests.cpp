// The host call table the out-of-memory, re-entry and thread tests run from
// names every export of the linker's list, and each of its rows calls an
// export the library has: an export added without a row fails here, not in
// a sweep that never calls it.
#include "HostCalls.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

TEST(HostCallTable, HasARowForEveryExportOfTheLinkersList)
{
    std::set<std::string> listed;
    std::istringstream names(WYST_EXPORT_NAMES);
    for (std::string name; std::getline(names, name, ',');) {
        listed.insert(name);
    }
    ASSERT_EQ(39u, listed.size()) << WYST_EXPORT_NAMES;
    std::set<std::string> rows;
    for (const wysttest::HostCall& row : wysttest::hostCalls()) {
        rows.insert(row.exportName);
        // The library exports it under that name.
        EXPECT_NO_THROW(wysttest::Library::instance().get<void()>(row.exportName)) << row.name;
    }
    for (const std::string& name : listed) {
        EXPECT_EQ(1u, rows.count(name)) << name << " has no host call";
    }
    for (const std::string& name : rows) {
        EXPECT_EQ(1u, listed.count(name)) << name << " is no export of the list";
    }
}
