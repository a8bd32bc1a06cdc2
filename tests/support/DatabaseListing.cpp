/*
 * Turns a database's schema, some built-in rows and its tables' row counts into lines of text, so
 * that two databases can be compared as two string lists. The rows of a query become lines with
 * their fields joined by '|', are sorted, and get the section's title in front. Names the engine
 * generated are listed as '*', so that they make no difference. Two such listings can then be
 * boiled down to a short text for a failure message.
 */
#include "tests/support/DatabaseListing.h"

#include "fb/DatabaseInfo.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "tests/support/FbTestDatabase.h"

#include <QHash>

namespace orv::test {

namespace {

// Rows of one query as lines of text, in the order the query gives.
QStringList rows(fb::Attachment& db, const QString& sql) {
    fb::Transaction tr(&db);
    fb::Statement st(tr, sql);
    st.execute();
    QStringList out;
    while (st.next()) {
        QStringList fields;
        for (int i = 0; i < st.fieldCount(); ++i) {
            // `<null>` keeps a null apart from an empty text. Trimming takes off the blanks that
            // pad CHAR columns, and with them blanks at either end of any value, so a difference
            // there does not show.
            fields << (st.field(i).isNull() ? QStringLiteral("<null>") : st.field(i).asString().trimmed());
        }
        out << fields.join(QLatin1Char('|'));
    }
    st.close();
    tr.commit();
    return out;
}

// Names the engine makes up ("RDB$123", "RDB$PRIMARY4", "INTEG_12") differ from run to run; they are
// listed as what they stand for.
const QString kOwnName = QStringLiteral(
    "case when %1 starting with 'RDB$' or %1 starting with 'INTEG_' then '*' else trim(%1) end");

} // namespace

QStringList databaseListing(fb::Attachment& db) {
    QStringList out;
    // Each part is sorted as text: the queries' orders leave ties (a constraint's generated name, a
    // trigger of a check), whose rows come in the order they were stored, and a database updated again
    // after an interruption stores them in another order than one built in one go.
    auto add = [&](const QString& title, const QString& sql) {
        QStringList lines = rows(db, sql);
        lines.sort();
        for (const QString& line : std::as_const(lines)) {
            out << title + QLatin1Char(' ') + line;
        }
    };
    // Columns of views are listed too, as rdb$relations holds both. A column declared without a
    // named domain has one made by the engine: its `RDB$123` becomes `*`, and the type, length and
    // scale from rdb$fields tell what it is. The null flag and default are the column's own; those
    // of a named domain stand in its `domain` line. The inner arg fills in kOwnName first, then
    // the finished expression goes into the query.
    add(QStringLiteral("column"),
        QStringLiteral(
            "select trim(rf.rdb$relation_name), trim(rf.rdb$field_name), rf.rdb$field_position, %1, "
            "f.rdb$field_type, f.rdb$field_length, f.rdb$field_scale, f.rdb$field_sub_type, "
            "coalesce(rf.rdb$null_flag, 0), cast(coalesce(rf.rdb$default_source, '') as "
            "varchar(500)), cast(coalesce(f.rdb$computed_source, '') as varchar(2000)) "
            "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = "
            "rf.rdb$field_source join rdb$relations r on r.rdb$relation_name = "
            "rf.rdb$relation_name where coalesce(r.rdb$system_flag, 0) = 0 order by 1, 2")
            .arg(kOwnName.arg(QStringLiteral("rf.rdb$field_source"))));
    // Only views have rdb$view_blr. Hashing keeps a source of many lines on one line, so a changed
    // view is named without its text.
    add(QStringLiteral("view"),
        QStringLiteral("select trim(rdb$relation_name), hash(cast(rdb$view_source as blob sub_type text)) "
                       "from rdb$relations where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is not "
                       "null order by 1"));
    // Domains the engine made for single columns are left out: their types already stand in the
    // `column` lines.
    add(QStringLiteral("domain"),
        QStringLiteral("select trim(rdb$field_name), rdb$field_type, rdb$field_length, rdb$field_scale, "
                       "coalesce(rdb$null_flag, 0), cast(coalesce(rdb$default_source, '') as varchar(500)), "
                       "cast(coalesce(rdb$validation_source, '') as varchar(2000)) from rdb$fields where "
                       "coalesce(rdb$system_flag, 0) = 0 and rdb$field_name not starting with 'RDB$' "
                       "order by 1"));
    // The inner select orders the segments before list joins them, so an index on (A, B) reads
    // `A,B` and differs from one on (B, A). rdb$foreign_key names the index referred to, which may
    // be a generated name, so the table owning that index is listed instead; it is empty for an
    // index of no foreign key.
    add(QStringLiteral("index"),
        QStringLiteral("select trim(i.rdb$relation_name), %1, coalesce(i.rdb$unique_flag, 0), "
                       "coalesce(i.rdb$index_type, 0), coalesce(i.rdb$index_inactive, 0), "
                       "coalesce((select trim(f.rdb$relation_name) from rdb$indices f where f.rdb$index_name "
                       "= i.rdb$foreign_key), ''), (select list(trim(s.rdb$field_name), ',') from "
                       "(select rdb$field_name from rdb$index_segments where rdb$index_name = "
                       "i.rdb$index_name order by rdb$field_position) s) from rdb$indices i where "
                       "coalesce(i.rdb$system_flag, 0) = 0 order by 1, 7, 2, 3")
            .arg(kOwnName.arg(QStringLiteral("i.rdb$index_name"))));
    // NOT NULL is left out because the null flag is already in the `column` lines. Only foreign
    // keys have a row in rdb$ref_constraints, hence the left join: other constraints stay listed,
    // with both rules empty.
    add(QStringLiteral("constraint"),
        QStringLiteral("select trim(c.rdb$relation_name), trim(c.rdb$constraint_type), %1, (select "
                       "list(trim(s.rdb$field_name), ',') from (select rdb$field_name from "
                       "rdb$index_segments where rdb$index_name = c.rdb$index_name order by "
                       "rdb$field_position) s), coalesce(trim(r.rdb$update_rule), ''), "
                       "coalesce(trim(r.rdb$delete_rule), '') from rdb$relation_constraints c left join "
                       "rdb$ref_constraints r on r.rdb$constraint_name = c.rdb$constraint_name join "
                       "rdb$relations t on t.rdb$relation_name = c.rdb$relation_name where "
                       "coalesce(t.rdb$system_flag, 0) = 0 and c.rdb$constraint_type <> 'NOT NULL' "
                       "order by 1, 2, 4, 3")
            .arg(kOwnName.arg(QStringLiteral("c.rdb$constraint_name"))));
    add(QStringLiteral("trigger"),
        QStringLiteral(
            "select %1, coalesce(trim(rdb$relation_name), ''), rdb$trigger_type, "
            "rdb$trigger_sequence, coalesce(rdb$trigger_inactive, 0), hash(cast(rdb$trigger_source "
            "as blob sub_type text)) from rdb$triggers where coalesce(rdb$system_flag, 0) = 0 "
            "order by 2, 1, 6")
            .arg(kOwnName.arg(QStringLiteral("rdb$trigger_name"))));
    add(QStringLiteral("procedure"),
        QStringLiteral("select trim(rdb$procedure_name), hash(cast(rdb$procedure_source as blob sub_type "
                       "text)) from rdb$procedures where coalesce(rdb$system_flag, 0) = 0 order by 1"));
    add(QStringLiteral("parameter"),
        QStringLiteral("select trim(rdb$procedure_name), trim(rdb$parameter_name), rdb$parameter_type, "
                       "rdb$parameter_number from rdb$procedure_parameters where coalesce(rdb$system_flag, "
                       "0) = 0 order by 1, 3, 4"));
    add(QStringLiteral("function"),
        QStringLiteral("select trim(rdb$function_name), coalesce(trim(rdb$module_name), ''), "
                       "coalesce(trim(rdb$entrypoint), '') from rdb$functions where "
                       "coalesce(rdb$system_flag, 0) = 0 order by 1"));
    // Names only: generators that have advanced differently still list alike.
    add(QStringLiteral("generator"),
        QStringLiteral("select trim(rdb$generator_name) from rdb$generators where coalesce(rdb$system_flag, "
                       "0) = 0 order by 1"));
    add(QStringLiteral("exception"),
        QStringLiteral("select trim(rdb$exception_name), trim(rdb$message) from rdb$exceptions where "
                       "coalesce(rdb$system_flag, 0) = 0 order by 1"));
    add(QStringLiteral("role"),
        QStringLiteral("select trim(rdb$role_name), trim(rdb$owner_name) from rdb$roles "
                       "where coalesce(rdb$system_flag, 0) = 0 order by 1"));
    // rdb$user_privileges has no system flag, so the engine's own objects are kept out by the
    // prefixes of their names. rdb$relation_name holds the name of whatever object the grant is
    // on; rdb$object_type tells its kind.
    add(QStringLiteral("grant"),
        QStringLiteral("select trim(p.rdb$user), trim(p.rdb$privilege), coalesce(p.rdb$grant_option, 0), "
                       "trim(p.rdb$relation_name), coalesce(trim(p.rdb$field_name), ''), p.rdb$user_type, "
                       "p.rdb$object_type from rdb$user_privileges p where p.rdb$relation_name not "
                       "starting with 'RDB$' and p.rdb$relation_name not starting with 'MON$' and "
                       "p.rdb$relation_name not starting with 'SEC$' order by 1, 4, 5, 2, 3, 6, 7"));
    // Built-in rows.
    add(QStringLiteral("text"),
        QStringLiteral(
            "select trim(VCKUERZEL_), trim(VCSPRACHE_), VCTEXTKURZ_, VCTEXTLANG_ from TBSTRINGSINT_ "
            "order by 1, 2, 3, 4"));
    // Every database is given an identity of its own at its first connect; it is listed as what it is.
    add(QStringLiteral("system"), QStringLiteral("select VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, VCKEY5_, case "
                                                 "when VCKEY1_ = 'Datenbank' and VCKEY2_ = "
                                                 "'Kennung' then 'identity' else VCINHALT_ end, NINHALT_ "
                                                 "from TBSYSTEM_ order by 1, 2, 3, 4, 5, 6, 7"));
    add(QStringLiteral("loadprofile"),
        QStringLiteral(
            "select NNUMMER_, VCKUERZEL_, VCBESCHREIBUNG_, NTYP_, VCBELASTUNGSFORM_ from TBLASTPROFIL_ "
            "order by 1, 2"));
    // Every table's row count: nothing written twice.
    for (const QString& table :
         rows(db, QStringLiteral("select trim(rdb$relation_name) from rdb$relations where "
                                 "coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null order by 1"))) {
        // The one arg fills both places, the name as text and as table: `rows A|7` for seven rows
        // in A. The table name stands unquoted, so it must be one that needs no quotes.
        add(QStringLiteral("rows"), QStringLiteral("select '%1', count(*) from %1").arg(table));
    }
    // A setting of the database, not a schema object, so none of the queries above shows it.
    const bool forcedWrites = fb::DatabaseInfo(db).forcedWrites();
    out << QStringLiteral("forced writes %1").arg(forcedWrites ? 1 : 0);
    return out;
}

QStringList databaseListing(const QString& file) {
    FbTestDatabase login;
    fb::Attachment db;
    login.configure(db);
    // Set after configure, so that `file` is what connect opens, whatever name configure may have
    // put there.
    db.setDatabaseName(file);
    db.connect();
    return databaseListing(db);
}

// The balance of a line is its count in `want` less its count in `got`: above zero it is missing,
// below zero extra. With A, A, B wanted and A, B, B got, A ends at 1 and B at -1, so A is reported
// missing and B extra, though both sides have both lines.
std::string listingDifference(const QStringList& got, const QStringList& want) {
    // Counted, so that a line listed twice on one side only shows too.
    QHash<QString, int> balance;
    for (const QString& line : want) {
        ++balance[line];
    }
    for (const QString& line : got) {
        --balance[line];
    }
    QStringList missing;
    QStringList extra;
    for (const QString& line : want) {
        // At most eight lines a side, each cut to 200 characters; lines alike in their first 200
        // are shown once.
        if (balance.value(line) > 0 && missing.size() < 8 && !missing.contains(line.left(200))) {
            missing << line.left(200);
        }
    }
    for (const QString& line : got) {
        if (balance.value(line) < 0 && extra.size() < 8 && !extra.contains(line.left(200))) {
            extra << line.left(200);
        }
    }
    QString order;
    // With nothing missing or extra, both lists hold the same lines equally often, so only their
    // order can differ; for equal lists `order` stays empty.
    if (missing.isEmpty() && extra.isEmpty()) {
        for (qsizetype i = 0; i < qMin(got.size(), want.size()); ++i) {
            if (got[i] != want[i]) {
                order =
                    QStringLiteral("\nthe same lines in another order; line %1 is\n  %2\ninstead of\n  %3")
                        .arg(i + 1)
                        .arg(got[i].left(200), want[i].left(200));
                break;
            }
        }
    }
    // The texts go in through one arg call with three arguments, which replaces in a single pass:
    // a `%5` inside a listed line, say from a column default, is not taken for a place to fill.
    return QStringLiteral("%1 lines against %2\nmissing:\n  %3\nextra:\n  %4%5")
        .arg(got.size())
        .arg(want.size())
        .arg(missing.join(QStringLiteral("\n  ")), extra.join(QStringLiteral("\n  ")), order)
        .toStdString();
}

} // namespace orv::test
