/*
 * Asks over the given connection itself, since CURRENT_CONNECTION tells the number of whichever
 * connection runs the query; RDB$DATABASE serves as the table with exactly one row.
 */
#include "tests/support/ConnectionNumber.h"

#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <gtest/gtest.h>

#include <QString>

namespace orv::test {

qint64 connectionNumber(fb::Attachment& db) {
    fb::Transaction tr(&db);
    tr.start();
    fb::Statement st(tr, QStringLiteral("select current_connection from RDB$DATABASE"));
    st.execute();
    const bool told = st.next();
    EXPECT_TRUE(told) << "the engine told no connection number";
    const qint64 number = told ? st.field(0).asInt64() : 0;
    st.close();
    tr.commit();
    return number;
}

} // namespace orv::test
