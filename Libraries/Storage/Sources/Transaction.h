#pragma once

#include "Sql/DatabaseTransaction.h"

#include <memory>
#include <type_traits>
#include <utility>

namespace Storage {

// Runs a writer that issues several statements as one unit: all of them take
// effect or, when one throws, none. A caller's running transaction is joined.
template <typename Work>
decltype(auto) inTransaction(const std::shared_ptr<sql::DatabaseConnection>& connection, Work&& work)
{
    std::shared_ptr<sql::DatabaseTransaction> transaction = sql::beginTransaction(connection);
    if constexpr (std::is_void_v<decltype(work())>) {
        work();
        sql::end(std::move(transaction));
    } else {
        auto result = work();
        sql::end(std::move(transaction));
        return result;
    }
}

} // namespace Storage
