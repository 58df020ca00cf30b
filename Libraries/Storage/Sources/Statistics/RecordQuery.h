#pragma once

#include "Storage/RowReading.h"
#include "Sql/SqlQuery.h"
#include "Storage/Statistics/StatisticDaosCommon.h"

#include <memory>
#include <string>

namespace Storage {

// A select over the rows of one record id (":recordId"), prepared once and
// run for any number of records over one reused row.
class RecordQuery {
public:
    RecordQuery(const std::shared_ptr<sql::DatabaseConnection>& connection, const std::string& text)
        : query(connection, text, false)
    {
    }

    template <typename Row>
    void forEachRow(StatisticDaosCommon::RecordId recordId, Row&& row)
    {
        bindInteger(query, ":recordId", recordId);
        sql::SqlQuery::Result result = query.execute();
        for (; result.hasRecord(); result.next()) {
            result.record(record);
            row(static_cast<const sql::SqlRecord&>(record));
        }
    }

private:
    sql::SqlQuery query;
    sql::SqlRecord record;
};

// A long-lived REPLACE statement with ":recordId" bound once; the caller binds
// the rest and runs it once per row.
class RecordWriter {
public:
    RecordWriter(const std::shared_ptr<sql::DatabaseConnection>& connection, const std::string& text,
                 StatisticDaosCommon::RecordId recordId)
        : query(connection, text, true)
    {
        bindInteger(query, ":recordId", recordId);
    }

    sql::SqlQuery& statement() { return query; }
    void write() { query.execute(); }

private:
    sql::SqlQuery query;
};

} // namespace Storage
