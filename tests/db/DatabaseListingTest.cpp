// The listing by which the kill and termination tests compare a database with one built without
// interruption: two databases of the same content must list alike, whatever order their rows of the
// system tables were stored in, and a difference must be named.
#include "tests/support/DatabaseListing.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/db/UpdateTestSupport.h"
#include "tests/support/FbTestDatabase.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace orv::test::listingtest {
namespace {

QString foreignKey(int parent) {
    return QStringLiteral("alter table LISTE_KIND add foreign key (A) references LISTE_ELTERN%1").arg(parent);
}

// Two foreign keys of one column: their indices have made-up names and the same columns, so only the
// order of their rows in the system tables told them apart before.
TEST(DatabaseListing, TheSameContentStoredInAnotherOrderListsAlikeAndADifferenceIsNamed) {
    const QString base = updatedDatabaseTemplate(QStringLiteral("pw")); // the schema tests' template
    QTemporaryDir dir(testDatabaseRoot() + QStringLiteral("/listing-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QStringList tables{
        QStringLiteral("create table LISTE_ELTERN1 (A integer not null primary key)"),
        QStringLiteral("create table LISTE_ELTERN2 (A integer not null primary key)"),
        QStringLiteral("create table LISTE_KIND (A integer)"),
    };
    auto build = [&](const QString& name, const QStringList& keys) {
        const QString file = dir.filePath(name);
        copyTemplateDatabase(base, file);
        executeAs(file, {QStringLiteral("user_name=SYSDBA"), QStringLiteral("lc_ctype=WIN1252")},
                  tables + keys);
        return databaseListing(file);
    };
    const QStringList oneWay = build(QStringLiteral("a.cdb"), {foreignKey(1), foreignKey(2)});
    const QStringList otherWay = build(QStringLiteral("b.cdb"), {foreignKey(2), foreignKey(1)});
    EXPECT_TRUE(oneWay == otherWay) << listingDifference(oneWay, otherWay);

    const QStringList fewer = build(QStringLiteral("c.cdb"), {foreignKey(1)});
    const QString difference = QString::fromStdString(listingDifference(fewer, oneWay));
    EXPECT_TRUE(difference.contains(QStringLiteral("missing:\n  index LISTE_KIND|")) &&
                difference.contains(QStringLiteral("LISTE_ELTERN2")))
        << difference.toStdString();
}

} // namespace
} // namespace orv::test::listingtest
