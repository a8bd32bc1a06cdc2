#include "tests/records/ExamTestSupport.h"

#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "tests/db/SchemaTestSupport.h"

#include "db/SchemaScripts.h"
#include "fb/Attachment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <unistd.h>

namespace orv::test {

namespace {
const QString kPassword = QStringLiteral("pw");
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

// Building a database through all steps takes about a minute; ctest starts one process per test, so the
// built database is cached on disk under a hash of the scripts (the cache the schema tests keep) and
// every test copies it.
void ExamDatabaseTest::SetUpTestSuite() {
    if (!templatePath_.isEmpty())
        return;
    fb::ensurePrivateLockFolder();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(schema::baseSchemaScript().toUtf8());
    for (const QString& name : schema::updateScriptNames())
        hash.addData(schema::updateScript(name).toUtf8());
    const QString cacheDir = QDir::tempPath() + QStringLiteral("/orv-schema-cache-%1").arg(::getuid());
    QDir().mkpath(cacheDir);
    QFile::setPermissions(cacheDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    templatePath_ =
        cacheDir + QLatin1Char('/') + QString::fromLatin1(hash.result().toHex()) + QStringLiteral(".fdb");
    buildFailures_.clear();
    if (QFile::exists(templatePath_))
        return;
    QTemporaryDir work(cacheDir + QStringLiteral("/build-XXXXXX"));
    const QString built = work.path() + QStringLiteral("/built.fdb");
    buildFailures_ = buildUpdatedDatabase(built, kPassword);
    if (buildFailures_.isEmpty())
        QFile::rename(built, templatePath_); // another process may have won the race: either copy serves
}

void ExamDatabaseTest::SetUp() {
    ASSERT_TRUE(buildFailures_.isEmpty()) << buildFailures_.join(QLatin1Char('\n')).toStdString();
    name_ = dir_.filePath(QStringLiteral("exam.cdb"));
    ASSERT_TRUE(QFile::copy(templatePath_, name_));
    QFile::setPermissions(name_, QFile::ReadOwner | QFile::WriteOwner);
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
    auto db = attach();
    for (const QString& sql : statements) {
        fb::Transaction tr(db.get());
        fb::Statement st(tr, sql);
        st.execute();
        tr.commit();
    }
}

qint64 ExamDatabaseTest::count(const QString& sql) const {
    auto db = attach();
    fb::Transaction tr(db.get());
    fb::Statement st(tr, sql);
    st.execute();
    EXPECT_TRUE(st.next());
    return st.field(0).asInt64();
}

QString ExamDatabaseTest::one(const QString& sql) const {
    auto db = attach();
    fb::Transaction tr(db.get());
    fb::Statement st(tr, sql);
    st.execute();
    return st.next() && !st.field(0).isNull() ? st.field(0).asString() : QString();
}

QByteArray patternBytes(qint64 size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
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
