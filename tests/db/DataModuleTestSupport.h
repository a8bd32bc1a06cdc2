#pragma once

#include "db/ConnectWindow.h"
#include "db/DataModuleOwner.h"
#include "db/SchemaUpdateLink.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace orv::test {

// A database component stand-in: answers the data module's questions and records what it is told.
class FakeOwner : public DataModuleOwner {
public:
    struct Change {
        QString operation; // "PatRecordInserted", ...
        QString key;
        bool operator==(const Change&) const = default;
    };

    // DBComponentLink
    void DBProgress(const QString&, const QString&, const QString&, int) override {}
    TExtDB* extDB() override { return nullptr; }
    bool GetbUseAltDB() const override { return false; }
    QString GetasAltDBRAWPath() const override { return {}; }
    QString GetasRawFilePath() const override { return rawPath; }

    bool GetbTolbrin() const override { return tolbrin; }
    bool GetbVARLO() const override { return varlo; }
    bool GetbMiniMerge() const override { return miniMerge; }
    QString GetasSoftwareName() const override { return softwareName; }
    bool GetSingleContainer() override { return singleContainer; }
    std::unique_ptr<SchemaUpdate> CreateSchemaUpdate(const QString& databaseName,
                                                     bool bStartLocalIB) override;

    void PatRecordInserted(const QString& k) override { record(QStringLiteral("PatRecordInserted"), k); }
    void PatRecordUpdated(const QString& k) override { record(QStringLiteral("PatRecordUpdated"), k); }
    void PatRecordDeleted(const QString& k) override { record(QStringLiteral("PatRecordDeleted"), k); }
    void PatTrKDatRecordInserted(const QString& k) override {
        record(QStringLiteral("PatTrKDatRecordInserted"), k);
    }
    void PatTrKDatRecordUpdated(const QString& k) override {
        record(QStringLiteral("PatTrKDatRecordUpdated"), k);
    }
    void PatTrKDatRecordDeleted(const QString& k) override {
        record(QStringLiteral("PatTrKDatRecordDeleted"), k);
    }

    bool tolbrin = false;
    bool varlo = false;
    bool miniMerge = false;
    bool singleContainer = false;
    QString softwareName = QStringLiteral("TESTCLIENT");
    QString rawPath;

    // Schema update stand-in: what it was made for, how often it ran, and what it answers.
    bool makeUpdate = true;
    bool updateResult = true;
    int updateRuns = 0;
    int logTriggerRuns = 0;
    QStringList updateDatabases;
    // Runs inside UpdateDatenbank (with the window it got), e.g. to check the connection is closed.
    std::function<void(ConnectWindow*)> onUpdate;

    std::vector<Change> changes;
    // Throws from the dispatch of this key (once per entry in the list).
    QStringList throwOnKeys;

private:
    void record(const QString& op, const QString& key);
};

// Records the connect windows made while it lives (installs itself as the factory).
class RecordingConnectWindows {
public:
    struct Window {
        bool tolbrin = false;
        bool varlo = false;
        bool shown = false;
        bool hidden = false;
        std::vector<int> progress;
        QStringList stepTexts;
        bool destroyed = false;
    };
    RecordingConnectWindows();
    ~RecordingConnectWindows();
    RecordingConnectWindows(const RecordingConnectWindows&) = delete;
    RecordingConnectWindows& operator=(const RecordingConnectWindows&) = delete;

    const std::vector<std::shared_ptr<Window>>& windows() const { return windows_; }

private:
    std::vector<std::shared_ptr<Window>> windows_;
    ConnectWindowFactory previous_;
};

// A database file with the base schema, copied from one built once per test run (building it takes
// seconds). The folder and file go with the object.
class BaseSchemaDatabase {
public:
    // withChangeLog: the change-log tables and triggers installed and switched on (the update scripts
    // a new database runs, then the change-log scripts).
    explicit BaseSchemaDatabase(bool withChangeLog = false);
    const QString& path() const { return path_; }
    QString folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QString path_;
};

// The test login of embedded databases, as "name=value" lines with WIN1252.
QStringList embeddedLogin();

} // namespace orv::test
