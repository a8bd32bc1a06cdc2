/*
 * Builds a database schema with its update scripts and checks what comes out: the catalogue, the
 * triggers and procedures, the change log, and the rules by which raw files are deleted or kept.
 * Most tests run in a fixture that builds one template and works on a file copy of it, so a test
 * may change or delete rows freely. The helpers exec, count and one open a connection of their own
 * and see committed rows only, which lets a test look from outside at a transaction it still holds
 * open. Raw-file tests first establish the database's identity, then make marks, copies and blob
 * rows, and run the clean-up last. The plain tests after them create databases in folders of their
 * own, because they need states before or beside the finished schema.
 */
#include "db/edcblob.h"
#include "db/RawFolder.h"
#include "db/SchemaScripts.h"
#include "fb/DatabaseInfo.h"
#include "fb/DatabaseLife.h"
#include "fb/EventListener.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/StoredProcedure.h"
#include "fb/Transaction.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/support/FbTestDatabase.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orv::test::schematest {
namespace {

// The included file stands as the initializer of this declaration, so it may hold nothing but
// string literals and no semicolon. The catalogue test splits the text at line ends and then at
// blanks, so no single field of an expectation can contain a blank.
const char* const kExpectations =
#include "tests/db/SchemaExpectations.inc"
    ;

// The template is built with this value, and the logins and script runs on its copies use it too,
// so it has to stay one constant for both sides.
const QString kPassword = QStringLiteral("pw");

// ASSERT_ needs a function returning void, and a failure leaves only this helper: the calling test
// is marked as failed but goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that cannot be opened reads like an empty one. A caller that has to tell the two apart
// checks the file's existence as well, as the queue test does with its case for the marker.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Building a database through all steps takes seconds; every test starts from a copy of one built
// once per test run.
class UpdatedDatabase : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, and again when the tests are repeated in one
    // process, hence the clearing. An exception is kept as text, so that each test's SetUp can
    // report the reason for the failed build instead of failing over a template that is not there.
    static void SetUpTestSuite() {
        buildFailures_.clear();
        try {
            templatePath_ = updatedDatabaseTemplate(kPassword);
        } catch (const std::exception& e) {
            buildFailures_ << QString::fromLocal8Bit(e.what());
        }
    }

    // A fatal failure in SetUp keeps the test body from running, so no test works on a copy of a
    // half-built template. The build result is looked at first because the template path is usable
    // only when the build raised nothing.
    void SetUp() override {
        ASSERT_TRUE(buildFailures_.isEmpty()) << buildFailures_.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(dir_.isValid());
        name_ = dir_.path() + QStringLiteral("/zelkova.cdb");
        copyTemplateDatabase(templatePath_, name_);
    }

    // Each call opens a new connection that the caller owns; transactions and statements take a
    // plain pointer to it, so it has to outlive them. In a call such as
    // establishDatabaseIdentity(*attach()) the temporary lives until the whole expression has
    // ended, which is long enough.
    std::unique_ptr<fb::Attachment> attach(const QString& user = QStringLiteral("EKG")) const {
        return attachAs(name_, user, kPassword);
    }

    // Runs statements as one login, each committed.
    void exec(const QStringList& statements, const QString& user = QStringLiteral("EKG")) const {
        // One connection serves the list, but each statement has its own transaction, so a later
        // statement builds on committed rows of the earlier ones. When a statement throws, the
        // exception leaves exec: the statements before it stay committed and those after it do not
        // run.
        auto db = attach(user);
        for (const QString& sql : statements) {
            fb::Transaction tr(db.get());
            fb::Statement st(tr, sql);
            st.execute();
            tr.commit();
        }
    }

    // Changes of a transaction the test still holds open are not counted, since the query runs
    // over another connection. The row check does not stop the function and the field is read in
    // any case, so the query has to be one that returns a row whatever it finds, as count(*) does.
    qint64 count(const QString& sql) const {
        auto db = attach();
        fb::Transaction tr(db.get());
        fb::Statement st(tr, sql);
        st.execute();
        EXPECT_TRUE(st.next());
        return st.field(0).asInt64();
    }

    // No row gives a null QString, and Qt compares that equal to an empty string. A comparison
    // with QString() therefore holds both for a missing row and for an empty value; a test that
    // needs to know that the row exists asks count.
    QString one(const QString& sql) const {
        auto db = attach();
        fb::Transaction tr(db.get());
        fb::Statement st(tr, sql);
        st.execute();
        return st.next() ? st.field(0).asString() : QString();
    }

    // Blob rows (key, content) of the examination `e` of patient `p`, in one committed transaction; each
    // row's link key is "L" and its key.
    void insertBlobs(const QString& p, const QString& e,
                     const QList<QPair<QString, QByteArray>>& rows) const {
        // The keys are stored as given, unlike the key NEWSUR, which the insert trigger replaces.
        // Tests rely on that when they address rows later by name, such as R0, or by a common
        // first letter, such as all that start with Q.
        auto db = attach();
        fb::Transaction tr(db.get());
        fb::Statement st(tr, QStringLiteral("insert into TBBLOBS_ (VCSURROGAT_, VCUEREIGNISSUR_, "
                                            "VCPATEREIGNISSUR_, VCPATSUR_, BLINHALT_) "
                                            "values (:S, :L, :E, :P, :B)"));
        // The statement is executed again for each row with all five parameters set anew. A row
        // with key B1 gets the link key LB1, so keys that are unique in the list also give unique
        // link keys.
        for (const auto& [key, content] : rows) {
            st.param(QStringLiteral("S")).setString(key);
            st.param(QStringLiteral("L")).setString(QStringLiteral("L") + key);
            st.param(QStringLiteral("E")).setString(e);
            st.param(QStringLiteral("P")).setString(p);
            st.param(QStringLiteral("B")).setBlob(content);
            st.execute();
        }
        tr.commit();
    }

    // A patient with one examination of the given kind; returns {patient, examination}.
    std::pair<QString, QString> patientWithExamination(const QString& suffix, const QString& kind) const {
        // The suffix becomes part of both keys: "D" gives the patient PD and the examination ED. A
        // test that needs two patients has to pass two suffixes. The patient is inserted and
        // committed first because the examination names it in VCPATSUR_.
        const QString p = QStringLiteral("P") + suffix;
        const QString e = QStringLiteral("E") + suffix;
        exec(
            {QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_) values "
                            "('%1', 'Muster', 'Erika', 'W')")
                 .arg(p),
             QStringLiteral(
                 "insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) values ('%1', '%2', '%3')")
                 .arg(e, p, kind)});
        return {p, e};
    }

    // Static because SetUpTestSuite runs before a fixture object exists. Tests only copy the
    // template, some of them a second time to get another database, so what one test changes never
    // reaches the next.
    static QString templatePath_;
    static QStringList buildFailures_;
    // Qt replaces the XXXXXX with random characters and removes the folder with its contents when
    // the fixture goes. Raw folders and further databases that a test puts in here are therefore
    // cleared away too.
    QTemporaryDir dir_{testDatabaseRoot() + QStringLiteral("/db-XXXXXX")};
    QString name_;
};

QString UpdatedDatabase::templatePath_;
QStringList UpdatedDatabase::buildFailures_;

// Every table whose insert trigger ties a new row to its examination with a link row.
const QStringList kLinkedTables = {
    QStringLiteral("TBUPARAUFN_"),      QStringLiteral("TBUPARAUSW_"),
    QStringLiteral("TBBLOBS_"),         QStringLiteral("TBULASTPROFIL_"),
    QStringLiteral("TBUTRDAT_"),        QStringLiteral("TBUTREDAT_"),
    QStringLiteral("TBUTRKDAT_"),       QStringLiteral("TBUTRTRDAT_"),
    QStringLiteral("TBUTRADAT_"),       QStringLiteral("TBLBDMPARAUFN_"),
    QStringLiteral("TBLBDMPARAUSW_"),   QStringLiteral("TBURTABEF_"),
    QStringLiteral("TBURTAPAR_"),       QStringLiteral("TBLZEKGPARAUFN_"),
    QStringLiteral("TBLZEKGPARAUSW_"),  QStringLiteral("TBARCHIVPARAUFN_"),
    QStringLiteral("TBARCHIVPARAUSW_"), QStringLiteral("TBIPNPARAUFN_"),
    QStringLiteral("TBIPNPARAUSW_"),    QStringLiteral("TBLAKTATPARAUFN_"),
    QStringLiteral("TBLAKTATPARAUSW_"), QStringLiteral("TBLZEKGHES_"),
};

// Works for each table in kLinkedTables because they share these five columns. The key NEWSUR asks
// the insert trigger for a key made by the server, so callers find the row again by its link key.
// The values go into the SQL text without escaping, which suits plain keys without quotes.
QString insertSubRecord(const QString& table, const QString& link, const QString& exam,
                        const QString& patient, const QString& code) {
    return QStringLiteral(
               "insert into %1 (VCSURROGAT_, VCUEREIGNISSUR_, VCPATEREIGNISSUR_, VCPATSUR_, VCEREIGNIS_) "
               "values ('NEWSUR', '%2', '%3', '%4', '%5')")
        .arg(table, link, exam, patient, code);
}

// SetUp has already stopped on a failed build; what this adds is the table TBUEXPORTED_, which the
// base schema lacks and an update step has to bring, as its probe further down expects.
TEST_F(UpdatedDatabase, NewDatabaseIsBuiltByAllStepsWithoutScriptError) {
    EXPECT_TRUE(buildFailures_.isEmpty());
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = 'TBUEXPORTED_'")),
        1);
}

// ---- the catalogue against the table of expectations

struct Catalog {
    // Objects are looked up by name, and QHash::value returns an empty entry for an unknown name,
    // so a missing object shows up as a mismatch and not as a crash.
    QHash<QString, QString> domainType;                 // domain -> type text
    // Holds the domain a column was declared with. A column declared with a plain type gets a
    // domain name generated by the engine, which no expectation can name; for those the resolved
    // type in columnType is compared.
    QHash<QString, QHash<QString, QString>> columns;    // table -> column -> domain
    QHash<QString, QHash<QString, QString>> columnType; // table -> column -> type text
    // Kept beside the hashes because a QHash has no order of its own; the list is filled in the
    // order of the column positions.
    QHash<QString, QStringList> columnOrder;            // table -> columns by position
    QHash<QString, QStringList> procIn, procOut;
    QSet<QString> procedures, generators, functions;
    // The number is the catalogue's inactive flag: 0 for a trigger that fires, 1 for one switched
    // off. An expectation states it the other way round, with 1 for active.
    QHash<QString, QPair<QString, int>> triggers; // name -> table, inactive
    // Serves primary and foreign keys alike. For a primary key the referenced table and both rules
    // stay empty. The column is the first one of the key's index, so the further columns of a
    // compound key are not recorded.
    struct Key {
        QString type, table, column, refTable, updateRule, deleteRule, index;
    };
    QHash<QString, Key> constraints;
    // As with the keys, a compound index is known here by its first column alone.
    QHash<QString, QPair<QString, QString>> indices; // name -> table, first column
};

// Turns the numeric type columns of the system tables into the text used in the expectations. The
// length argument counts characters and not bytes, so the result does not depend on the character
// set of a column.
QString typeText(int type, int subType, int charLength, int precision, int scale) {
    switch (type) {
    case 37:
        return QStringLiteral("VARCHAR(%1)").arg(charLength);
    case 14:
        return QStringLiteral("CHAR(%1)").arg(charLength);
    case 7:
    case 8:
    case 16:
        // NUMERIC and DECIMAL are stored in the same three integer types, and only the sub-type
        // tells them from plain integers. Both come out as NUMERIC. The catalogue keeps the scale
        // as a negative number: type 16, sub-type 1, precision 15 and scale -2 give NUMERIC(15,2),
        // and scale 0 gives NUMERIC(15).
        if (subType == 1 || subType == 2) {
            return scale ? QStringLiteral("NUMERIC(%1,%2)").arg(precision).arg(-scale)
                         : QStringLiteral("NUMERIC(%1)").arg(precision);
        }
        return type == 7   ? QStringLiteral("SMALLINT")
               : type == 8 ? QStringLiteral("INTEGER")
                           : QStringLiteral("BIGINT");
    case 10:
        return QStringLiteral("FLOAT");
    case 27:
        return QStringLiteral("DOUBLE");
    case 35:
        return QStringLiteral("TIMESTAMP");
    case 13:
        return QStringLiteral("TIME");
    case 12:
        return QStringLiteral("DATE");
    case 261:
        return QStringLiteral("BLOB");
    // An unlisted code stays visible in the failure text, for example TYPE99, instead of passing
    // for one of the known types.
    default:
        return QStringLiteral("TYPE%1").arg(type);
    }
}

// Reads the whole catalogue once into hashes, so that more than a thousand expectations can be
// checked without a query for each. The queries share one transaction.
Catalog readCatalog(fb::Attachment& db) {
    Catalog c;
    fb::Transaction tr(&db);
    // Runs one query and hands each row to f. The fields belong to the statement at its current
    // row, so f has to copy what it wants to keep, which the two small readers below do.
    auto rows = [&](const QString& sql, const std::function<void(fb::Statement&)>& f) {
        fb::Statement st(tr, sql);
        st.execute();
        while (st.next()) {
            f(st);
        }
    };
    // Names in the system tables are padded with blanks up to a fixed length. Without the trimming
    // no key of the hashes would equal a name from the expectations.
    auto s = [](fb::Statement& st, int i) { return st.field(i).asString().trimmed(); };
    // Null becomes 0 here, since columns such as the precision, the sub-type or the inactive flag
    // may be unset in the catalogue, and unset means the same as 0 for the uses below.
    auto n = [](fb::Statement& st, int i) { return st.field(i).isNull() ? 0 : st.field(i).asInteger(); };
    // Names that start with RDB$ are left out: they are the engine's own domains and those it
    // generates for columns declared without one.
    rows(QStringLiteral(
             "select f.rdb$field_name, f.rdb$field_type, f.rdb$field_sub_type, f.rdb$character_length, "
             "f.rdb$field_precision, f.rdb$field_scale from rdb$fields f where f.rdb$field_name not starting "
             "with 'RDB$'"),
         [&](fb::Statement& st) {
             c.domainType[s(st, 0)] = typeText(n(st, 1), n(st, 2), n(st, 3), n(st, 4), n(st, 5));
         });
    // The join follows each column to its domain, which carries the actual type. The system flag
    // may be null for a user's table, hence the coalesce. The order by position is what makes
    // columnOrder right, because the handler only appends.
    rows(QStringLiteral(
             "select rf.rdb$relation_name, rf.rdb$field_name, rf.rdb$field_source, f.rdb$field_type, "
             "f.rdb$field_sub_type, "
             "f.rdb$character_length, f.rdb$field_precision, f.rdb$field_scale from rdb$relation_fields rf "
             "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source where coalesce(rf.rdb$system_flag, "
             "0) = 0 "
             "order by rf.rdb$relation_name, rf.rdb$field_position"),
         [&](fb::Statement& st) {
             c.columns[s(st, 0)][s(st, 1)] = s(st, 2);
             c.columnType[s(st, 0)][s(st, 1)] = typeText(n(st, 3), n(st, 4), n(st, 5), n(st, 6), n(st, 7));
             c.columnOrder[s(st, 0)].append(s(st, 1));
         });
    rows(QStringLiteral("select rdb$procedure_name from rdb$procedures"),
         [&](fb::Statement& st) { c.procedures.insert(s(st, 0)); });
    // The parameter type is 0 for an input and anything else counts as an output. Sorting by
    // procedure, type and number puts each list into the order of the declaration, which the
    // expectations compare.
    rows(
        QStringLiteral(
            "select rdb$procedure_name, rdb$parameter_name, rdb$parameter_type from rdb$procedure_parameters "
            "order by rdb$procedure_name, rdb$parameter_type, rdb$parameter_number"),
        [&](fb::Statement& st) { (n(st, 2) == 0 ? c.procIn : c.procOut)[s(st, 0)].append(s(st, 1)); });
    rows(QStringLiteral("select rdb$generator_name from rdb$generators"),
         [&](fb::Statement& st) { c.generators.insert(s(st, 0)); });
    rows(QStringLiteral("select rdb$function_name from rdb$functions"),
         [&](fb::Statement& st) { c.functions.insert(s(st, 0)); });
    // System triggers are read as well; that does no harm, because the test asks only for names
    // from the expectations.
    rows(QStringLiteral("select rdb$trigger_name, rdb$relation_name, rdb$trigger_inactive from rdb$triggers"),
         [&](fb::Statement& st) {
             c.triggers[s(st, 0)] = {s(st, 1), n(st, 2)};
         });
    // The column comes from the first segment of the constraint's index, and the referenced table
    // from the unique constraint that the foreign key points to. The joins to the reference tables
    // are left joins, because a primary key has no row there and would otherwise drop out.
    rows(QStringLiteral(
             "select rc.rdb$constraint_name, rc.rdb$constraint_type, rc.rdb$relation_name, "
             "seg.rdb$field_name, "
             "pk.rdb$relation_name, ref.rdb$update_rule, ref.rdb$delete_rule, rc.rdb$index_name "
             "from rdb$relation_constraints rc "
             "left join rdb$index_segments seg on seg.rdb$index_name = rc.rdb$index_name and "
             "seg.rdb$field_position = 0 "
             "left join rdb$ref_constraints ref on ref.rdb$constraint_name = rc.rdb$constraint_name "
             "left join rdb$relation_constraints pk on pk.rdb$constraint_name = ref.rdb$const_name_uq "
             "where rc.rdb$constraint_type in ('PRIMARY KEY', 'FOREIGN KEY')"),
         [&](fb::Statement& st) {
             // The struct is filled by position, so the order of the selected columns and the
             // order of the members of Key have to change together.
             c.constraints[s(st, 0)] = {s(st, 1), s(st, 2), s(st, 3), s(st, 4), s(st, 5), s(st, 6), s(st, 7)};
         });
    // An index on an expression has no segment; the left join keeps it, with an empty column.
    rows(QStringLiteral("select i.rdb$index_name, i.rdb$relation_name, seg.rdb$field_name from rdb$indices i "
                        "left join rdb$index_segments seg on seg.rdb$index_name = i.rdb$index_name and "
                        "seg.rdb$field_position = 0"),
         [&](fb::Statement& st) {
             c.indices[s(st, 0)] = {s(st, 1), s(st, 2)};
         });
    return c;
}

// Compares the catalogue with the table of expectations, one object per line. Mismatches are
// collected and reported together, so one run shows the full extent of a schema change and not
// just its first difference. The first word of a line selects the check, and the fields after it
// depend on that word.
TEST_F(UpdatedDatabase, CatalogHoldsEveryNamedObjectWithItsTypeAndShape) {
    auto db = attach();
    const Catalog c = readCatalog(*db);
    QStringList missing;
    int checked = 0;
    for (const QString& line :
         QString::fromUtf8(kExpectations).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString& kind = f[0];
        ++checked;
        // A domain line holds the name and the type text, which has to match the spelling of
        // typeText exactly. An unknown domain has an empty type and fails the same comparison.
        if (kind == QLatin1String("D")) {
            if (c.domainType.value(f[1]) != f[2]) {
                missing << line + QStringLiteral(" (found ") + c.domainType.value(f[1]) + QLatin1Char(')');
            }
        } else if (kind == QLatin1String("T")) {
            if (!c.columns.contains(f[1])) {
                missing << line;
            }
        } else if (kind == QLatin1String("C")) {
            // The third field of a column line has three forms: "=" and a type text compares the
            // resolved type, "*" asks only that the column exists, and anything else is the name
            // of the domain.
            const auto cols = c.columns.value(f[1]);
            if (!cols.contains(f[2])) {
                missing << line;
            } else if (f[3].startsWith(QLatin1Char('='))) {
                if (c.columnType[f[1]][f[2]] != f[3].mid(1)) {
                    missing << line + QStringLiteral(" (found ") + c.columnType[f[1]][f[2]] +
                                   QLatin1Char(')');
                }
            } else if (f[3] != QLatin1String("*") && cols.value(f[2]) != f[3]) {
                missing << line + QStringLiteral(" (found ") + cols.value(f[2]) + QLatin1Char(')');
            }
        } else if (kind == QLatin1String("XC")) {
            // The negative form: the column must be gone, or never have been made. A table that
            // does not exist satisfies it too.
            if (c.columns.value(f[1]).contains(f[2])) {
                missing << line;
            }
        } else if (kind == QLatin1String("K")) {
            // The key is searched by table and column and not looked up by name, because "*"
            // stands for a key whose name is left to the engine.
            bool found = false;
            for (auto it = c.constraints.begin(); it != c.constraints.end(); ++it) {
                found = found || (it->type == QLatin1String("PRIMARY KEY") && it->table == f[2] &&
                                  it->column == f[3] && (f[1] == QLatin1String("*") || it.key() == f[1]));
            }
            if (!found) {
                missing << line;
            }
        } else if (kind == QLatin1String("F")) {
            // Both rules have to be CASCADE for every foreign key listed. The deletion and
            // key-change tests below depend on that behaviour; here the declaration itself is
            // checked. An unknown name gives an empty type and fails.
            const auto k = c.constraints.value(f[1]);
            if (k.type != QLatin1String("FOREIGN KEY") || k.table != f[2] || k.column != f[3] ||
                k.refTable != f[4] || k.updateRule != QLatin1String("CASCADE") ||
                k.deleteRule != QLatin1String("CASCADE")) {
                missing << line;
            }
        } else if (kind == QLatin1String("I")) {
            // Searched the same way as a primary key, with "*" for an index of any name on that
            // table and first column.
            bool found = false;
            for (auto it = c.indices.begin(); it != c.indices.end(); ++it) {
                found = found || ((f[1] == QLatin1String("*") || it.key() == f[1]) && it->first == f[2] &&
                                  it->second == f[3]);
            }
            if (!found) {
                missing << line;
            }
        } else if (kind == QLatin1String("G")) {
            if (!c.generators.contains(f[1])) {
                missing << line;
            }
        } else if (kind == QLatin1String("U")) {
            if (!c.functions.contains(f[1])) {
                missing << line;
            }
        } else if (kind == QLatin1String("P")) {
            // "P NAME" asks only for existence. With parameters the line reads "P NAME | inputs |
            // outputs", and both bars are needed even when a list is empty. For "P X | A B | R"
            // the second bar is at index 5, so the inputs are the two fields from index 3 and the
            // output is R. For "P X | | R" it is at 3 and the inputs are empty.
            if (!c.procedures.contains(f[1])) {
                missing << line;
            } else if (f.size() > 2 && f[2] == QLatin1String("|")) {
                const int bar = f.indexOf(QStringLiteral("|"), 3);
                const QStringList in = f.mid(3, bar - 3);
                const QStringList out = f.mid(bar + 1);
                if (c.procIn.value(f[1]) != in || c.procOut.value(f[1]) != out) {
                    missing << line + QStringLiteral(" (found ") +
                                   c.procIn.value(f[1]).join(QLatin1Char(' ')) + QStringLiteral(" | ") +
                                   c.procOut.value(f[1]).join(QLatin1Char(' ')) + QLatin1Char(')');
                }
            }
        } else if (kind == QLatin1String("R")) {
            // The fields are the trigger, its table and its state, the last two replaceable by
            // "*". State 1 stands for active, which is an inactive flag of 0, so the comparison
            // turns the value round; any other state asks for a trigger that is switched off.
            if (!c.triggers.contains(f[1]) ||
                (f[2] != QLatin1String("*") && c.triggers[f[1]].first != f[2]) ||
                (f[3] != QLatin1String("*") &&
                 c.triggers[f[1]].second != (f[3] == QLatin1String("1") ? 0 : 1))) {
                missing << line;
            }
        } else if (kind == QLatin1String("XR")) {
            if (c.triggers.contains(f[1])) {
                missing << line;
            }
        } else if (kind == QLatin1String("O")) {
            // Compares only as many leading columns as the line names. "O T A B C" has five
            // fields, so the first three columns of T have to be A, B and C, and columns added
            // behind them do not matter.
            if (c.columnOrder.value(f[1]).mid(0, f.size() - 2) != f.mid(2)) {
                missing << QStringLiteral("O ") + f[1] + QStringLiteral(" order differs: ") +
                               c.columnOrder.value(f[1]).join(QLatin1Char(' '));
            }
        } else {
            // A mistyped kind fails the test, as it would otherwise be a check that silently does
            // nothing.
            missing << QStringLiteral("unknown expectation: ") + line;
        }
    }
    // Guards against an empty or cut-off table of expectations, with which the loop would find
    // nothing missing.
    EXPECT_GT(checked, 1000);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
}

// Collects the names of the schema's objects and lets the engine itself say which of them are
// keywords. No list of reserved words is kept here, so the answer is the one of the engine the
// tests run on.
TEST_F(UpdatedDatabase, NoObjectNameIsAReservedWord) {
    auto db = attach();
    QSet<QString> names;
    {
        fb::Transaction tr(db.get());
        // The union drops duplicates, since many tables share their column names. System objects
        // and names generated by the engine, such as constraints starting with INTEG_, are left
        // out because the scripts do not choose them.
        fb::Statement st(
            tr,
            QStringLiteral(
                "select rdb$relation_name from rdb$relations where coalesce(rdb$system_flag, 0) = 0 union "
                "select rdb$field_name from rdb$relation_fields where coalesce(rdb$system_flag, 0) = 0 union "
                "select rdb$procedure_name from rdb$procedures union "
                "select rdb$parameter_name from rdb$procedure_parameters where rdb$procedure_name not "
                "starting with 'RDB$' union "
                "select rdb$trigger_name from rdb$triggers where coalesce(rdb$system_flag, 0) = 0 union "
                "select rdb$generator_name from rdb$generators where coalesce(rdb$system_flag, 0) = 0 union "
                "select rdb$index_name from rdb$indices where coalesce(rdb$system_flag, 0) = 0 union "
                "select rdb$constraint_name from rdb$relation_constraints where rdb$constraint_name not "
                "starting with 'INTEG_' union "
                "select rdb$function_name from rdb$functions union "
                "select rdb$field_name from rdb$fields where rdb$field_name not starting with 'RDB$'"));
        st.execute();
        while (st.next()) {
            names.insert(st.field(0).asString().trimmed());
        }
    }
    // With too few names the loop below would prove nothing, so a query that finds little fails
    // here.
    ASSERT_GT(names.size(), 500);
    QStringList reserved;
    fb::Transaction tr(db.get());
    for (const QString& name : names) {
        // An unquoted identifier that the parser takes as a keyword cannot name a column alias.
        fb::Statement st(tr, QStringLiteral("select 1 as %1 from rdb$database").arg(name));
        // Preparing is enough, because the parser decides about the keyword and nothing needs to
        // be executed. The exception is the answer for one name, and the loop goes on to collect
        // the others.
        try {
            st.prepare();
        } catch (const fb::FbError&) {
            reserved << name;
        }
    }
    EXPECT_TRUE(reserved.isEmpty()) << reserved.join(QLatin1Char(' ')).toStdString();
}

// The server hands out keys in batches, and they must never meet one made by a client. The length
// keeps the two apart: a server key may have up to 30 characters but not the 26 of a client key.
TEST_F(UpdatedDatabase, KeyBatchGivesTenDistinctKeysThatTheClientNeverMakes) {
    auto db = attach();
    fb::Transaction tr(db.get());
    fb::StoredProcedure sp(db.get(), &tr, QStringLiteral("SPGETSURMUL_"));
    sp.prepare();
    sp.param(QStringLiteral("NANZAHL_")).setInteger(10);
    sp.execProc();
    QSet<QString> keys;
    // The outputs are numbered from 0, so a batch of ten fills VCNEWSUR0_ to VCNEWSUR9_. The set
    // counts the distinct ones, and a repeated key would make it smaller than ten.
    for (int i = 0; i < 10; ++i) {
        const QString key = sp.output(QStringLiteral("VCNEWSUR%1_").arg(i)).asString();
        EXPECT_FALSE(key.isEmpty());
        EXPECT_LE(key.size(), 30);
        EXPECT_NE(key.size(), 26) << "client keys have 26 characters";
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 10);
    // The same prepared procedure is called again with a smaller number. For 2 the outputs 0 and 1
    // are filled and output 2 is null, so a key of the earlier call does not linger in it.
    sp.param(QStringLiteral("NANZAHL_")).setInteger(2);
    sp.execProc();
    EXPECT_FALSE(sp.output(QStringLiteral("VCNEWSUR1_")).isNull());
    EXPECT_TRUE(sp.output(QStringLiteral("VCNEWSUR2_")).isNull());
}

// Goes through each table with a link trigger, giving each its own link key and code: the third
// table gets L3 and CODE3. The distinct values make sure that a row left by another table cannot
// satisfy the check of this one.
TEST_F(UpdatedDatabase, NewSurInsertGetsServerKeyAndExactlyOneLinkRow) {
    const auto [p, e] = patientWithExamination(QStringLiteral("1"), QStringLiteral("UREKG"));
    int n = 0;
    for (const QString& table : kLinkedTables) {
        SCOPED_TRACE(table.toStdString());
        const QString link = QStringLiteral("L%1").arg(++n);
        exec({insertSubRecord(table, link, e, p, QStringLiteral("CODE%1").arg(n))});
        // The trigger has replaced NEWSUR by a key the test cannot know, so the row is found by
        // its link key, which stays as it was given.
        const QString key =
            one(QStringLiteral("select VCSURROGAT_ from %1 where VCUEREIGNISSUR_ = '%2'").arg(table, link));
        EXPECT_FALSE(key.isEmpty());
        EXPECT_NE(key, QStringLiteral("NEWSUR"));
        // The link row has to carry the link key as its own key and point back to the data row
        // through VCDATSUR_. The call with four arguments fills %1 to %4, and the next one fills
        // %5.
        EXPECT_EQ(count(QStringLiteral(
                            "select count(*) from TBUEREIGNIS_ where VCSURROGAT_ = '%1' and VCDATSUR_ = '%2' "
                            "and VCPATEREIGNISSUR_ = '%3' and VCPATSUR_ = '%4' and VCEREIGNIS_ = 'CODE%5' "
                            "and VCSTATUS_ = 'I'")
                            .arg(link, key, e, p)
                            .arg(n)),
                  1);
        // Counts by the data row's key alone, so a second link row with another link key would be
        // noticed.
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBUEREIGNIS_ where VCDATSUR_ = '%1'").arg(key)),
                  1);
        // The session key data keep the status they were given; every other table marks its rows "I".
        EXPECT_EQ(one(QStringLiteral("select VCSTATUS_ from %1 where VCSURROGAT_ = '%2'").arg(table, key)),
                  table == QLatin1String("TBUTRKDAT_") ? QString() : QStringLiteral("I"));
        // The trigger also records the login that inserted the row, which is EKG because exec uses
        // that login unless told otherwise.
        EXPECT_EQ(
            one(QStringLiteral("select VCCREATEUSER_ from %1 where VCSURROGAT_ = '%2'").arg(table, key)),
            QStringLiteral("EKG"));
    }
}

// Tries accepted and refused values in one table, each row under its own key so that a refusal
// cannot come from a duplicate key. The comparison is by case, as "m" is refused, and an empty
// string is not treated as a missing value. Leaving the column out is another matter: the test of
// the suite's logins inserts patients without it.
TEST_F(UpdatedDatabase, SexDomainAcceptsOnlyTheFiveCodes) {
    struct Case {
        const char* value;
        bool accepted;
    };
    const Case cases[] = {{"M", true},  {"W", true},  {"U", true}, {"X", true},  {"D", true},
                          {"m", false}, {"F", false}, {"", false}, {"MW", false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const QString sql =
            QStringLiteral(
                "insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCGESCHLECHT_) values ('S%1', 'A', '%2')")
                .arg(++n)
                .arg(QLatin1String(c.value));
        bool ok = true;
        // Only an error of the engine counts as a refusal; any other exception ends the test.
        try {
            exec({sql});
        } catch (const fb::FbError&) {
            ok = false;
        }
        EXPECT_EQ(ok, c.accepted);
    }
}

// Fills each dependent table for one patient and deletes only the patient row, so the rest has to
// go by cascades and triggers. A second patient with the same kinds of rows shows that the
// deletion does not reach too far.
TEST_F(UpdatedDatabase, DeletingAPatientLeavesNoDependentRow) {
    const auto [p, e] = patientWithExamination(QStringLiteral("D"), QStringLiteral("ULZEKG"));
    const auto [p2, e2] = patientWithExamination(QStringLiteral("K"), QStringLiteral("ULZEKG"));
    QStringList rows;
    int n = 0;
    // Both patients get a row in each table, under link keys with the same number: the first table
    // gives LD1 and LK1. The counter is raised in the first line and only read in the second.
    for (const QString& table : kLinkedTables) {
        rows << insertSubRecord(table, QStringLiteral("LD%1").arg(++n), e, p, QStringLiteral("X"));
        rows << insertSubRecord(table, QStringLiteral("LK%1").arg(n), e2, p2, QStringLiteral("X"));
    }
    // These tables hang on the patient alone and have no link row, so they are filled by a shorter
    // insert without an examination.
    for (const QString& t : {QStringLiteral("TBPATTRKDAT_"), QStringLiteral("TBPATTRADAT_"),
                             QStringLiteral("TBPATRTRAINGRUPPE_"), QStringLiteral("TBVEREIGNIS_")}) {
        rows << QStringLiteral("insert into %1 (VCSURROGAT_, VCPATSUR_) values ('NEWSUR', '%2')").arg(t, p);
    }
    rows << QStringLiteral("insert into TBUEXPORTED_ (VCSURROGAT_, VCPATEREIGNISSUR_, VCPATSUR_) values "
                           "('NEWSUR', '%1', '%2')")
                .arg(e, p);
    exec(rows);
    exec({QStringLiteral("delete from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(p)});

    auto db = attach();
    fb::Transaction tr(db.get());
    // The tables to check come from the catalogue and not from a list here, so a table added later
    // with a VCPATSUR_ column is covered without a change to this test.
    fb::Statement tables(
        tr,
        QStringLiteral(
            "select trim(rdb$relation_name) from rdb$relation_fields where rdb$field_name = 'VCPATSUR_'"));
    tables.execute();
    int tablesChecked = 0;
    while (tables.next()) {
        const QString table = tables.field(0).asString();
        ++tablesChecked;
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where VCPATSUR_ = '%2'").arg(table, p)), 0)
            << table.toStdString();
    }
    // Keeps the loop from passing without having looked at the tables, should the catalogue query
    // find few or none.
    EXPECT_GE(tablesChecked, 25);
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from TBUEREIGNIS_ where VCPATEREIGNISSUR_ = '%1'").arg(e)), 0);
    // The other patient keeps everything.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBUEREIGNIS_ where VCPATSUR_ = '%1'").arg(p2)),
              kLinkedTables.size());
}

// Deletes one level lower than the patient test: the examination's rows and their link rows have
// to go, while the patient above it stays.
TEST_F(UpdatedDatabase, DeletingAnExaminationRemovesItsSubRecordsAndKeepsThePatient) {
    const auto [p, e] = patientWithExamination(QStringLiteral("X"), QStringLiteral("UREKG"));
    QStringList rows;
    int n = 0;
    for (const QString& table : kLinkedTables) {
        rows << insertSubRecord(table, QStringLiteral("LX%1").arg(++n), e, p, QStringLiteral("X"));
    }
    exec(rows);
    exec({QStringLiteral("delete from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(e)});
    for (const QString& table : kLinkedTables) {
        EXPECT_EQ(
            count(QStringLiteral("select count(*) from %1 where VCPATEREIGNISSUR_ = '%2'").arg(table, e)), 0)
            << table.toStdString();
    }
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from TBUEREIGNIS_ where VCPATEREIGNISSUR_ = '%1'").arg(e)), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(p)), 1);
}

// Covers the change log from end to end: an update is announced to listeners only when it is
// committed, the log tables hold the old and the new value, and the script that switches the log
// off stops both.
TEST_F(UpdatedDatabase, ChangeLogPostsPatientUpdateOnCommit) {
    // The log is switched by a script run under the maintenance login. An empty result means that
    // the script ran without an error; otherwise the text of the error is returned and shown by
    // the comparison.
    ASSERT_EQ(runUpdateScript(name_, schema::maintenanceLogin(), kPassword,
                              QStringLiteral("ibsRehaHL7TrLogEventActive")),
              QString());
    exec({QStringLiteral(
        "insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCGESCHLECHT_) values ('LOG1', 'Alt', 'M')")});

    // The listener has its own connection, apart from the one that makes the change, as another
    // program waiting for changes would.
    auto listenerDb = attach();
    fb::EventListener listener;
    listener.setDatabase(listenerDb.get());
    listener.setEvents({QStringLiteral("TBPATIENT_UPDATE"), QStringLiteral("TBPATIENT_DELETE")});
    QStringList alerts;
    QEventLoop loop;
    // The handler is connected before the events are registered, so that no alert can arrive
    // without being recorded. It also ends the waiting loop, which keeps the test short when the
    // alert comes quickly.
    QObject::connect(&listener, &fb::EventListener::eventAlert, [&](const QString& name, int) {
        alerts << name;
        loop.quit();
    });
    listener.registerEvents();

    auto db = attach();
    fb::Transaction tr(db.get());
    fb::Statement st(tr, QStringLiteral("update TBPATIENT_ set VCNAME_ = 'Neu' where VCSURROGAT_ = 'LOG1'"));
    st.execute();
    // Gives a premature alert 300 ms to arrive. The loop has to run meanwhile, because otherwise
    // an alert waiting for delivery would not reach the handler and the check would prove nothing.
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(alerts.isEmpty()) << "announced before the commit";
    tr.commit();
    // The timer limits the wait to five seconds if no alert comes. The list is looked at before
    // the loop starts, because a quit() called earlier has no effect on a later exec() and the
    // test would then wait for the whole time.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    if (alerts.isEmpty()) {
        loop.exec();
    }
    EXPECT_EQ(alerts, QStringList{QStringLiteral("TBPATIENT_UPDATE")});
    // The alerts list and the loop are declared after the listener and so are destroyed before it.
    // Unregistering here keeps a late alert from reaching a handler whose variables are gone.
    listener.unregisterEvents();

    // The log has one row for the operation in IBE$LOG_TABLES, with the key of the changed row and
    // the changed fields in tables of their own that refer to it.
    EXPECT_EQ(count(QStringLiteral(
                  "select count(*) from IBE$LOG_TABLES t join IBE$LOG_KEYS k on k.LOG_TABLES_ID = t.ID "
                  "where t.TABLE_NAME = 'TBPATIENT_' and t.OPERATION = 'U' and k.KEY_VALUE = 'LOG1'")),
              1);
    EXPECT_EQ(count(QStringLiteral(
                  "select count(*) from IBE$LOG_FIELDS f join IBE$LOG_TABLES t on t.ID = f.LOG_TABLES_ID "
                  "where t.OPERATION = 'U' and f.FIELD_NAME = 'VCNAME_' and f.OLD_VALUE = 'Alt' and "
                  "f.NEW_VALUE = 'Neu'")),
              1);

    // Switched off, changes are neither logged nor announced.
    ASSERT_EQ(runUpdateScript(name_, schema::maintenanceLogin(), kPassword,
                              QStringLiteral("ibsRehaHL7TrLogEventInactive")),
              QString());
    // Compares the number of entries before and after instead of expecting none, as the insert and
    // the update made while the log was on have left theirs.
    const qint64 entries = count(QStringLiteral("select count(*) from IBE$LOG_TABLES"));
    exec({QStringLiteral("update TBPATIENT_ set VCNAME_ = 'Aus' where VCSURROGAT_ = 'LOG1'"),
          QStringLiteral("delete from TBPATIENT_ where VCSURROGAT_ = 'LOG1'")});
    EXPECT_EQ(count(QStringLiteral("select count(*) from IBE$LOG_TABLES")), entries);
}

// A database whose steps ran but whose marks are lost runs the scripts without a probe again: only the
// two that add structure stop at their first statement; the others rewrite what they wrote before.
TEST_F(UpdatedDatabase, ScriptsWithoutProbeRunAgainAndOnlyTheStructureAddingOnesStop) {
    // The order matters for the texts: ibsStringsVers19NK clears the text table and writes it
    // anew, and the three text scripts behind it add their rows again. That is why the count at
    // the end is back at 576.
    const QStringList unprobed = {
        QStringLiteral("ibsDeleteLZEKGLeichen"),    QStringLiteral("ibsDeleteUPAufnLeichen"),
        QStringLiteral("ibsRehaTrainPar2"),         QStringLiteral("ibsRehaTrainParInit"),
        QStringLiteral("ibsRehaKDTrigger"),         QStringLiteral("ibspGetUTrListNK"),
        QStringLiteral("ibsTRBIUTRKDAT"),           QStringLiteral("ibsFB21"),
        QStringLiteral("ibsTBUExported2"),          QStringLiteral("ibsVers11UpdateSpGetUTrList"),
        QStringLiteral("ibsVers111IPNParAufnAusw"), QStringLiteral("ibsVers20DomGeschlecht"),
        QStringLiteral("ibsVers21Rechte"),          QStringLiteral("ibsStringsVers19NK"),
        QStringLiteral("ibsStringsVers111IPNQARV"), QStringLiteral("ibsVers20RehaTexte"),
        QStringLiteral("ibsVers20RehaFT"),
    };
    QStringList stopped;
    for (const QString& script : unprobed) {
        // A text in the result means that the script stopped with an error. This is not a failure
        // by itself; the names are collected and compared below, in the order of the list above.
        if (!runUpdateScript(name_, schema::maintenanceLogin(), kPassword, script).isEmpty()) {
            stopped << script;
        }
    }
    EXPECT_EQ(stopped,
              (QStringList{QStringLiteral("ibsTBUExported2"), QStringLiteral("ibsVers111IPNParAufnAusw")}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBSTRINGSINT_")), 576);
}

// An archive copy and its source point at each other: the copy through VCORGPATEREIGNISSUR_ in its
// archive row, the source through VCARCHIV_. Deleting either one has to clear the pointer in the
// other and leave the other in place.
TEST_F(UpdatedDatabase, DeletingArchiveCopyOrSourceClearsTheirMutualMarks) {
    const auto [p, source] = patientWithExamination(QStringLiteral("A"), QStringLiteral("UREKG"));
    // Makes the copy examination, its archive row naming the source, and the mark at the source,
    // in that order. The bindings p and source are captured by naming them anew, because a
    // structured binding cannot simply be captured by a lambda before C++20.
    auto copy = [&, &p = p, &source = source](const QString& key) {
        exec({QStringLiteral("insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) values ('%1', "
                             "'%2', 'UAREKG')")
                  .arg(key, p),
              QStringLiteral(
                  "insert into TBARCHIVPARAUFN_ (VCSURROGAT_, VCUEREIGNISSUR_, VCPATEREIGNISSUR_, VCPATSUR_, "
                  "VCEREIGNIS_, VCORGPATEREIGNISSUR_) values ('NEWSUR', 'L%1', '%1', '%2', 'UARCHIVPARAUFN', "
                  "'%3')")
                  .arg(key, p, source),
              QStringLiteral("update TBPATEREIGNIS_ set VCARCHIV_ = '%1' where VCSURROGAT_ = '%2'")
                  .arg(key, source)});
    };
    copy(QStringLiteral("C1"));
    exec({QStringLiteral("delete from TBPATEREIGNIS_ where VCSURROGAT_ = 'C1'")});
    EXPECT_EQ(
        one(QStringLiteral("select VCARCHIV_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(source)),
        QString());

    // The second copy puts the mark back that the first deletion cleared. This time the source
    // goes, and the copy's archive row has to survive with a null where the source's key was.
    copy(QStringLiteral("C2"));
    exec({QStringLiteral("delete from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(source)});
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBARCHIVPARAUFN_ where VCPATEREIGNISSUR_ = 'C2' "
                                   "and VCORGPATEREIGNISSUR_ is null")),
              1);
}

// The update rule of the foreign keys carries a new examination key down into the sub-records.
// With a rule that only restricts, the update itself would be refused.
TEST_F(UpdatedDatabase, ChangingAnExaminationKeyCascadesIntoItsSubRecords) {
    const auto [p, e] = patientWithExamination(QStringLiteral("C"), QStringLiteral("ULBDM"));
    exec({insertSubRecord(QStringLiteral("TBLBDMPARAUSW_"), QStringLiteral("LC1"), e, p,
                          QStringLiteral("ULBDMPARAUSW")),
          QStringLiteral("update TBPATEREIGNIS_ set VCSURROGAT_ = 'ENEU' where VCSURROGAT_ = '%1'").arg(e)});
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBLBDMPARAUSW_ where VCPATEREIGNISSUR_ = 'ENEU'")),
              1);
}

// The two calls use separate connections, each with a commit, so the second call can find the
// patient only in the database and not in some state of the first connection.
TEST_F(UpdatedDatabase, EmergencyPatientIsCreatedOnceAndKeepsItsKey) {
    QStringList keys;
    for (int i = 0; i < 2; ++i) {
        auto db = attach();
        fb::Transaction tr(db.get());
        fb::StoredProcedure sp(db.get(), &tr, QStringLiteral("SPGETCREATEEMERGENCY_"));
        sp.prepare();
        sp.param(QStringLiteral("VCSPRACHE_")).setString(QStringLiteral("D"));
        sp.execProc();
        keys << sp.output(QStringLiteral("VCPKNOTFALL_")).asString();
        tr.commit();
    }
    EXPECT_FALSE(keys[0].isEmpty());
    EXPECT_EQ(keys[0], keys[1]);
    // Counted by name as well, because equal keys alone would not show a second emergency patient
    // made beside the first.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCNAME_ = '### NOTFALL ###'")), 1);
    EXPECT_EQ(
        one(QStringLiteral("select VCGESCHLECHT_ from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(keys[0])),
        QStringLiteral("U"));
}

// The first text script replaces the whole table, which the foreign row FREMD shows: it is gone
// afterwards. Its 560 rows over 112 short names make five per name. After the other three scripts
// there are 116 names with 576 rows, four fewer than five for each.
TEST_F(UpdatedDatabase, TextStepsLeave560RowsAfterT1And576AfterAllFour) {
    exec({QStringLiteral("insert into TBSTRINGSINT_ (VCSPRACHE_, VCKUERZEL_, VCTEXTKURZ_, VCTEXTLANG_) "
                         "values ('D', 'FREMD', 'x', 'y')")});
    ASSERT_EQ(
        runUpdateScript(name_, schema::maintenanceLogin(), kPassword, QStringLiteral("ibsStringsVers19NK")),
        QString());
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBSTRINGSINT_")), 560);
    EXPECT_EQ(count(QStringLiteral("select count(distinct VCKUERZEL_) from TBSTRINGSINT_")), 112);
    for (const char* script : {"ibsStringsVers111IPNQARV", "ibsVers20RehaTexte", "ibsVers20RehaFT"}) {
        ASSERT_EQ(runUpdateScript(name_, schema::maintenanceLogin(), kPassword, QLatin1String(script)),
                  QString());
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBSTRINGSINT_")), 576);
    EXPECT_EQ(count(QStringLiteral("select count(distinct VCKUERZEL_) from TBSTRINGSINT_")), 116);
    // One of the combinations that has no row: the scripts give this short name no entry for the
    // language F.
    EXPECT_EQ(count(QStringLiteral(
                  "select count(*) from TBSTRINGSINT_ where VCKUERZEL_ = 'TRBFSTKG' and VCSPRACHE_ = 'F'")),
              0);
    // The umlaut shows that the text of the scripts reaches the table in the right character set;
    // the row count would not notice a garbled letter.
    EXPECT_EQ(one(QStringLiteral(
                  "select VCTEXTLANG_ from TBSTRINGSINT_ where VCKUERZEL_ = 'M' and VCSPRACHE_ = 'D'")),
              QStringLiteral("männlich"));
    EXPECT_EQ(one(QStringLiteral(
                  "select VCTEXTLANG_ from TBSTRINGSINT_ where VCKUERZEL_ = 'NOTFALL' and VCSPRACHE_ = 'F'")),
              QStringLiteral("### CAS D'URGENCE ###"));
    EXPECT_EQ(one(QStringLiteral(
                  "select VCTEXTKURZ_ from TBSTRINGSINT_ where VCKUERZEL_ = 'UIPN' and VCSPRACHE_ = 'E'")),
              QStringLiteral("Fitness-Test"));
}

// The patient has two examinations, but the kind UOHNETEXT has no entry in the text table. The
// list procedure joins the texts and so returns only the other one, with its short text and the
// mark that its findings are written.
TEST_F(UpdatedDatabase, ExaminationListShowsFindingsOfKindsThatHaveAText) {
    const auto [p, e] = patientWithExamination(QStringLiteral("L"), QStringLiteral("UREKG"));
    exec({QStringLiteral("insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) values ('EL2', "
                         "'%1', 'UOHNETEXT')")
              .arg(p),
          QStringLiteral("insert into TBUPARAUSW_ (VCSURROGAT_, VCUEREIGNISSUR_, VCPATEREIGNISSUR_, "
                         "VCPATSUR_, VCEREIGNIS_, BBEFUNDET_) "
                         "values ('NEWSUR', 'LL1', '%1', '%2', 'UREKGPARAUSW', 1)")
              .arg(e, p)});
    auto db = attach();
    fb::Transaction tr(db.get());
    fb::Statement st(
        tr,
        QStringLiteral("select VCSURROGAT_, VCTEXTKURZ_, BBEFUNDET_ from SPGETUTRLIST_('%1', null)").arg(p));
    st.execute();
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.field(0).asString(), e);
    EXPECT_EQ(st.field(1).asString(), QStringLiteral("Ruhe-EKG"));
    EXPECT_EQ(st.field(2).asInteger(), 1);
    EXPECT_FALSE(st.next());
}

// Only one of the two sub-records asked for exists. The procedure still has to return its row of
// outputs, with null for the missing one, so that a caller can tell that this sub-record is yet to
// be made.
TEST_F(UpdatedDatabase, KeyProcedureGivesNullForAMissingSubRecord) {
    const auto [p, e] = patientWithExamination(QStringLiteral("H"), QStringLiteral("ULZEKG"));
    exec({insertSubRecord(QStringLiteral("TBLZEKGPARAUFN_"), QStringLiteral("LH1"), e, p,
                          QStringLiteral("ULZEKGPARAUFN"))});
    auto db = attach();
    fb::Transaction tr(db.get());
    fb::StoredProcedure sp(db.get(), &tr, QStringLiteral("SPGETLZEKGSUR_"));
    sp.prepare();
    sp.param(QStringLiteral("VCPATEREIGNISSUR_")).setString(e);
    sp.execProc();
    EXPECT_TRUE(sp.output(QStringLiteral("VCLZEKGHESSUR_")).isNull());
    EXPECT_EQ(sp.output(QStringLiteral("VCLZEKGPARAUFNSUR_")).asString(),
              one(QStringLiteral("select VCSURROGAT_ from TBLZEKGPARAUFN_ where VCUEREIGNISSUR_ = 'LH1'")));
}

// With the log on, one change by a login also writes the link and log tables through triggers, so
// a missing right on any of them would stop everyday work. Running the same statements under each
// login shows which one lacks a right.
TEST_F(UpdatedDatabase, EverySuiteLoginMayStoreAnExaminationWithTheChangeLogOn) {
    ASSERT_EQ(runUpdateScript(name_, schema::maintenanceLogin(), kPassword,
                              QStringLiteral("ibsRehaHL7TrLogEventActive")),
              QString());
    int n = 0;
    for (const QString& login : schema::suiteLogins()) {
        SCOPED_TRACE(login.toStdString());
        ++n;
        // The first patient key is made by the server, so the statements after it find the patient
        // by its name. The number keeps the logins' rows apart: the first login works with R1,
        // ER1, LR1 and LB1. The last statement needs the right to the generator.
        EXPECT_NO_THROW(exec(
            {QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_) values ('NEWSUR', 'R%1')").arg(n),
             QStringLiteral("insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) "
                            "select 'ER%1', VCSURROGAT_, 'ULZEKG' from TBPATIENT_ where VCNAME_ = 'R%1'")
                 .arg(n),
             QStringLiteral(
                 "insert into TBLZEKGPARAUFN_ (VCSURROGAT_, VCUEREIGNISSUR_, VCPATEREIGNISSUR_, VCPATSUR_) "
                 "select 'NEWSUR', 'LR%1', VCSURROGAT_, VCPATSUR_ from TBPATEREIGNIS_ where VCSURROGAT_ = "
                 "'ER%1'")
                 .arg(n),
             QStringLiteral(
                 "insert into TBBLOBS_ (VCSURROGAT_, VCUEREIGNISSUR_, VCPATEREIGNISSUR_, VCPATSUR_) "
                 "select 'NEWSUR', 'LB%1', VCSURROGAT_, VCPATSUR_ from TBPATEREIGNIS_ where VCSURROGAT_ = "
                 "'ER%1'")
                 .arg(n),
             QStringLiteral("update TBPATIENT_ set VCVORNAME_ = 'V' where VCNAME_ = 'R%1'").arg(n),
             QStringLiteral("select gen_id(GENCCID_, 1) from rdb$database")},
            login));
    }
    // The log names the login behind each change. As many distinct names as there are logins means
    // that each update was logged, and under its own name.
    EXPECT_EQ(count(QStringLiteral(
                  "select count(distinct t.USER_NAME) from IBE$LOG_TABLES t join IBE$LOG_FIELDS f on "
                  "f.LOG_TABLES_ID = t.ID "
                  "where t.TABLE_NAME = 'TBPATIENT_' and t.OPERATION = 'U' and f.FIELD_NAME = 'VCVORNAME_'")),
              schema::suiteLogins().size());
}

// Deleting a blob row only queues the name of its raw file; the file itself goes later, when the
// queue is worked off. The test follows three blobs through that: the database's own file, a name
// that leads out of the folder, and content that is no reference.
TEST_F(UpdatedDatabase, RawFileOfADeletedBlobIsDeletedAfterCommitOnlyInsideTheRawFolder) {
    const QString raw = dir_.path() + QStringLiteral("/RAW");
    ASSERT_TRUE(QDir().mkpath(raw));
    QFile keep(dir_.path() + QStringLiteral("/outside.dat"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    // The folder serves this database; only a name that carries its identity is its own.
    const QString identity = schema::establishDatabaseIdentity(*attach());
    // Marks the folder as serving this database. The marker permits the folder, while the identity
    // in the file name built next permits the single file.
    rawfolder::addDatabase(raw, identity);
    const QString insideName = rawfolder::withOwner(QStringLiteral("LZE1.RAW"), identity);
    QFile inside(raw + QLatin1Char('/') + insideName);
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();
    // Builds the stored form of a reference byte by byte, apart from buildRawFileReference: the
    // prefix, two zero bytes, a length of four bytes, the name and two more zero bytes. The length
    // counts the name and one zero: "../outside.dat" has 14 characters, so 15 is stored and the
    // reference is 35 bytes long.
    auto reference = [](const QByteArray& name) {
        QByteArray r("ExtDBRawFile|");
        r.append(2, '\0');
        const qint32 n = static_cast<qint32>(name.size() + 1);
        r.append(reinterpret_cast<const char*>(&n), 4);
        return r + name + QByteArray(2, '\0');
    };
    const auto [p, e] = patientWithExamination(QStringLiteral("B"), QStringLiteral("ULZEKG"));
    insertBlobs(p, e,
                {{QStringLiteral("B1"), reference(insideName.toLatin1())},
                 {QStringLiteral("B2"), reference("../outside.dat")},
                 {QStringLiteral("B3"), QByteArray("plain content")}});
    {
        // A rolled-back delete queues nothing.
        auto db = attach();
        // The trigger writes the queue in the same transaction as the deletion, so a rollback
        // takes back both. Otherwise a recording could be deleted while its row is still there.
        fb::Transaction tr(db.get());
        fb::Statement st(tr, QStringLiteral("delete from TBBLOBS_"));
        st.execute();
        tr.rollback();
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBROHDATEILOESCHEN_")), 0);
    exec({QStringLiteral("delete from TBBLOBS_")});
    // Three rows are deleted but two names are queued, since B3 does not begin like a reference.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBROHDATEILOESCHEN_")), 2);

    auto db = attach();
    // The refused name leaves the queue as well as the deleted one, so it is not tried again at
    // each later run; the final count of 0 shows that.
    const schema::RawFileCleanup r = schema::deleteQueuedRawFiles(*db, raw);
    EXPECT_EQ(r.deleted, 1);
    EXPECT_EQ(r.refused, 1);
    EXPECT_FALSE(QFile::exists(raw + QLatin1Char('/') + insideName));
    EXPECT_TRUE(QFile::exists(dir_.path() + QStringLiteral("/outside.dat")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBROHDATEILOESCHEN_")), 0);
}

// Two databases share a raw-data folder (a transfer's destination beside its source). A database's queue
// deletes only the files whose names carry its identity, whatever rows its logins wrote: its everyday
// login copying the other database's identity into the system parameter earlier releases kept it in, and
// a blob row naming the other database's recording (inserted and deleted to queue it), leave that
// recording alone. A name of an earlier release carries no identity and stays in any folder. The folder's
// marker is never deleted.
TEST_F(UpdatedDatabase, QueueDeletesOnlyRawFilesWhoseNameCarriesItsIdentity) {
    // The identity is established before the second database is copied. That copy comes from the
    // template, which has no identity, so it gets a different one.
    const QString identity = schema::establishDatabaseIdentity(*attach());
    const QString otherName = dir_.path() + QStringLiteral("/andere.cdb");
    copyTemplateDatabase(templatePath_, otherName);
    const QString other =
        schema::establishDatabaseIdentity(*attachAs(otherName, QStringLiteral("EKG"), kPassword));
    const QString shared = dir_.path() + QStringLiteral("/RAW/");
    const QString own = dir_.path() + QStringLiteral("/EIGEN/");
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_TRUE(QDir().mkpath(own));
    rawfolder::addDatabase(shared, other);
    rawfolder::addDatabase(shared, identity);
    rawfolder::addDatabase(own, identity);
    // The everyday login takes the other database's identity where earlier releases kept it.
    exec({QStringLiteral("update TBSYSTEM_ set VCINHALT_ = '%1' where VCKEY1_ = 'Datenbank' and VCKEY2_ = "
                         "'Kennung'")
              .arg(other),
          QStringLiteral("insert into TBSYSTEM_ (VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, VCKEY5_, VCINHALT_) "
                         "values ('Datenbank', 'Kennung', '*', '*', '*', '%1')")
              .arg(other)});
    // The folders are held as pointers to the two variables above, which lets the loops below pick
    // the cases of one folder by comparing addresses.
    const struct {
        const char* name;
        const QString* folder;
        QString file;
        bool stays;
    } cases[] = {
        {"the other database's recording", &shared, rawfolder::withOwner(QStringLiteral("LZR1.LZE"), other),
         true},
        {"an earlier release's name, shared folder", &shared, QStringLiteral("LZR2.LZE"), true},
        {"its own recording", &shared, rawfolder::withOwner(QStringLiteral("LZR3.LZE"), identity), false},
        {"the marker", &shared, rawfolder::markerName(), true},
        {"the other database's recording, own folder", &own,
         rawfolder::withOwner(QStringLiteral("LZR4.LZE"), other), true},
        {"an earlier release's name, own folder", &own, QStringLiteral("LZR5.LZE"), true},
        {"its own recording, own folder", &own, rawfolder::withOwner(QStringLiteral("LZR6.LZE"), identity),
         false},
    };
    const auto [p, e] = patientWithExamination(QStringLiteral("Q"), QStringLiteral("ULZEKG"));
    // Read before anything is queued, so that the end of the test can show that the marker was
    // neither deleted nor rewritten.
    const QByteArray markerBefore = readFile(shared + rawfolder::markerName());
    int n = 0;
    // The folders are taken one after the other, because working off the queue empties it. With
    // the names of both folders queued together, the first run would use up the names that belong
    // to the second.
    for (const QString* folder : {&shared, &own}) {
        // The crafted rows: inserted and deleted again, which queues every name; the queue is emptied for
        // the folder at hand.
        QList<QPair<QString, QByteArray>> rows;
        for (const auto& c : cases) {
            if (c.folder != folder)
                continue;
            // The marker exists already, and writing over it would destroy the list of databases
            // that permits the folder.
            if (c.file != rawfolder::markerName())
                writeFile(*c.folder + c.file, "samples");
            // The counter runs on over both folders: the four shared cases get Q0 to Q3 and the
            // other three Q4 to Q6.
            rows.append({QStringLiteral("Q%1").arg(n++), buildRawFileReference(c.file.toLatin1())});
        }
        insertBlobs(p, e, rows);
        exec({QStringLiteral("delete from TBBLOBS_ where VCSURROGAT_ starting with 'Q'")});
        schema::deleteQueuedRawFiles(*attach(), *folder);
    }
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(*c.folder + c.file), c.stays) << c.name;
    EXPECT_EQ(readFile(shared + rawfolder::markerName()), markerBefore);
}

// Another creation commits its copy's reference and removes the copy's mark while the clean-up is under
// way: the clean-up must keep the copy. The creation (a thread here) commits shortly after the clean-up
// has listed the raw folder; its reference lies in an early row of a table of thousands, which a scan that
// started before the commit has passed already.
TEST_F(UpdatedDatabase, RawFileCommittedWhileTheCleanUpRunsIsKept) {
    // Builds a race with a known outcome: the clean-up lists the copy while its mark is there, and
    // the reference that justifies the copy is committed only afterwards.
    const QString raw = dir_.path() + QStringLiteral("/RAW");
    ASSERT_TRUE(QDir().mkpath(raw));
    const QString name = QStringLiteral("LZR20261215021500abcdef01.LZE");
    const auto [p, e] = patientWithExamination(QStringLiteral("R"), QStringLiteral("ULZEKG"));
    QList<QPair<QString, QByteArray>> rows;
    // R0 goes in first and so lies early in the table. The other 8000 rows only give a scan enough
    // to read that the commit falls into it.
    for (int i = 0; i < 8001; ++i)
        rows.append({QStringLiteral("R%1").arg(i), QByteArray(300, i == 0 ? 's' : 'v')});
    insertBlobs(p, e, rows);
    const QString identity = schema::establishDatabaseIdentity(*attach());

    // The creation: its copy written under its held mark, its signal's reference stored, not yet
    // committed.
    std::unique_ptr<QFile> mark = schema::markRawFileUnfinished(raw + QLatin1Char('/') + name, identity);
    QFile copy(raw + QLatin1Char('/') + name);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    ASSERT_EQ(copy.write(QByteArray(4096, 's')), 4096);
    copy.close();
    // The creation has a connection of its own, which the main thread does not touch between
    // starting the other thread and joining it. The update stays uncommitted for now, so another
    // connection still sees the old content of R0.
    auto creationDb = attach();
    fb::Transaction creation(creationDb.get());
    fb::Statement signal(creation,
                         QStringLiteral("update TBBLOBS_ set BLINHALT_ = :B where VCSURROGAT_ = 'R0'"));
    signal.param(QStringLiteral("B")).setBlob(buildRawFileReference(name.toLatin1()));
    signal.execute();

    // The watch is set after the copy and its mark were written, so their openings are not
    // reported. It is set before the thread starts and before the clean-up runs, so that the
    // opening of the folder cannot be missed.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(raw).constData(), IN_OPEN), 0);
    std::atomic<bool> committed = false;
    std::thread other([&] {
        // The first opening of the folder is the clean-up's listing.
        alignas(inotify_event) char events[4096];
        // The read blocks until the folder is opened. The pause then lets the clean-up move on
        // from its listing, so the commit arrives in the middle of its work.
        if (::read(watch, events, sizeof events) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // The commit comes before the removal of the mark, as in a real creation. In the other
            // order there would be a moment in which the copy has neither a mark nor a stored
            // reference.
            creation.commit();
            schema::finishRawFile(mark);
            committed = true;
        }
    });
    auto db = attach();
    const int removed = schema::removeUnfinishedRawFiles(*db, raw);
    // Joined before the first ASSERT: a fatal failure returns from the test, and destroying a
    // thread that is still joinable ends the whole process. After the join, the values the thread
    // wrote can be read.
    other.join();
    ::close(watch);

    ASSERT_TRUE(committed);
    // The content of R0 was 300 bytes long and is now as long as the reference, which proves that
    // the commit took effect. Without this, a kept file could have another cause.
    EXPECT_EQ(one(QStringLiteral("select octet_length(BLINHALT_) from TBBLOBS_ where VCSURROGAT_ = 'R0'")),
              QString::number(buildRawFileReference(name.toLatin1()).size()));
    EXPECT_EQ(removed, 0);
    EXPECT_TRUE(QFile::exists(raw + QLatin1Char('/') + name));
    // The clean-up made no mark of its own.
    EXPECT_EQ(QDir(raw).entryList(QDir::Files), QStringList{name});
}

// A mark left behind with nobody holding it: the copy goes unless a stored blob refers to it (the creation
// was killed between its commit and the removal of the mark); a held mark is a creation still running.
// The raw folder is the workstation's, shared by every database it works on: a mark naming another
// database, or none (made before marks named their database), is that database's to decide on and stays
// with its copy; a mark naming any identity this database was ever given is its own.
TEST_F(UpdatedDatabase, UnfinishedRawFileGoesOnlyWhenNoStoredBlobOfItsOwnDatabaseRefersToIt) {
    // Runs one clean-up over copies that differ in three things: what the database stores about
    // them, whether the mark is held, and whose identity the mark names. The copy and its mark are
    // judged separately, because a finished copy keeps its file but loses its mark.
    const QString raw = dir_.path() + QStringLiteral("/RAW");
    ASSERT_TRUE(QDir().mkpath(raw));
    const auto [p, e] = patientWithExamination(QStringLiteral("U"), QStringLiteral("ULZEKG"));
    const QString identity = schema::establishDatabaseIdentity(*attach());
    ASSERT_FALSE(identity.isEmpty());
    // A row of the system parameter earlier releases kept the identity in, which any login may write,
    // names no identity of the database.
    const QString second = QUuid::createUuid().toString();
    exec({QStringLiteral("insert into TBSYSTEM_ (VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, VCKEY5_, VCINHALT_) "
                         "values ('Datenbank', 'Kennung', '*', '*', '*', '%1')")
              .arg(second)});
    // SecondOfThis stands for the identity written into the system parameter above. It is treated
    // like a foreign one, so copies marked with it stay.
    enum Owner { This, SecondOfThis, Other, Nobody };
    const struct {
        const char* name;
        const char* stored; // the blob stored for it, if any
        bool held;
        Owner owner;
        bool stays;
        bool markStays;
    } cases[] = {
        {"LZR1.LZE", nullptr, false, This, false, false},
        {"LZR2.LZE", "reference", false, This, true, false},
        {"LZR3.LZE", "reference and bytes of a longer earlier one", false, This, true, false},
        {"LZR4.LZE", nullptr, true, This, true, true},
        {"LZR5.LZE", "reference of another file", false, This, false, false},
        {"LZR6.LZE", nullptr, false, SecondOfThis, true, true},
        {"LZR7.LZE", nullptr, false, Other, true, true},
        {"LZR8.LZE", nullptr, false, Nobody, true, true},
    };
    const QString other = QUuid::createUuid().toString();
    // Declared outside the loop so that the held marks keep their locks until the clean-up has
    // run. If they were released earlier, LZR4 would look abandoned.
    std::vector<std::unique_ptr<QFile>> held;
    QList<QPair<QString, QByteArray>> stored;
    for (const auto& c : cases) {
        const QString path = raw + QLatin1Char('/') + QLatin1String(c.name);
        const QString owner = c.owner == This           ? identity
                              : c.owner == SecondOfThis ? second
                              : c.owner == Other        ? other
                                                        : QString();
        // The mark is made before the copy, in the order a creation follows, so that the copy
        // never exists without one.
        std::unique_ptr<QFile> mark = schema::markRawFileUnfinished(path, owner);
        QFile copy(path);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write("samples");
        copy.close();
        if (c.held)
            held.push_back(std::move(mark)); // else the mark stays, its lock goes with the object
        if (c.stored == nullptr)
            continue;
        // A reference may be followed by remains of a longer one: for LZR3 ten characters and two
        // zero bytes are appended, and the name has to be read by its own length. For LZR5 the
        // stored name is LZR5.LZEX, which begins like the copy's name but is not it, so a
        // comparison of the beginning alone would keep the wrong file.
        QByteArray content = buildRawFileReference(QByteArray(c.name));
        if (QByteArray(c.stored).contains("longer"))
            content += QByteArray("LONGER.LZE", 10) + QByteArray(2, '\0');
        if (QByteArray(c.stored).contains("another"))
            content = buildRawFileReference(QByteArray(c.name) + "X");
        // The size is taken before the row is appended, so the three stored rows get the keys U0,
        // U1 and U2.
        stored.append({QStringLiteral("U%1").arg(stored.size()), content});
    }
    insertBlobs(p, e, stored);

    auto db = attach();
    // The result counts removed copies, here LZR1 and LZR5. The marks taken away from LZR2 and
    // LZR3, whose copies stay, are not part of it.
    EXPECT_EQ(schema::removeUnfinishedRawFiles(*db, raw), 2);
    for (const auto& c : cases) {
        const QString path = raw + QLatin1Char('/') + QLatin1String(c.name);
        EXPECT_EQ(QFileInfo::exists(path), c.stays) << c.name;
        EXPECT_EQ(QFileInfo::exists(path + QStringLiteral(".unfinished")), c.markStays) << c.name;
    }
}

// A creation whose save failed gives its own copy up while it holds the mark: copy and mark go, except a
// copy the database refers to (a commit whose answer was lost) and a copy whose database cannot be
// asked, which stay for a later clean-up. Without a database (no save was tried) the copy goes.
TEST_F(UpdatedDatabase, CopyGivenUpByItsCreationGoesUnlessTheDatabaseRefersToIt) {
    // Differs from the clean-up tests in that the creation itself gives up the copy, with the mark
    // still in its hands, so the lock is no obstacle.
    const QString raw = dir_.path() + QStringLiteral("/RAW");
    ASSERT_TRUE(QDir().mkpath(raw));
    const auto [p, e] = patientWithExamination(QStringLiteral("G"), QStringLiteral("ULZEKG"));
    const QString identity = schema::establishDatabaseIdentity(*attach());
    // Stored before the loop, so that LZR2 is already referred to when it is given up, as after a
    // commit that succeeded without the creation learning of it.
    insertBlobs(p, e, {{QStringLiteral("G0"), buildRawFileReference(QByteArray("LZR2.LZE"))}});
    auto db = attach();
    // Never connected, so asking it about references cannot succeed. This differs from the null
    // pointer of LZR3, which says that there is no database to ask.
    fb::Attachment unconnected;
    const struct {
        const char* name;
        fb::Attachment* db;
        bool stays;
        bool markStays;
    } cases[] = {
        {"LZR1.LZE", db.get(), false, false},
        {"LZR2.LZE", db.get(), true, false},
        {"LZR3.LZE", nullptr, false, false},
        {"LZR4.LZE", &unconnected, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = raw + QLatin1Char('/') + QLatin1String(c.name);
        std::unique_ptr<QFile> mark = schema::markRawFileUnfinished(path, identity);
        QFile copy(path);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write("samples");
        copy.close();
        // The result is true when the copy was deleted. The pointer is empty afterwards in each
        // case, even for LZR4, whose mark file stays on the disk; the lock does not outlive the
        // call, so a later clean-up can decide.
        EXPECT_EQ(schema::discardRawFile(c.db, mark), !c.stays);
        EXPECT_FALSE(mark);
        EXPECT_EQ(QFileInfo::exists(path), c.stays);
        EXPECT_EQ(QFileInfo::exists(path + QStringLiteral(".unfinished")), c.markStays);
    }
}

// The identity is the database's own: given once, read alike over every attachment, and another
// database (made from the same template file) gets one of its own.
TEST_F(UpdatedDatabase, DatabaseIdentityIsGivenOnceAndNamesOnlyItsDatabase) {
    // Reads the identity without giving one, unlike establishDatabaseIdentity. The transaction is
    // started by hand because no statement is made here that the test could execute first.
    auto read = [](fb::Attachment& db) {
        fb::Transaction tr(&db, fb::Transaction::readOnlyCommittedParams());
        tr.start();
        return schema::databaseIdentity(tr);
    };
    // The template has no identity. If it had one, all its copies would share it, and each could
    // delete the raw files of the others.
    EXPECT_EQ(read(*attach()), QString());
    const QString identity = schema::establishDatabaseIdentity(*attach());
    EXPECT_FALSE(QUuid::fromString(identity).isNull()) << identity.toStdString();
    EXPECT_EQ(schema::establishDatabaseIdentity(*attach()), identity);
    EXPECT_EQ(read(*attach(QStringLiteral("DORNAX"))), identity);
    // Kept in the database's own description, which only its owner may change, beside the life the
    // database was created with.
    const QString description = one(QStringLiteral("select RDB$DESCRIPTION from RDB$DATABASE"));
    // The description has to consist of exactly these two lines in this order, so adding the
    // identity has neither replaced the line that was there nor been written twice.
    EXPECT_EQ(description.split(QLatin1Char('\n')),
              QStringList({fb::lifeLinePrefix() + fb::lifeInDescription(description),
                           QStringLiteral("Datenbankkennung ") + identity}))
        << description.toStdString();
    EXPECT_FALSE(fb::lifeInDescription(description).isEmpty()) << description.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBSYSTEM_ where VCKEY1_ = 'Datenbank' and VCKEY2_ = "
                                   "'Kennung'")),
              0);

    const QString otherName = dir_.path() + QStringLiteral("/andere.cdb");
    copyTemplateDatabase(templatePath_, otherName);
    const QString other =
        schema::establishDatabaseIdentity(*attachAs(otherName, QStringLiteral("EKG"), kPassword));
    EXPECT_FALSE(other.isEmpty());
    EXPECT_NE(other, identity);

    // A database of this computer that an earlier release gave its identity keeps it: its raw files'
    // names carry it.
    const QString earlierName = dir_.path() + QStringLiteral("/frueher.cdb");
    // Here the old system parameter is filled before an identity is established, and its value is
    // taken over. Once the description holds an identity, such a row no longer counts, as the
    // queue test shows.
    copyTemplateDatabase(templatePath_, earlierName);
    const QString earlier = QUuid::createUuid().toString(QUuid::WithBraces);
    {
        auto db = attachAs(earlierName, QStringLiteral("EKG"), kPassword);
        fb::Transaction tr(db.get());
        fb::Statement st(tr, QStringLiteral("insert into TBSYSTEM_ (VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, "
                                            "VCKEY5_, VCINHALT_) values ('Datenbank', 'Kennung', '*', '*', "
                                            "'*', :ID)"));
        st.param(QStringLiteral("ID")).setString(earlier);
        st.execute();
        tr.commit();
    }
    EXPECT_EQ(schema::establishDatabaseIdentity(*attachAs(earlierName, QStringLiteral("EKG"), kPassword)),
              earlier);
}

// The identity is given to the database this connection opened, also when a name for the next connect
// was set meanwhile: that other database keeps its own identity, and this one is not handed it.
TEST_F(UpdatedDatabase, DatabaseIdentityIsGivenToTheConnectedDatabaseNotToTheNextOne) {
    // The other database gets its identity first, so a mix-up would show in both directions: as a
    // wrong result here or as a changed identity there.
    const QString nextName = dir_.path() + QStringLiteral("/naechste.cdb");
    copyTemplateDatabase(templatePath_, nextName);
    const QString next =
        schema::establishDatabaseIdentity(*attachAs(nextName, QStringLiteral("EKG"), kPassword));
    auto db = attach();
    // Sets the name for a later connect while the open connection stays with the first database.
    // Code that asked for the name instead of the connection would now work on the wrong file.
    db->setDatabaseName(nextName);
    const QString identity = schema::establishDatabaseIdentity(*db);
    EXPECT_FALSE(QUuid::fromString(identity).isNull()) << identity.toStdString();
    EXPECT_NE(identity.toStdString(), next.toStdString());
    const auto read = [](fb::Attachment& reader) {
        fb::Transaction tr(&reader, fb::Transaction::readOnlyCommittedParams());
        tr.start();
        return schema::databaseIdentity(tr);
    };
    // Both databases are read again over new connections, which shows what was stored and not just
    // what the call returned.
    EXPECT_EQ(read(*attach()).toStdString(), identity.toStdString());
    EXPECT_EQ(read(*attachAs(nextName, QStringLiteral("EKG"), kPassword)).toStdString(), next.toStdString());
}

// A creation's mark names the database its copy is committed to, rewritten in place (its lock kept)
// when the copy was made while another database was connected.
TEST_F(UpdatedDatabase, RawFileMarkIsRewrittenForTheDatabaseOfTheCommit) {
    // Looks at the text of the mark after each change of its owner. The text has to be replaced as
    // a whole: when a long identity gives way to an empty line, nothing of the old one may remain
    // behind.
    const QString raw = dir_.path() + QStringLiteral("/RAW");
    ASSERT_TRUE(QDir().mkpath(raw));
    const QString path = raw + QStringLiteral("/LZR1.LZE");
    const QString identity = schema::establishDatabaseIdentity(*attach());
    auto text = [&path] {
        QFile f(path + QStringLiteral(".unfinished"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QStringLiteral("<none>");
    };

    // The first line names the database, the second the computer whose creation made the copy.
    const QString computer = QStringLiteral("Rechner ") +
                             QString::fromLatin1(QSysInfo::machineUniqueId().toHex()) + QLatin1Char('\n');
    // The mark first names a random identity, as if another database had been connected when the
    // copy was made.
    std::unique_ptr<QFile> mark = schema::markRawFileUnfinished(path, QUuid::createUuid().toString());
    schema::assignRawFile(*mark, identity);
    EXPECT_EQ(text(), identity + QLatin1Char('\n') + computer);
    schema::assignRawFile(*mark, QString()); // a database without an identity: the mark names none
    EXPECT_EQ(text(), QLatin1Char('\n') + computer);
    schema::assignRawFile(*mark, identity);
    EXPECT_EQ(text(), identity + QLatin1Char('\n') + computer);
    // Still held: a clean-up leaves it.
    EXPECT_FALSE(schema::removeUnfinishedRawFile(*attach(), raw, QStringLiteral("LZR1.LZE")));
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".unfinished")));
}

// Whether a mark's lock is seen is decided by the database this connection opened (here a file of this
// computer), not by a server named meanwhile for the next connect: an abandoned copy made on another
// computer, no longer referred to, is still removed with its mark.
TEST_F(UpdatedDatabase, AbandonedCopyIsJudgedByTheConnectedDatabaseNotTheNextOne) {
    // Combines two things that could each mislead the clean-up: a mark that names another
    // computer, and a connection whose next name is on a server. The open connection is to a local
    // file, so the free lock can be believed and the copy goes.
    const QString raw = dir_.path() + QStringLiteral("/RAW");
    ASSERT_TRUE(QDir().mkpath(raw));
    const QString path = raw + QStringLiteral("/LZR1.LZE");
    const QString identity = schema::establishDatabaseIdentity(*attach());
    {
        std::unique_ptr<QFile> mark = schema::markRawFileUnfinished(path, identity);
        // Made by another computer's creation, which ended without its commit.
        const QByteArray text = identity.toLatin1() + "\nRechner 0123456789abcdef\n";
        // The text is replaced through the open mark, so the file and its lock stay the same.
        // Without the resize, the end of a longer old text would remain. The lock goes with the
        // end of the block, which makes the mark an abandoned one.
        ASSERT_TRUE(mark->seek(0) && mark->resize(0) && mark->write(text) == text.size() && mark->flush());
        QFile copy(path);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write("samples");
    }
    auto db = attach();
    // By this name alone locks could not be relied on, as the table of the next test shows for
    // names with a host, and the copy would have to stay.
    db->setDatabaseName(QStringLiteral("praxisserver/3050:/srv/daten/zelkova.cdb"));
    EXPECT_TRUE(schema::removeUnfinishedRawFile(*db, raw, QStringLiteral("LZR1.LZE")));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".unfinished")));
}

// Where a mark's lock may not be seen by every computer that writes into the raw folder, no copy is taken
// for abandoned.
TEST(RawFileLocks, AreReliedOnOnlyForALocalDatabaseFileOnALocalFileSystem) {
    // Both conditions have to hold. A name with a host counts as not local even for localhost, and
    // an unknown file system, given here as an empty name, counts as not local too. Of the fuse
    // file systems only fuseblk is accepted, the one for block devices. In doubt a copy is kept
    // rather than deleted.
    const struct {
        const char* database;
        const char* fileSystem;
        bool local;
    } cases[] = {
        {"/daten/zelkova.cdb", "ext4", true},
        {"/daten/zelkova.cdb", "xfs", true},
        {"/daten/zelkova.cdb", "tmpfs", true},
        {"/daten/zelkova.cdb", "fuseblk", true},
        {"/daten/zelkova.cdb", "nfs4", false},
        {"/daten/zelkova.cdb", "cifs", false},
        {"/daten/zelkova.cdb", "fuse.sshfs", false},
        {"/daten/zelkova.cdb", "fuse.rclone", false},
        {"/daten/zelkova.cdb", "", false},
        {"praxisserver:/daten/zelkova.cdb", "ext4", false},
        {"praxisserver/3050:/daten/zelkova.cdb", "ext4", false},
        {"localhost:/daten/zelkova.cdb", "ext4", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(schema::rawFileLocksAreLocal(QString::fromLatin1(c.database), QByteArray(c.fileSystem)),
                  c.local)
            << c.database << " on " << c.fileSystem;
    }
}

// The clean-up of the first step runs before the long-term ECG tables have their keys: rows that a link
// row still knows are repaired from it, rows of a vanished patient, examination or link row go.
TEST(SchemaCleanUp, LongTermEcgRowsAreRepairedFromTheirLinkRowsAndOrphansDeleted) {
    // Used here only for its folder, which holds a database built step by step, as the shared
    // template is long past the state this clean-up is meant for.
    const FbTestDatabase dir;
    const QString name = dir.folder() + QStringLiteral("/clean.cdb");
    {
        fb::Attachment db;
        db.setDatabaseName(name);
        db.setParams({QStringLiteral("user_name=EKG"), QStringLiteral("password=pw"),
                      QStringLiteral("lc_ctype=WIN1252")});
        schema::createBaseDatabase(db);
    }
    // Stops after the steps that make the table but before those that add its keys. With the
    // foreign keys in place, the broken rows below could not be written.
    for (const char* script : {"ibsVers13", "ibsVers13_2", "ibsVers14"}) {
        ASSERT_EQ(runUpdateScript(name, schema::maintenanceLogin(), kPassword, QLatin1String(script)),
                  QString());
    }
    auto db = attachAs(name, QStringLiteral("EKG"), kPassword);
    auto run = [&](const QString& sql) {
        fb::Transaction tr(db.get());
        fb::Statement st(tr, sql);
        st.execute();
        tr.commit();
    };
    run(QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_) values ('P1', 'A')"));
    run(QStringLiteral(
        "insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) values ('E1', 'P1', 'ULZEKG')"));
    // Each string closes and reopens the quotes, so one argument fills two columns: "R1', 'U1"
    // becomes 'R1', 'U1', the row's key and its link key. The insert trigger makes the link rows
    // U1 and U2.
    for (const char* row : {"R1', 'U1", "R2', 'U2"}) {
        run(QStringLiteral("insert into TBLZEKGPARAUFN_ (VCSURROGAT_, VCUEREIGNISSUR_, VCPATEREIGNISSUR_, "
                           "VCPATSUR_, VCEREIGNIS_) "
                           "values ('%1', 'E1', 'P1', 'ULZEKGPARAUFN')")
                .arg(QLatin1String(row)));
    }
    // R1 lost its link and examination keys and names another patient; its link row still knows it.
    run(QStringLiteral("update TBLZEKGPARAUFN_ set VCUEREIGNISSUR_ = 'FALSCH', VCPATEREIGNISSUR_ = 'FALSCH', "
                       "VCPATSUR_ = 'P9' "
                       "where VCSURROGAT_ = 'R1'"));
    // R2's patient is gone, and with it its link row.
    run(QStringLiteral("update TBLZEKGPARAUFN_ set VCPATSUR_ = 'WEG' where VCSURROGAT_ = 'R2'"));
    // Removes the only thing from which R2 could be repaired. R1 keeps its link row, which still
    // holds the right examination and patient.
    run(QStringLiteral("delete from TBUEREIGNIS_ where VCSURROGAT_ = 'U2'"));

    ASSERT_EQ(
        runUpdateScript(name, schema::maintenanceLogin(), kPassword, QStringLiteral("ibsDeleteLZEKGLeichen")),
        QString());
    fb::Transaction tr(db.get());
    fb::Statement st(
        tr, QStringLiteral(
                "select VCSURROGAT_, VCUEREIGNISSUR_, VCPATEREIGNISSUR_, VCPATSUR_ from TBLZEKGPARAUFN_"));
    st.execute();
    // A single row is left, and its three keys are those of the link row U1, not the wrong values
    // written above.
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.field(0).asString(), QStringLiteral("R1"));
    EXPECT_EQ(st.field(1).asString(), QStringLiteral("U1"));
    EXPECT_EQ(st.field(2).asString(), QStringLiteral("E1"));
    EXPECT_EQ(st.field(3).asString(), QStringLiteral("P1"));
    EXPECT_FALSE(st.next());
}

// The probes of the update steps decide from the catalogue whether a step still has to run. On a new
// base database every probed step must find its work undone, and after all steps none may find any left.
struct Probe {
    // A query that returns one number from the catalogue.
    const char* sql;
    // Says for which numbers the step still has to run. LessThan1 looks for something the step
    // adds, GreaterThan0 for something it removes or corrects, and LessThan6 for rights that must
    // be there for enough logins: with five found, the step runs.
    enum { LessThan1, GreaterThan0, LessThan6 } rule;
    // False for the two probes with GreaterThan0: they look for a state that the base schema does
    // not have, so there is nothing to correct.
    bool runsOnBase;
};
const Probe kProbes[] = {
    {"select count(*) from rdb$relations where rdb$relation_name = 'TBLBDMPARAUFN_'", Probe::LessThan1, true},
    {"select count(*) from rdb$relations where rdb$relation_name = 'TBLZEKGPARAUFN_'", Probe::LessThan1,
     true},
    {"select count(*) from rdb$relation_fields where rdb$field_name = 'BAGVESAKTIV_'", Probe::LessThan1,
     true},
    {"select count(*) from rdb$relation_fields where rdb$field_name = 'VCZUWEISERSUR_'", Probe::LessThan1,
     true},
    {"select count(*) from rdb$relation_fields where rdb$field_name = 'BLFRLASTFREI_'", Probe::LessThan1,
     true},
    {"select count(*) from rdb$relation_fields where rdb$field_name = 'BLFREI10_'", Probe::LessThan1, true},
    {"select count(*) from rdb$relation_fields where rdb$field_name = 'NAGLAST_'", Probe::LessThan1, true},
    {"select count(*) from rdb$relation_constraints where rdb$relation_name = 'TBLZEKGPARAUFN_' "
     "and rdb$constraint_type = 'PRIMARY KEY'",
     Probe::LessThan1, true},
    {"select count(*) from rdb$relation_constraints where rdb$relation_name = 'TBLZEKGPARAUFN_' "
     "and rdb$constraint_type = 'FOREIGN KEY'",
     Probe::LessThan1, true},
    {"select count(*) from rdb$relations where rdb$relation_name = 'TBARCHIVPARAUFN_'", Probe::LessThan1,
     true},
    {"select count(*) from rdb$relations where rdb$relation_name = 'TBLZEKGHES_'", Probe::LessThan1, true},
    {"select count(*) from rdb$functions where rdb$function_name = 'IB_DELRAWFILE'", Probe::LessThan1, true},
    {"select count(*) from rdb$triggers where rdb$trigger_name = 'TRBDTBBLOBS_0' and rdb$relation_name = "
     "'TBBLOBS_'",
     Probe::LessThan1, true},
    {"select count(*) from rdb$ref_constraints where upper(rdb$constraint_name) = 'FK_TBLZEKGHESPPSUR_' "
     "and upper(rdb$update_rule) <> 'CASCADE'",
     Probe::GreaterThan0, false},
    {"select count(*) from rdb$procedures where rdb$procedure_name = 'SPGETUTRLISTOHNEPAT_'",
     Probe::LessThan1, true},
    {"select count(*) from rdb$triggers where rdb$trigger_name = 'TRAUTBLZEKGUPD_'", Probe::GreaterThan0,
     false},
    {"select count(*) from rdb$user_privileges where rdb$relation_name = 'SPGETUTRLISTOHNEPAT_'",
     Probe::LessThan6, true},
    {"select count(*) from rdb$relation_fields where rdb$field_name = 'VCGERAETETYP_' and rdb$relation_name "
     "= 'TBPATTRKDAT_'",
     Probe::LessThan1, true},
    {"select count(*) from rdb$relation_fields where rdb$field_name = 'NHFBESTIMMUNG_' and rdb$relation_name "
     "= 'TBPATTRKDAT_'",
     Probe::LessThan1, true},
    {"select count(*) from rdb$relation_fields where rdb$field_name = 'NHFDURCHSCHNITT_' and "
     "rdb$relation_name = 'TBUTREDAT_'",
     Probe::LessThan1, true},
    {"select count(*) from rdb$procedures where rdb$procedure_name = 'SPGETUREKGNKSUR_'", Probe::LessThan1,
     true},
    {"select count(*) from rdb$functions where rdb$function_name = 'GETFREEDISKSPACEMB'", Probe::LessThan1,
     true},
    {"select count(*) from rdb$relation_fields where rdb$field_name = 'DTENTLASSUNG_' and rdb$relation_name "
     "= 'TBPATIENT_'",
     Probe::LessThan1, true},
    {"select count(*) from rdb$relation_fields where rdb$field_name = 'VCGERAETEKENNUNG_' and "
     "rdb$relation_name = 'TBUPARAUFN_'",
     Probe::LessThan1, true},
    {"select count(*) from rdb$relations where rdb$relation_name = 'TBUEXPORTED_'", Probe::LessThan1, true},
    {"select count(*) from rdb$relations where rdb$relation_name starting with 'IBE$LOG'", Probe::LessThan1,
     true},
};

// Applies one rule to the number found: true means that the step has work left. For LessThan1 a
// count of 0 gives true and a count of 1 gives false.
bool probeRuns(fb::Attachment& db, const Probe& probe) {
    fb::Transaction tr(&db);
    fb::Statement st(tr, QLatin1String(probe.sql));
    st.execute();
    EXPECT_TRUE(st.next());
    const qint64 n = st.field(0).asInt64();
    switch (probe.rule) {
    case Probe::LessThan1:
        return n < 1;
    case Probe::GreaterThan0:
        return n > 0;
    case Probe::LessThan6:
        return n < 6;
    }
    return false;
}

// Checks the probes at both ends of the update. A probe that is wrong at the start would skip its
// step on a new database, and one that is wrong at the end would let the step run again at each
// start.
TEST(SchemaSteps, BaseSchemaLeavesEveryProbedStepToDoAndTheLastStepLeavesNone) {
    const FbTestDatabase dir;
    const QString base = dir.folder() + QStringLiteral("/base.cdb");
    fb::Attachment db;
    db.setDatabaseName(base);
    db.setParams(
        {QStringLiteral("user_name=EKG"), QStringLiteral("password=pw"), QStringLiteral("lc_ctype=WIN1252")});
    schema::createBaseDatabase(db);
    for (const Probe& probe : kProbes) {
        EXPECT_EQ(probeRuns(db, probe), probe.runsOnBase) << probe.sql;
    }
    db.disconnect();
    // The schema tests' template is the base schema brought up to date by every script.
    const QString updated = dir.folder() + QStringLiteral("/updated.cdb");
    copyTemplateDatabase(updatedDatabaseTemplate(kPassword), updated);
    auto after = attachAs(updated, QStringLiteral("EKG"), kPassword);
    // Here each probe has to be false whatever its rule, so runsOnBase plays no part.
    for (const Probe& probe : kProbes) {
        EXPECT_FALSE(probeRuns(*after, probe)) << probe.sql;
    }
}

// A file that another login created (an administrator on a server) still serves the program's login.
TEST(SchemaCreation, DatabaseOfAnotherOwnerServesTheProgramsLogin) {
    // The same steps are run with SYSDBA as the owner. EKG then holds only the rights the scripts
    // grant and none that come from ownership, so a missing grant shows here and not in the tests
    // where EKG owns the database.
    const FbTestDatabase dir;
    const QString name = dir.folder() + QStringLiteral("/admin.cdb");
    ASSERT_EQ(buildUpdatedDatabase(name, kPassword, QStringLiteral("SYSDBA")), QStringList());
    auto db = attachAs(name, QStringLiteral("EKG"), kPassword);
    fb::Transaction tr(db.get());
    // The statements share one transaction, so each sees the rows of those before it without a
    // commit. The server makes the patient's key, and the examination finds the patient by name. A
    // refused statement is reported with its text, and the rest are still tried.
    for (const QString& sql :
         {QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_) values ('NEWSUR', 'Fremd')"),
          QStringLiteral("insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) "
                         "select 'EF', VCSURROGAT_, 'UREKG' from TBPATIENT_ where VCNAME_ = 'Fremd'"),
          QStringLiteral(
              "insert into TBUPARAUSW_ (VCSURROGAT_, VCUEREIGNISSUR_, VCPATEREIGNISSUR_, VCPATSUR_) "
              "select 'NEWSUR', 'LF', VCSURROGAT_, VCPATSUR_ from TBPATEREIGNIS_ where VCSURROGAT_ = 'EF'"),
          QStringLiteral("execute procedure SPGETSURMUL_(3)")}) {
        fb::Statement st(tr, sql);
        EXPECT_NO_THROW(st.execute()) << sql.toStdString();
    }
    tr.commit();
}

// Follows the default database through its states: missing, created but unfinished, and finished.
// Other names must not lead to a new file, or a mistyped path would quietly start an empty
// database.
TEST(SchemaCreation, OnlyTheMissingDefaultDatabaseIsCreated) {
    const FbTestDatabase dir; // a folder of its own, beside a database that is not the default
    const QString defaultPath = dir.folder() + QStringLiteral("/DB/zelkova.cdb");
    // Only sets the name and the parameters; the connection stays closed, as it is before a
    // program's first connect.
    auto configured = [](const QString& name) {
        auto db = std::make_unique<fb::Attachment>();
        db->setDatabaseName(name);
        db->setParams({QStringLiteral("user_name=EKG"), QStringLiteral("password=pw"),
                       QStringLiteral("lc_ctype=WIN1252")});
        return db;
    };
    auto other = configured(dir.folder() + QStringLiteral("/DB/other.cdb"));
    EXPECT_EQ(schema::createDefaultDatabaseIfMissing(*other, defaultPath),
              schema::MissingDatabase::NotAllowed);
    EXPECT_FALSE(QFile::exists(dir.folder() + QStringLiteral("/DB/other.cdb")));

    // A name on a server is reported as present and left to the connect, since the local file
    // system says nothing about it.
    auto server = configured(QStringLiteral("localhost/30500:/data/zelkova.cdb"));
    EXPECT_EQ(schema::createDefaultDatabaseIfMissing(*server, defaultPath), schema::MissingDatabase::Present);

    // The path takes a detour through the parent folder but means the default file, so the
    // comparison cannot be one of plain text.
    auto db = configured(dir.folder() + QStringLiteral("/DB/../DB/zelkova.cdb"));
    EXPECT_EQ(schema::createDefaultDatabaseIfMissing(*db, defaultPath), schema::MissingDatabase::Created);
    EXPECT_FALSE(db->connected());
    EXPECT_TRUE(QFile::exists(defaultPath));
    // Until the first start has finished it, the new file counts as a creation cut short.
    const QString mark = schema::unfinishedMarkPath(defaultPath);
    EXPECT_TRUE(QFile::exists(mark));
    EXPECT_TRUE(schema::isUnfinishedDefaultDatabase(defaultPath));
    // While the mark is there, the file is made anew and the result is Created again, not Present.
    // Only finishDefaultDatabase ends this state by removing the mark.
    EXPECT_EQ(schema::createDefaultDatabaseIfMissing(*db, defaultPath), schema::MissingDatabase::Created);
    schema::finishDefaultDatabase(*db);
    EXPECT_FALSE(QFile::exists(mark));
    EXPECT_EQ(schema::createDefaultDatabaseIfMissing(*db, defaultPath), schema::MissingDatabase::Present);

    db->connect();
    EXPECT_TRUE(fb::DatabaseInfo(*db).forcedWrites());
    fb::Transaction tr(db.get());
    fb::Statement st(tr, QStringLiteral("select count(*) from TBSTRINGSINT_"));
    st.execute();
    ASSERT_TRUE(st.next());
    // The number of texts in the base schema alone; the update scripts have not run on this
    // database.
    EXPECT_EQ(st.field(0).asInteger(), 112);
    fb::Statement owner(
        tr, QStringLiteral(
                "select trim(rdb$owner_name) from rdb$relations where rdb$relation_name = 'TBPATIENT_'"));
    owner.execute();
    ASSERT_TRUE(owner.next());
    EXPECT_EQ(owner.field(0).asString(), QStringLiteral("EKG"));
}

// A creation killed inside the engine's own create leaves a file that is no database yet, and a mark
// without the file's identity: the file came after the mark, so it is created again.
TEST(SchemaCreation, FileBornAfterAnEmptyMarkIsACreationCutShort) {
    // Rebuilds by hand what a killed creation leaves. The order of the two files is the evidence:
    // a file older than the mark could be someone's database and would not be covered by this
    // case.
    const FbTestDatabase dir;
    const QString defaultPath = dir.folder() + QStringLiteral("/zelkova.cdb");
    const QString mark = schema::unfinishedMarkPath(defaultPath);
    {
        QFile m(mark);
        ASSERT_TRUE(m.open(QIODevice::WriteOnly));
        m.write("orvelle unfinished database creation\n");
    }
    // The two files need birth times that can be told apart, and file systems record them in
    // coarse steps.
    QThread::msleep(20);
    {
        QFile f(defaultPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A block of zero bytes is no database, so the connect below can succeed only if the file
        // was really made again.
        f.write(QByteArray(1000, '\0'));
    }
    // Without birth times the order of the two files cannot be known, and the case cannot be set
    // up.
    if (!QFileInfo(defaultPath).birthTime().isValid()) {
        GTEST_SKIP() << "the file system keeps no birth times";
    }
    fb::Attachment db;
    db.setDatabaseName(defaultPath);
    db.setParams({QStringLiteral("user_name=EKG"), QStringLiteral("lc_ctype=WIN1252")});
    EXPECT_EQ(schema::createDefaultDatabaseIfMissing(db, defaultPath), schema::MissingDatabase::Created);
    db.connect();
    // A new database is filled with forced writes off, and finishing it switches them on. Reading
    // the setting before and after shows that finishDefaultDatabase does this and not the
    // creation. The connection is closed in between.
    EXPECT_FALSE(fb::DatabaseInfo(db).forcedWrites());
    db.disconnect();
    schema::finishDefaultDatabase(db);
    db.connect();
    EXPECT_TRUE(fb::DatabaseInfo(db).forcedWrites());
    EXPECT_FALSE(QFile::exists(mark));
}

// The number has to be raised when a script is added, which catches one that was written but not
// compiled in, or dropped by mistake. The two commit modes at the end belong to neighbouring
// scripts, so the mode is a property of the single script and has to be set for a new one.
TEST(SchemaScripts, EveryScriptIsCompiledInAndUnknownNamesAreRefused) {
    for (const QString& name : schema::updateScriptNames()) {
        EXPECT_FALSE(schema::updateScript(name).trimmed().isEmpty()) << name.toStdString();
    }
    EXPECT_EQ(schema::updateScriptNames().size(), 56);
    EXPECT_THROW(schema::updateScript(QStringLiteral("ibsNichtDa")), Error);
    EXPECT_EQ(schema::updateScriptCommitMode(QStringLiteral("ibsVers13")),
              fb::ScriptRunner::CommitMode::PerScript);
    EXPECT_EQ(schema::updateScriptCommitMode(QStringLiteral("ibsVers13_2")),
              fb::ScriptRunner::CommitMode::PerSchemaStatement);
}

} // namespace
} // namespace orv::test::schematest
