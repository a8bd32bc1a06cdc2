#include "tests/storage/StorageTestSupport.h"

#include "db/DatabaseLogin.h"
#include "db/edcEigenschaft.h"
#include "db/eddmPatient.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "records/edcPatient.h"
#include "tests/db/SchemaTestSupport.h"
#include "training/edcpattrkdat.h"

#include <QIODevice>

namespace orv::test {

namespace {
const QString kPassword = QStringLiteral("pw");
} // namespace

void setContent(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

QByteArray content(TEigenschaft* e) {
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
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

CursorLog::CursorLog() {
    setBusyCursorHook([this](bool busy) { busy ? ++shown : ++hidden; });
}

CursorLog::~CursorLog() {
    setBusyCursorHook({});
}

void configureComponent(TExtDBKomplett& ext, const QString& databaseName, const QString& user,
                        const QString& password) {
    const qsizetype colon = databaseName.indexOf(QLatin1Char(':'));
    if (colon > 1) {
        ext.SetibpProtocol(TCP);
        ext.SetasServerName(databaseName.left(colon));
        ext.SetasDBFile(databaseName.mid(colon + 1));
    } else {
        ext.SetibpProtocol(Local);
        ext.SetasDBFile(databaseName);
    }
    ext.asUserName = user;
    ext.asPassWord = password;
    // A plain connect keeps the login the data module's connection carries.
    applyLogin(ext.GetdmPat()->ibdbZelkova, {user, password, QString()});
    ext.asSoftwareName = QStringLiteral("Zelkova Test");
    ext.nMajorVersion = 4;
    ext.nMinorVersion = 0;
    ext.nBuild = 19;
}

QStringList examinationTables() {
    return {QStringLiteral("TBUPARAUFN_"),      QStringLiteral("TBUPARAUSW_"),
            QStringLiteral("TBBLOBS_"),         QStringLiteral("TBUTRDAT_"),
            QStringLiteral("TBULASTPROFIL_"),   QStringLiteral("TBLBDMPARAUFN_"),
            QStringLiteral("TBLBDMPARAUSW_"),   QStringLiteral("TBIPNPARAUFN_"),
            QStringLiteral("TBIPNPARAUSW_"),    QStringLiteral("TBARCHIVPARAUFN_"),
            QStringLiteral("TBARCHIVPARAUSW_"), QStringLiteral("TBUEREIGNIS_")};
}

QString StorageTest::templatePath_;
QStringList StorageTest::buildFailures_;

void StorageTest::SetUpTestSuite() {
    if (!templatePath_.isEmpty() || !buildFailures_.isEmpty())
        return;
    try {
        templatePath_ = updatedDatabaseTemplate(kPassword);
    } catch (const std::exception& e) {
        buildFailures_ = QString::fromLocal8Bit(e.what()).split(QLatin1Char('\n'));
    }
}

void StorageTest::SetUp() {
    ASSERT_TRUE(buildFailures_.isEmpty()) << buildFailures_.join(QLatin1Char('\n')).toStdString();
    RegisterPatTrKDat();
    name_ = dir_.filePath(QStringLiteral("storage.cdb"));
    ASSERT_NO_THROW(copyTemplateDatabase(templatePath_, name_));
    exec(
        {QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_, "
                        "FAKTGEWICHT_, FAKTGROESSE_) values ('PAT1', 'Muster', 'Erika', 'W', 72.5, 180.0)")});
    ext_ = std::make_unique<TExtDBKomplett>();
    configureComponent(*ext_, name_, QStringLiteral("EKG"), kPassword);
}

void StorageTest::TearDown() {
    ext_.reset();
}

std::unique_ptr<fb::Attachment> StorageTest::attach() const {
    return attachAs(name_, QStringLiteral("EKG"), kPassword);
}

void StorageTest::exec(const QStringList& statements) const {
    auto db = attach();
    for (const QString& sql : statements) {
        fb::Transaction tr(db.get());
        fb::Statement st(tr, sql);
        st.execute();
        tr.commit();
    }
}

qint64 StorageTest::count(const QString& sql) const {
    auto db = attach();
    fb::Transaction tr(db.get());
    fb::Statement st(tr, sql);
    st.execute();
    EXPECT_TRUE(st.next());
    return st.field(0).asInt64();
}

QString StorageTest::one(const QString& sql) const {
    auto db = attach();
    fb::Transaction tr(db.get());
    fb::Statement st(tr, sql);
    st.execute();
    return st.next() && !st.field(0).isNull() ? st.field(0).asString() : QString();
}

qint64 StorageTest::rowsOfExamination(const QString& key) const {
    qint64 n = count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key));
    for (const QString& table : examinationTables())
        n += count(QStringLiteral("select count(*) from %1 where VCPATEREIGNISSUR_ = '%2'").arg(table, key));
    return n;
}

qint64 StorageTest::allExaminationRows() const {
    qint64 n = count(QStringLiteral("select count(*) from TBPATEREIGNIS_"));
    for (const QString& table : examinationTables())
        n += count(QStringLiteral("select count(*) from %1").arg(table));
    return n;
}

std::unique_ptr<TPatient> StorageTest::patient(const QString& key) const {
    auto p = std::make_unique<TPatient>(ext_->awTyp, ext_->GetdmPat(), false);
    p->esPK->vWert = key;
    auto db = attach();
    EXPECT_TRUE(p->ReadFromDB(db.get(), nullptr));
    return p;
}

} // namespace orv::test
