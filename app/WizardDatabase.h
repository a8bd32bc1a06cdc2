#pragma once

#include "db/ConnectionValues.h"
#include "db/DBEnums.h"

#include <QString>

#include <functional>
#include <optional>

namespace orv {

// What the connection wizard and the database selection use of the database component: its
// connection settings (whose setters store them in the configuration at once), its connected state, the
// number of its database files and one system parameter. The main window hands over its TExtDB through
// this interface; tests hand over a stand-in.
class WizardDatabase {
public:
    virtual ~WizardDatabase() = default;

    virtual TProtocol GetibpProtocol() const = 0;
    virtual void SetibpProtocol(TProtocol value) = 0;
    virtual QString GetasServerName() const = 0;
    virtual void SetasServerName(const QString& value) = 0;
    virtual QString GetasDBFile() const = 0;
    virtual void SetasDBFile(const QString& value) = 0;
    virtual QString GetasUNCFileName() const = 0;
    virtual void SetasUNCFileName(const QString& value) = 0;
    virtual QString GetasRawFilePath() const = 0;
    virtual void SetasRawFilePath(const QString& value) = 0;
    // This computer's name as the component knows it.
    virtual QString GetasLocalName() const = 0;

    // The settings given since were confirmed in the database selection: they name the database now.
    virtual void confirmChosenConnection() {}
    // Staff chose `folder` as the database's raw-data folder in the database selection.
    virtual void markRawFolderChosen(const QString& folder) { (void)folder; }
    // While the component's database is unknown: the connection values its settings still hold readably,
    // which the selection starts from (its getters then give nothing). None while the database is known.
    virtual std::optional<ConnectionValues> readableConnection() const { return std::nullopt; }

    // The container question (how many files the database has, and its single-container mark "Datenbank",
    // "SingleContainer", -6 when unset) for the database that `protocol`, `server` and `file` name, as work
    // for a thread of its own: it holds copies of all it needs (the component's login among them), touches
    // nothing of the component, stores no setting, and throws on failure. The wizard asks it off its window
    // and may leave it to end on its own when staff give up waiting.
    struct ContainerAnswer {
        qint32 fileCount = -6;
        qint32 singleContainer = -6;
    };
    using ContainerQuestion = std::function<ContainerAnswer()>;
    virtual ContainerQuestion containerQuestion(TProtocol protocol, const QString& server,
                                                const QString& file) = 0;

    virtual void SetbAktiv(bool value) = 0;
    // Number of files of the configured database; negative on failure.
    virtual qint32 GetDBFileCount() = 0;
    // An integer system parameter of the configured database, or the default.
    virtual qint32 GetSysParInt(const QString& key1, const QString& key2, const QString& key3,
                                const QString& key4, const QString& key5, qint32 defaultValue) = 0;
};

} // namespace orv
