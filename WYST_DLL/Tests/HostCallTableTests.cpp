// The host call table the out-of-memory, re-entry and thread tests run from
// names every export of the linker's list, and each of its rows calls an
// export the library has: an export added without a row fails here, not in
// a sweep that never calls it. A row's flag that it changes the
// configuration is checked against what it does.
#include "HostCalls.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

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

namespace {

// All the configuration reads back: what the out-of-memory sweep compares
// after a change. The document is written as the sweep writes it, whatever
// option a row set.
std::string readBack(DllHandle handle)
{
    WYST_EXPORT(set_option)(handle, "json.indent", "-1");
    wysttest::Parts parts;
    wysttest::readConfiguration(handle, parts);
    return parts.front().text;
}

DllHandle freshHandle()
{
    static const std::vector<unsigned char> image = wysttest::soundImage().image();
    DllHandle handle = WYST_EXPORT(createHandle)();
    EXPECT_TRUE(WYST_EXPORT(loadDb)(handle, image.data(), image.size()));
    return handle;
}

// A configuration whose every parameter was moved to the first or the last
// index of its range, as far as the rules let it: a move a rule refused may
// be let once another parameter moved, so the moves repeat until none is
// made (or a few rounds passed, should rules push parameters back and
// forth). Saved, with what it reads back.
struct Moved {
    std::string document;
    std::string readBack;
};

const Moved& moved(bool toLast)
{
    static const auto make = [](bool last) {
        DllHandle handle = freshHandle();
        std::vector<char> ids(4096);
        WYST_EXPORT(config_parameterIds)(ids.data(), ids.size());
        bool moving = true;
        for (int round = 0; moving && round < 8; ++round) {
            moving = false;
            std::istringstream list(ids.data());
            for (std::string id; std::getline(list, id, ',');) {
                const size_t count = WYST_EXPORT(config_indexCount)(handle, id.c_str());
                const size_t end = last && count != 0 ? count - 1 : 0;
                if (WYST_EXPORT(config_index)(handle, id.c_str()) != end) {
                    WYST_EXPORT(config_setIndex)(handle, id.c_str(), end);
                    moving = moving || WYST_EXPORT(config_index)(handle, id.c_str()) == end;
                }
            }
        }
        std::vector<char> buffer(65536);
        const size_t size = WYST_EXPORT(config_saveToJson)(handle, buffer.data(), buffer.size());
        Moved result{std::string(buffer.data(), size - 1), readBack(handle)};
        WYST_EXPORT(freeHandle)(handle);
        return result;
    };
    static const Moved first = make(false);
    static const Moved lastOnes = make(true);
    return toLast ? lastOnes : first;
}

// The moved configuration loaded in one change: a move is a change each.
DllHandle movedHandle(bool toLast)
{
    DllHandle handle = freshHandle();
    const std::string& document = moved(toLast).document;
    EXPECT_TRUE(WYST_EXPORT(config_loadFromJson)(handle, document.c_str(), document.size()));
    return handle;
}

DllHandle movedToFirst()
{
    return movedHandle(false);
}

DllHandle movedToLast()
{
    return movedHandle(true);
}

} // namespace

// The sweep reads the configuration back after a row only when the row says
// it changes it, so the flag is checked against what each row does: the row
// changes the configuration when what it reads back differs after the call.
// A change to the value a parameter already holds reads back the same, so a
// row runs on a fresh configuration and, where that shows nothing, on one
// whose every parameter sits at the first index of its range and one where
// each sits at the last: a row that sets a parameter to any value differs
// from at least one of them, unless the rules hold that parameter still. A
// row that changes none is a reader, also where the library runs it as a
// change that refuses before it sets anything (a text for a number).
// freeHandle ends the handle: nothing is left to read.
TEST(HostCallTable, ARowChangesTheConfigurationExactlyWhenItsFlagSaysSo)
{
    DllHandle (*const bases[])() = {freshHandle, movedToFirst, movedToLast};
    // What each base reads back before a row that prepares nothing.
    std::string unprepared[3];
    for (std::size_t b = 0; b < 3; ++b) {
        DllHandle handle = bases[b]();
        unprepared[b] = readBack(handle);
        WYST_EXPORT(freeHandle)(handle);
    }
    EXPECT_EQ(unprepared[1], moved(false).readBack) << "the saved moves load as another configuration";
    EXPECT_EQ(unprepared[2], moved(true).readBack) << "the saved moves load as another configuration";
    ASSERT_NE(unprepared[0], unprepared[1]);
    ASSERT_NE(unprepared[0], unprepared[2]);
    for (const wysttest::HostCall& row : wysttest::hostCalls()) {
        if (std::string(row.exportName) == "freeHandle") {
            continue;
        }
        const auto* prepare = row.prepare.target<void (*)(DllHandle)>();
        const bool prepares = prepare == nullptr || *prepare != &wysttest::nothing;
        bool changed = false;
        for (std::size_t b = 0; b < 3 && !changed; ++b) {
            DllHandle handle = bases[b]();
            row.prepare(handle);
            const std::string before = prepares ? readBack(handle) : unprepared[b];
            wysttest::Parts parts;
            row.call(handle, parts);
            changed = readBack(handle) != before;
            WYST_EXPORT(freeHandle)(handle);
        }
        EXPECT_EQ(changed, row.changesConfiguration) << row.name;
    }
    // The set_logger row registers the host's callback, which is none here.
    WYST_EXPORT(set_logger)(nullptr);
}
