/*
 * Gives each database test its own copy of an already built database, with short helpers for SQL,
 * progress reports and child processes. The template is made once and kept in static members;
 * SetUp copies it into the test's temporary folder, and db_ and dm_ work on that copy. The
 * fixture's exec, count and one open a connection per call, so they see only what db_ has
 * committed. A kill test passes the copy's path to its child in an environment variable, which
 * ExamKillChild reads back.
 */
#include "tests/records/ExamTestSupport.h"

#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/support/ConnectionNumber.h"

#include "fb/Attachment.h"
#include "tests/support/FbTestDatabase.h"

#include <QProcessEnvironment>

#include <exception>

#include <unistd.h>

namespace orv::test {

namespace {
const QString kPassword = QStringLiteral("pw");
// Names the database to the child of a kill test.
const QString kKillChildDatabase = QStringLiteral("ORV_EXAM_KILL_DB");
} // namespace

QString ExamDatabaseTest::templatePath_;
QStringList ExamDatabaseTest::buildFailures_;

std::vector<int> ProgressLog::percents() const {
    std::vector<int> out;
    for (const Report& r : reports)
        out.push_back(r.percent);
    return out;
}

std::vector<int> ProgressLog::percents(const QString& art) const {
    std::vector<int> out;
    for (const Report& r : reports)
        if (r.art == art)
            out.push_back(r.percent);
    return out;
}

// Building a database through all steps takes about a minute: every test copies the template the schema
// tests keep (built once per test program).
void ExamDatabaseTest::SetUpTestSuite() {
    // The static members are shared by all fixtures derived from this one, so a later suite
    // returns here. A failed build also counts as done and is not tried again.
    if (!templatePath_.isEmpty() || !buildFailures_.isEmpty())
        return;
    try {
        templatePath_ = updatedDatabaseTemplate(kPassword);
    } catch (const std::exception& e) {
        buildFailures_ = QString::fromLocal8Bit(e.what()).split(QLatin1Char('\n'));
    }
}

void ExamDatabaseTest::SetUp() {
    // A fatal failure here skips the test body, but TearDown still runs and then resets empty
    // pointers.
    ASSERT_TRUE(buildFailures_.isEmpty()) << buildFailures_.join(QLatin1Char('\n')).toStdString();
    name_ = dir_.filePath(QStringLiteral("exam.cdb"));
    ASSERT_NO_THROW(copyTemplateDatabase(templatePath_, name_));
    db_ = attach();
    dm_ = std::make_unique<TdmPat>();
    exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_) "
                         "values ('PAT1', 'Muster', 'Erika', 'W')")});
}

void ExamDatabaseTest::TearDown() {
    dm_.reset();
    db_.reset();
}

std::unique_ptr<fb::Attachment> ExamDatabaseTest::attach() const {
    return attachAs(name_, QStringLiteral("EKG"), kPassword);
}

void ExamDatabaseTest::exec(const QStringList& statements) const {
    execSql(*attach(), statements);
}

qint64 ExamDatabaseTest::count(const QString& sql) const {
    return countSql(*attach(), sql);
}

QString ExamDatabaseTest::one(const QString& sql) const {
    return oneSql(*attach(), sql);
}

qint64 ExamDatabaseTest::connectionNumber() const {
    return orv::test::connectionNumber(*db_);
}

void ExamDatabaseTest::endConnection(qint64 number) const {
    exec({QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = %1").arg(number)});
}

void execSql(fb::Attachment& db, const QStringList& statements) {
    for (const QString& sql : statements) {
        // One transaction per statement lets a later statement use what an earlier one created. If
        // one throws, those before it stay committed.
        fb::Transaction tr(&db);
        fb::Statement st(tr, sql);
        st.execute();
        tr.commit();
    }
}

qint64 countSql(fb::Attachment& db, const QString& sql) {
    fb::Transaction tr(&db);
    fb::Statement st(tr, sql);
    st.execute();
    // No row is a test failure here, while oneSql turns it into an empty string.
    EXPECT_TRUE(st.next());
    return st.field(0).asInt64();
}

QString oneSql(fb::Attachment& db, const QString& sql) {
    fb::Transaction tr(&db);
    fb::Statement st(tr, sql);
    st.execute();
    return st.next() && !st.field(0).isNull() ? st.field(0).asString() : QString();
}

ChildTestRun ExamDatabaseTest::runKillChild(const QString& test,
                                            const std::vector<std::pair<QString, QString>>& environment) {
    // db_ and dm_ stay null after the child has ended. The test can still use exec, count and one,
    // which attach by name_.
    db_.reset();
    dm_.reset();
    std::vector<std::pair<QString, QString>> env = environment;
    env.emplace_back(kKillChildDatabase, name_);
    return runChildTest(test, env);
}

void ExitAtPercent::DBProgress(const QString&, const QString&, const QString&, int percent) {
    // _exit runs no destructors, so an open transaction is neither committed nor rolled back by
    // this program. Only an exact match counts: with at = 50, reports of 40 and then 60 pass by.
    if (percent == at)
        _exit(code);
}

void ExamKillChild::SetUp() {
    const QString path = QProcessEnvironment::systemEnvironment().value(kKillChildDatabase);
    if (path.isEmpty())
        GTEST_SKIP() << "started by its kill test";
    db_ = attachAs(path, QStringLiteral("EKG"), kPassword);
    dm_ = std::make_unique<TdmPat>();
}

QByteArray patternBytes(qint64 size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    // A zero state would stay zero through all three shifts, so the lowest bit is forced on. Seeds
    // 2 and 3 therefore give the same bytes; seed 1 starts with 0x21, the low byte of 0x42021.
    quint32 x = seed | 1u;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x & 0xFF);
    }
    return out;
}

} // namespace orv::test
