#pragma once

#include "db/DBEnums.h"

#include <QObject>
#include <QString>

#include <functional>

namespace orv {

class TfmDB;
class WizardDatabase;

// Keeps two copies of the database component's connection settings and lets the user choose the
// database in the connection wizard. It never touches the configuration itself: the component's setters
// store what it applies.
class TDatenbankAuswahl : public QObject {
    Q_OBJECT
public:
    explicit TDatenbankAuswahl(QObject* owner = nullptr);

    WizardDatabase* edbDatenbank() const { return edbDatenbank_; }
    // Stores the component and takes both copies at once.
    void SetedbDatenbank(WizardDatabase* component);

    // While the component's database is unknown, both copies are what its settings still say readably.
    void SaveRegDB();
    void RestoreRegDB();
    void OverwriteRegDB();
    // Runs the wizard; on OK disconnects the component and applies and keeps the chosen settings, and
    // says so in a box when the settings live in memory only and are not stored. True after OK.
    bool GetDB();

    bool bAnselv = false;

    // First copy (RestoreRegDB) and second copy (shown and filled by the wizard).
    TProtocol ibpProtocolSaved = Local;
    QString asDBFileSaved;
    QString asServerNameSaved;
    QString asUNCFileNameSaved;
    TProtocol ibpProtocolChosen = Local;
    QString asDBFileChosen;
    QString asServerNameChosen;
    QString asLocalNameChosen;
    QString asUNCFileNameChosen;
    QString asRawFilePathKept;

    // Called with the wizard after it is loaded and before it is shown; tests drive it from here.
    std::function<void(TfmDB*)> OnWizardCreated;

private:
    void writeCopy(TProtocol protocol, const QString& file, const QString& server, const QString& unc);

    WizardDatabase* edbDatenbank_ = nullptr;
};

} // namespace orv
