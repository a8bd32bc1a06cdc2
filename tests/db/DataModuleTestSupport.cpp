#include "tests/db/DataModuleTestSupport.h"

#include "db/SchemaScripts.h"
#include "fb/Attachment.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/support/FbTestDatabase.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

// The leak-check suppressions for the Firebird client live beside the test databases; these tests
// build their databases themselves, so the object that holds them is pulled in here.
extern "C" const char* __lsan_default_suppressions();
// Taking the address makes the linker pull in the object that defines the function. Nothing reads
// the pointer, so the attribute keeps it from being dropped.
[[gnu::used]] static const char* (*const keepLeakSuppressions)() = &__lsan_default_suppressions;

namespace orv::test {

namespace {

// The module owns and destroys this object, so results are kept in the owner, which must outlive
// it.
class FakeUpdate : public SchemaUpdate {
public:
    explicit FakeUpdate(FakeOwner& owner) : owner_(owner) {}
    bool UpdateDatenbank(ConnectWindow* window) override {
        ++owner_.updateRuns;
        // Calling an empty std::function would throw, so the hook is optional.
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

// Shares its record with RecordingConnectWindows, so the destroyed flag can be read after the
// window is gone.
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

void buildTemplate(const QString& path, bool withChangeLog) {
    fb::Attachment db;
    db.setDatabaseName(path);
    db.setParams(embeddedLogin());
    schema::createBaseDatabase(db);
    // The scripts below are given the path and a login, not this attachment, so it is closed
    // first.
    db.disconnect();
    if (withChangeLog) {
        QStringList scripts = scriptsOfNewDatabase();
        // Appended last, so it runs after all scripts of a new database.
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
}

QString templatePath(bool withChangeLog) {
    // Each variant has its own name, so a test never gets the template of the other one.
    return sharedTemplateDatabase(
        withChangeLog ? QStringLiteral("base-changelog") : QStringLiteral("base"), schemaScriptsKey(),
        [withChangeLog](const QString& path) { buildTemplate(path, withChangeLog); });
}

} // namespace

QStringList embeddedLogin() {
    return {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=masterkey"),
            QStringLiteral("lc_ctype=WIN1252")};
}

std::unique_ptr<SchemaUpdate> FakeOwner::CreateSchemaUpdate(const QString& databaseName, bool) {
    // Noted before the check, so a request is recorded even when no update object is made.
    updateDatabases << databaseName;
    if (!makeUpdate)
        return nullptr;
    return std::make_unique<FakeUpdate>(*this);
}

void FakeOwner::record(const QString& op, const QString& key) {
    // Removes one entry per throw: a key listed twice fails twice and is recorded the third time.
    // A failed dispatch never reaches changes.
    if (throwOnKeys.removeOne(key))
        throw std::runtime_error("host handler failed");
    changes.push_back({op, key});
}

RecordingConnectWindows::RecordingConnectWindows() {
    // The factory captures this, so the object must stay in place and put the previous factory
    // back when it ends.
    previous_ = setConnectWindowFactory([this](bool tolbrin, bool varlo) -> std::unique_ptr<ConnectWindow> {
        auto w = std::make_shared<Window>();
        w->tolbrin = tolbrin;
        w->varlo = varlo;
        windows_.push_back(w);
        return std::make_unique<RecordedWindow>(w);
    });
}

RecordingConnectWindows::~RecordingConnectWindows() {
    // Nested recorders must end in reverse order, or an outdated factory would be restored.
    setConnectWindowFactory(previous_);
}

BaseSchemaDatabase::BaseSchemaDatabase(bool withChangeLog)
    : dir_(testDatabaseRoot() + QStringLiteral("/db-XXXXXX")) {
    // An invalid folder has an empty path, which would put the database in the root directory.
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder for the test database");
    path_ = dir_.path() + QStringLiteral("/zelkova.fdb");
    copyTemplateDatabase(templatePath(withChangeLog), path_);
}

} // namespace orv::test
