#include "tests/db/DataModuleTestSupport.h"

#include "db/SchemaScripts.h"
#include "fb/Attachment.h"
#include "tests/db/SchemaTestSupport.h"

#include <QDir>
#include <QFile>

#include <mutex>
#include <stdexcept>

// The leak-check suppressions for the Firebird client live beside the test databases; these tests
// build their databases themselves, so the object that holds them is pulled in here.
extern "C" const char* __lsan_default_suppressions();
[[gnu::used]] static const char* (*const keepLeakSuppressions)() = &__lsan_default_suppressions;

namespace orv::test {

namespace {

class FakeUpdate : public SchemaUpdate {
public:
    explicit FakeUpdate(FakeOwner& owner) : owner_(owner) {}
    bool UpdateDatenbank(ConnectWindow* window) override {
        ++owner_.updateRuns;
        if (owner_.onUpdate)
            owner_.onUpdate(window);
        return owner_.updateResult;
    }
    bool SetLogEventTrigger() override {
        ++owner_.logTriggerRuns;
        return true;
    }

private:
    FakeOwner& owner_;
};

class RecordedWindow : public ConnectWindow {
public:
    explicit RecordedWindow(std::shared_ptr<RecordingConnectWindows::Window> w) : w_(std::move(w)) {}
    ~RecordedWindow() override { w_->destroyed = true; }
    void Show() override { w_->shown = true; }
    void Hide() override { w_->hidden = true; }
    void SetProgress(int position) override { w_->progress.push_back(position); }
    void SetStepText(const QString& text) override { w_->stepTexts << text; }

private:
    std::shared_ptr<RecordingConnectWindows::Window> w_;
};

QString buildTemplate(bool withChangeLog) {
    static QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("no folder for the template database");
    fb::ensurePrivateLockFolder();
    const QString path =
        dir.path() + (withChangeLog ? QStringLiteral("/log.fdb") : QStringLiteral("/base.fdb"));
    fb::Attachment db;
    db.setDatabaseName(path);
    db.setParams(embeddedLogin());
    schema::createBaseDatabase(db);
    db.disconnect();
    if (withChangeLog) {
        QStringList scripts = scriptsOfNewDatabase();
        scripts << QStringLiteral("ibsRehaHL7TrLogEventActive");
        for (const QString& name : scripts) {
            const QString error =
                runUpdateScript(path, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), name);
            // Scripts that re-add what the base schema has already stop early; only the change log
            // must be complete.
            if (!error.isEmpty() && name.startsWith(QLatin1String("ibsRehaHL7")) &&
                name != QLatin1String("ibsRehaHL7Felder"))
                throw std::runtime_error(error.toStdString());
        }
    }
    return path;
}

const QString& templatePath(bool withChangeLog) {
    static std::once_flag onceBase;
    static std::once_flag onceLog;
    static QString base;
    static QString log;
    if (withChangeLog) {
        std::call_once(onceLog, [] { log = buildTemplate(true); });
        return log;
    }
    std::call_once(onceBase, [] { base = buildTemplate(false); });
    return base;
}

} // namespace

QStringList embeddedLogin() {
    return {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=masterkey"),
            QStringLiteral("lc_ctype=WIN1252")};
}

std::unique_ptr<SchemaUpdate> FakeOwner::CreateSchemaUpdate(const QString& databaseName, bool) {
    updateDatabases << databaseName;
    if (!makeUpdate)
        return nullptr;
    return std::make_unique<FakeUpdate>(*this);
}

void FakeOwner::record(const QString& op, const QString& key) {
    if (throwOnKeys.removeOne(key))
        throw std::runtime_error("host handler failed");
    changes.push_back({op, key});
}

RecordingConnectWindows::RecordingConnectWindows() {
    previous_ = setConnectWindowFactory([this](bool tolbrin, bool varlo) -> std::unique_ptr<ConnectWindow> {
        auto w = std::make_shared<Window>();
        w->tolbrin = tolbrin;
        w->varlo = varlo;
        windows_.push_back(w);
        return std::make_unique<RecordedWindow>(w);
    });
}

RecordingConnectWindows::~RecordingConnectWindows() {
    setConnectWindowFactory(previous_);
}

BaseSchemaDatabase::BaseSchemaDatabase(bool withChangeLog) {
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder for the test database");
    path_ = dir_.path() + QStringLiteral("/zelkova.fdb");
    if (!QFile::copy(templatePath(withChangeLog), path_))
        throw std::runtime_error("cannot copy the template database");
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace orv::test
