/*
 * Tests ParameterDao on the fixture database. The tests cover the round trip of each value kind
 * and the SQLite storage class it lands in, selection by id and program in key order along with
 * its query plan, the decoding of stored literals, errors for missing or malformed rows, the table
 * upgrade by version, and the rollback of a failing insert. plantValue gives each row the tick
 * pk*10, so a list of ticks shows which keys came back and in what order.
 */
#include "IncidentFixture.h"
#include "TestSupport/LogCapture.h"

#include <cmath>
#include <limits>

namespace {

using namespace incidenttest;

class ParameterDaoTest : public IncidentDatabase {
protected:
    // Plants an incident of type 4, the parameter type. The default id is 77, and a program of
    // NULL makes the row device-wide.
    void plantValue(long long pk, const std::string& value, const std::string& program = "NULL", long long id = 77)
    {
        plantIncident(pk, pk * 10, 4);
        run("INSERT INTO parameters VALUES (" + std::to_string(pk) + ", " + std::to_string(id) + ", " + value + ", " +
            program + ")");
    }

    std::vector<long long> ticksOf(const std::vector<ParameterDto>& values)
    {
        std::vector<long long> result;
        for (const ParameterDto& value : values) {
            result.push_back(value.timestamp.time_since_epoch().count());
        }
        return result;
    }

    ParameterDao parameters{db};
};

TEST_F(ParameterDaoTest, RoundTripKeepsEachKindOfValue)
{
    const ParameterValue values[] = {5, 2.5f, 7.0f, std::string("abc"), -1};
    long long ticks = 100;
    for (const ParameterValue& value : values) {
        // The five values are stored at ticks 100 to 104 under program 2.
        parameters.insert(ParameterDto{1900749427u, 2u, tick(ticks++), value, Visibility::Visible});
    }
    // The five inserts together leave exactly one incident of type 8, the day change type.
    EXPECT_EQ(number("SELECT COUNT(*) FROM incidents WHERE type = 8"), 1);
    sql::SqlQuery types(db, "SELECT typeof(value) FROM parameters ORDER BY incident_fk", false);
    std::vector<std::string> storage;
    for (const sql::SqlRecord& record : types.execute()) {
        storage.push_back(std::get<2>(*record.values[0]));
    }
    // A whole float is stored in the SQL layer's text form of whole doubles.
    EXPECT_EQ(storage, (std::vector<std::string>{"integer", "real", "text", "text", "integer"}));

    const std::vector<ParameterDto> read = parameters.selectAll(1900749427u, 2u);
    ASSERT_EQ(read.size(), 5u);
    for (std::size_t i = 0; i < read.size(); ++i) {
        // Each value reads back as the alternative it was stored with. So 7.0f, stored as text,
        // still reads back as a float, and -1 reads back as an int.
        EXPECT_EQ(read[i].value, values[i]) << i;
        EXPECT_EQ(read[i].program, 2u);
        EXPECT_EQ(read[i].id, 1900749427u);
    }
    // 2.5f comes back as the float alternative, not converted to another kind.
    EXPECT_EQ(read[1].value.index(), 1u);
}

TEST_F(ParameterDaoTest, SelectionByProgramAndKeyOrder)
{
    plantValue(7, "1", "1");
    plantValue(3, "2", "1");
    plantValue(12, "3", "1");
    plantValue(5, "4", "2");
    plantValue(8, "5");
    plantValue(9, "6", "1", 78);
    // After this update the key-12 row is hidden.
    run("UPDATE incidents SET visibility = 0 WHERE pk = 12");

    // The id-77, program-1 rows are keys 3, 7 and 12, and they come back as ticks 30, 70 and 120,
    // in key order rather than insertion order. The hidden key 12 is still included, while key 9
    // is left out because its id is 78.
    EXPECT_EQ(ticksOf(parameters.selectAll(77, 1u)), (std::vector<long long>{30, 70, 120}));
    EXPECT_EQ(ticksOf(parameters.selectAll(77, 2u)), (std::vector<long long>{50}));
    // A NULL program selects only the device-wide row, key 8, and not every program.
    EXPECT_EQ(ticksOf(parameters.selectAll(77, std::nullopt)), (std::vector<long long>{80}));
    EXPECT_TRUE(parameters.selectAll(79, std::nullopt).empty());
    EXPECT_FALSE(parameters.selectLast(79, 1u).has_value());

    // selectLast returns the highest key, 12, with its value 3, even though that incident is
    // hidden.
    const std::optional<ParameterDto> last = parameters.selectLast(77, 1u);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->value, ParameterValue(3));
    EXPECT_EQ(last->visibility, Visibility::Hidden);
    EXPECT_FALSE(parameters.selectAll(77, std::nullopt)[0].program.has_value());
}

// The parameter rows are scanned in key order and each incident is looked up
// by its key: no sort in a temporary B-tree (and no temporary file).
TEST_F(ParameterDaoTest, SelectionNeedsNoSort)
{
    // Column 3 of each EXPLAIN QUERY PLAN record holds the text of that step.
    sql::SqlQuery plan(db, std::string("EXPLAIN QUERY PLAN ") + ParameterDao::selectAllStatement(), false);
    plan.bindParameter(":id", 77LL);
    plan.bindParameter(":program", sql::sqlNullValue);
    std::vector<std::string> steps;
    for (const sql::SqlRecord& record : plan.execute()) {
        steps.push_back(std::get<std::string>(*record.values.at(3)));
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"SCAN parameters",
                                               "SEARCH incidents USING INTEGER PRIMARY KEY (rowid=?)"}));
}

TEST_F(ParameterDaoTest, StoredValuesAreReadByTheirStorageClass)
{
    struct Case {
        std::string stored;
        ParameterValue expected;
    };
    const Case cases[] = {
        {"3000000000", -1294967296},
        {"0.1", 0.1f},
        {"'7.f'", 7.0f},
        {"'abc'", std::string("abc")},
        {"''", std::string()},
        // Beyond the float range: infinity, as the hardware conversion gives.
        {"1e300", std::numeric_limits<float>::infinity()},
        {"-1e300", -std::numeric_limits<float>::infinity()},
    };
    long long pk = 1;
    for (const Case& c : cases) {
        plantValue(pk, c.stored);
        EXPECT_EQ(parameters.query(IncidentDto{pk, tick(pk * 10), IncidentType::Parameter}).value, c.expected)
            << c.stored;
        ++pk;
    }
}

TEST_F(ParameterDaoTest, QueryTakesTickCountAndVisibilityFromTheIncident)
{
    plantValue(4, "9", "3");
    // The tick and the visibility come from the IncidentDto passed in: the row was planted at tick
    // 40 and visible, yet -5 and Hidden are reported.
    const ParameterDto value = parameters.query(IncidentDto{4, tick(-5), IncidentType::Parameter, Visibility::Hidden});
    EXPECT_EQ(value.timestamp, tick(-5));
    EXPECT_EQ(value.visibility, Visibility::Hidden);
    EXPECT_EQ(value.program, 3u);
    EXPECT_EQ(value.id, 77u);
}

TEST_F(ParameterDaoTest, MissingAndMalformedRows)
{
    testsupport::LogCapture capture;
    for (const long long pk : {42LL, -1LL}) {
        const std::string text = "Incident of type parameter with primary key " + std::to_string(pk) +
                                 " misses corresponding entry in parameters table.";
        // A missing detail row throws with the incident's key in the message and logs the same
        // text at ERROR.
        EXPECT_EQ(storageError([&] { parameters.query(IncidentDto{pk}); }), text);
        EXPECT_TRUE(capture.contains("ERROR", text));
    }

    capture.clear();
    plantValue(1, "x'00ff'");
    // A blob value cannot be read as any kind of value. It fails with a generic message and logs a
    // single FATAL entry with an empty message.
    EXPECT_EQ(storageError([&] { parameters.selectAll(77, std::nullopt); }), "Predicate violates expectation");
    ASSERT_EQ(capture.all().size(), 1u);
    EXPECT_EQ(capture.level(capture.all()[0]), "FATAL");
    EXPECT_EQ(capture.message(capture.all()[0]), "");

    capture.clear();
    run("DELETE FROM parameters");
    // The NOT NULL constraint keeps NULL values out of a real table.
    run("CREATE TABLE loose (incident_fk, id, value, program)");
    run("DROP TABLE parameters");
    run("ALTER TABLE loose RENAME TO parameters");
    // The rows are a NULL value, a text program, a real program and a text id. Each one is
    // rejected when queried.
    for (const std::string row : {"(1, 77, NULL, NULL)", "(1, 77, 5, 'one')", "(1, 77, 5, 1.5)", "(1, 'x', 5, NULL)"}) {
        run("DELETE FROM parameters");
        run("INSERT INTO parameters VALUES " + row);
        EXPECT_EQ(storageError([&] { parameters.query(IncidentDto{1}); }), "Predicate violates expectation") << row;
    }
    // These rejections log nothing.
    EXPECT_TRUE(capture.all().empty());
}

TEST_F(ParameterDaoTest, TableUpgrade)
{
    const auto schema = [this] {
        sql::SqlQuery query(db, "SELECT sql FROM sqlite_master WHERE name = 'parameters'", false);
        return std::get<2>(*query.execute().record().values[0]);
    };
    run("DROP TABLE parameters");
    run("CREATE TABLE parameters (incident_fk INTEGER PRIMARY KEY, id INTEGER, value BLOB, program INTEGER)");
    plantValue(1, "5", "2");
    plantValue(2, "'abc'");
    const std::string old = schema();

    // Version 9 leaves the schema untouched. Version 8 rebuilds the table with a NOT NULL value
    // column, keeps the rows and drops parameters_old.
    ParameterDao::updateTable(db, 9);
    EXPECT_EQ(schema(), old);

    ParameterDao::updateTable(db, 8);
    EXPECT_NE(schema(), old);
    EXPECT_NE(schema().find("value       BLOB NOT NULL"), std::string::npos);
    EXPECT_EQ(number("SELECT COUNT(*) FROM sqlite_master WHERE name = 'parameters_old'"), 0);
    EXPECT_EQ(parameters.selectAll(77, 2u).at(0).value, ParameterValue(5));
    EXPECT_EQ(parameters.selectAll(77, std::nullopt).at(0).value, ParameterValue(std::string("abc")));

    // A copy that fails half way leaves the table and its rows as they were.
    testsupport::LogCapture capture;
    run("DROP TABLE parameters");
    run("CREATE TABLE parameters (incident_fk INTEGER PRIMARY KEY, id INTEGER, value BLOB)");
    run("INSERT INTO parameters VALUES (1, 77, 5)");
    const std::string three = schema();
    // The failed upgrade also leaves no parameters_old table behind.
    EXPECT_THROW(ParameterDao::updateTable(db, 1), sql::DatabaseError);
    EXPECT_EQ(schema(), three);
    EXPECT_EQ(number("SELECT COUNT(*) FROM parameters"), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM sqlite_master WHERE name = 'parameters_old'"), 0);
}

TEST_F(ParameterDaoTest, FailingInsertLeavesNoIncidentRow)
{
    testsupport::LogCapture capture;
    run("DROP TABLE parameters");
    // With the detail table gone, the insert throws, and the incident row written in the same step
    // does not remain.
    EXPECT_THROW(parameters.insert(ParameterDto{1, std::nullopt, tick(1), 1, Visibility::Visible}),
                 sql::DatabaseError);
    EXPECT_TRUE(incidentRows().empty());
}

} // namespace
