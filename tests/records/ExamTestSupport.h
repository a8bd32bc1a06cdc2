#pragma once

#include "db/edcDBObject.h"
#include "db/eddmPatient.h"
#include "fb/Attachment.h"
#include "platform/MessageService.h"
#include "tests/support/ChildTest.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <utility>
#include <vector>

namespace orv::test {

// A database component stand-in for examinations: records every progress report.
class ProgressLog : public DBComponentLink {
public:
    struct Report {
        QString aktion;
        QString art;
        int percent;
    };
    void DBProgress(const QString& s1, const QString& s2, const QString&, int percent) override {
        reports.push_back({s1, s2, percent});
    }
    TExtDB* extDB() override { return nullptr; }
    bool GetbUseAltDB() const override { return false; }
    QString GetasAltDBRAWPath() const override { return {}; }
    QString GetasRawFilePath() const override { return {}; }

    std::vector<int> percents() const;
    // The percentages reported under one kind text.
    std::vector<int> percents(const QString& art) const;
    void clear() { reports.clear(); }

    std::vector<Report> reports;
};

// A progress stand-in that ends the program with `code` when the operation reports `at` percent: the
// child of a kill test dies there in the middle of its write.
class ExitAtPercent : public ProgressLog {
public:
    ExitAtPercent(int at, int code) : at(at), code(code) {}
    void DBProgress(const QString&, const QString&, const QString&, int percent) override;
    int at;
    int code;
};

// A fresh embedded database with the current schema per test (a copy of one built once per test
// program), the data module, a patient "PAT1", the login EKG, an own settings folder, recorded boxes.
class ExamDatabaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<fb::Attachment> attach() const;
    // Runs statements as EKG, each committed.
    void exec(const QStringList& statements) const;
    qint64 count(const QString& sql) const;
    QString one(const QString& sql) const;
    // The engine's number of this test's connection db_ (CURRENT_CONNECTION); 0 when it tells none.
    qint64 connectionNumber() const;
    // Ends the connection with that number from one of its own, as the server ends a connection it lost.
    void endConnection(qint64 number) const;
    // A kill test: closes this test's database and data module and runs `test` (an ExamKillChild test)
    // on the database as a child, `environment` added to the child's.
    ChildTestRun runKillChild(const QString& test,
                              const std::vector<std::pair<QString, QString>>& environment = {});

    static QString templatePath_;
    static QStringList buildFailures_;
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    QTemporaryDir dir_{testDatabaseRoot() + QStringLiteral("/exam-XXXXXX")};
    QString name_;
    std::unique_ptr<fb::Attachment> db_;
    std::unique_ptr<TdmPat> dm_;
    ProgressLog progress_;
};

// The child of a kill test: skipped when the test program runs on its own; run by runKillChild, it
// has an own settings folder and the parent's database, attached as EKG, with a data module.
class ExamKillChild : public ::testing::Test {
protected:
    void SetUp() override;

    ScopedConfigFolder config_;
    std::unique_ptr<fb::Attachment> db_;
    std::unique_ptr<TdmPat> dm_;
};

QByteArray patternBytes(qint64 size, quint32 seed);

// Statements on a test database: execSql runs each in a transaction of its own and commits it; countSql
// and oneSql give the first column of the first row (oneSql: empty for NULL or no row).
void execSql(fb::Attachment& db, const QStringList& statements);
qint64 countSql(fb::Attachment& db, const QString& sql);
QString oneSql(fb::Attachment& db, const QString& sql);

} // namespace orv::test
