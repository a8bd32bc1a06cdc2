#include "app/DatenbankAuswahl.h"

#include "app/fsfmDB.h"
#include "app/ShellStyle.h"
#include "app/WizardDatabase.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"

#include <QApplication>

#include <memory>

namespace orv {

namespace {
constexpr int kAuswahlErrorCaption = 17505;
} // namespace

TDatenbankAuswahl::TDatenbankAuswahl(QObject* owner) : QObject(owner) {}

void TDatenbankAuswahl::SetedbDatenbank(WizardDatabase* component) {
    edbDatenbank_ = component;
    SaveRegDB();
}

void TDatenbankAuswahl::SaveRegDB() {
    if (!edbDatenbank_)
        return;
    // This computer's database stays the embedded one (Local); it is not turned into a server connection.
    ibpProtocolSaved = edbDatenbank_->GetibpProtocol();
    asDBFileSaved = edbDatenbank_->GetasDBFile();
    asServerNameSaved = edbDatenbank_->GetasServerName();
    asUNCFileNameSaved = edbDatenbank_->GetasUNCFileName();
    ibpProtocolChosen = edbDatenbank_->GetibpProtocol();
    asDBFileChosen = edbDatenbank_->GetasDBFile();
    asServerNameChosen = edbDatenbank_->GetasServerName();
    asLocalNameChosen = edbDatenbank_->GetasLocalName();
    asUNCFileNameChosen = edbDatenbank_->GetasUNCFileName();
    asRawFilePathKept = edbDatenbank_->GetasRawFilePath();
    // A database that is not known: the selection starts from what its settings still say, so staff see
    // the practice's values and "Reset" brings them back.
    if (const auto readable = edbDatenbank_->readableConnection()) {
        ibpProtocolSaved = ibpProtocolChosen = readable->protocol;
        asDBFileSaved = asDBFileChosen = readable->dbFile;
        asServerNameSaved = asServerNameChosen = readable->serverName;
        asUNCFileNameSaved = asUNCFileNameChosen = readable->uncFileName;
        asRawFilePathKept = readable->rawFilePath;
    }
}

void TDatenbankAuswahl::writeCopy(TProtocol protocol, const QString& file, const QString& server,
                                  const QString& unc) {
    edbDatenbank_->SetibpProtocol(protocol);
    edbDatenbank_->SetasDBFile(file);
    edbDatenbank_->SetasServerName(server);
    edbDatenbank_->SetasUNCFileName(unc);
    edbDatenbank_->SetasRawFilePath(asRawFilePathKept);
}

void TDatenbankAuswahl::RestoreRegDB() {
    if (edbDatenbank_)
        writeCopy(ibpProtocolSaved, asDBFileSaved, asServerNameSaved, asUNCFileNameSaved);
}

void TDatenbankAuswahl::OverwriteRegDB() {
    if (edbDatenbank_)
        writeCopy(ibpProtocolChosen, asDBFileChosen, asServerNameChosen, asUNCFileNameChosen);
}

bool TDatenbankAuswahl::GetDB() {
    if (!edbDatenbank_)
        return false;
    auto wizard = std::make_unique<TfmDB>(QApplication::activeWindow());
    wizard->edbExtDB = edbDatenbank_;
    wizard->SetbAnselv(bAnselv);
    wizard->SetDBInfo(ibpProtocolChosen, asServerNameChosen, asLocalNameChosen, asDBFileChosen,
                      asUNCFileNameChosen, asRawFilePathKept, true, false);
    if (OnWizardCreated)
        OnWizardCreated(wizard.get());
    if (wizard->exec() != QDialog::Accepted)
        return false;
    wizard->GetDBInfo(ibpProtocolChosen, asServerNameChosen, asLocalNameChosen, asDBFileChosen,
                      asUNCFileNameChosen, asRawFilePathKept);
    edbDatenbank_->SetbAktiv(false);
    edbDatenbank_->SetibpProtocol(ibpProtocolChosen);
    edbDatenbank_->SetasServerName(asServerNameChosen);
    edbDatenbank_->SetasDBFile(asDBFileChosen);
    edbDatenbank_->SetasUNCFileName(asUNCFileNameChosen);
    // Without a folder given, the one beside the database file as this computer names it. Nothing is
    // looked at here: whatever lies at that path now (a share not mounted leaves a local folder, which may
    // hold any file of the database's name) proves nothing, and the same path serves once the share is
    // mounted. Raw files are stored in that folder, read and deleted there only once its mark, which the
    // administrator writes, names the database.
    const QString unc = asUNCFileNameChosen.trimmed();
    const int slash = unc.lastIndexOf(QLatin1Char('/'));
    const QString besideDatabase = slash >= 0 ? unc.left(slash + 1) + QStringLiteral("RAW/") : QString();
    const QString raw = asRawFilePathKept.trimmed().isEmpty() ? besideDatabase : asRawFilePathKept;
    asRawFilePathKept = raw;
    edbDatenbank_->SetasRawFilePath(raw);
    // A choice by path marks nothing (only the administrator marks a raw-data folder); the component
    // drops the pending choice earlier releases kept.
    edbDatenbank_->markRawFolderChosen(raw);
    // Only a confirmed choice names the database; what a connection test set for a while never does.
    edbDatenbank_->confirmChosenConnection();
    SaveRegDB();
    // The component's setters store the choice in the machine's settings; when those live in memory
    // only, the next start would connect to the old database without a word.
    if (Registry::isKeptInMemory(RegRoot::LocalMachine))
        showMessage(
            QStringLiteral("Die Einstellungen der Datenbankverbindung konnten nicht gespeichert werden; "
                           "sie gelten nur bis zum Ende des Programms."),
            shellText(kAuswahlErrorCaption), MB_OK | MB_ICONERROR);
    return true;
}

} // namespace orv
