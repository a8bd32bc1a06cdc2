#include "app/ExtDBWizardLink.h"

#include "db/extdb.h"

namespace orv {

TProtocol ExtDBWizardLink::GetibpProtocol() const {
    return db_.GetibpProtocol();
}
void ExtDBWizardLink::SetibpProtocol(TProtocol value) {
    db_.SetibpProtocol(value);
}
QString ExtDBWizardLink::GetasServerName() const {
    return db_.GetasServerName();
}
void ExtDBWizardLink::SetasServerName(const QString& value) {
    db_.SetasServerName(value);
}
QString ExtDBWizardLink::GetasDBFile() const {
    return db_.GetasDBFile();
}
void ExtDBWizardLink::SetasDBFile(const QString& value) {
    db_.SetasDBFile(value);
}
QString ExtDBWizardLink::GetasUNCFileName() const {
    return db_.GetasUNCFileName();
}
void ExtDBWizardLink::SetasUNCFileName(const QString& value) {
    db_.SetasUNCFileName(value);
}
QString ExtDBWizardLink::GetasRawFilePath() const {
    return db_.GetasRawFilePath();
}
void ExtDBWizardLink::SetasRawFilePath(const QString& value) {
    db_.SetasRawFilePath(value);
}
QString ExtDBWizardLink::GetasLocalName() const {
    return db_.GetasLocalName();
}
void ExtDBWizardLink::markRawFolderChosen(const QString& folder) {
    db_.markRawFolderChosen(folder);
}

void ExtDBWizardLink::confirmChosenConnection() {
    db_.confirmChosenConnection();
}
std::optional<ConnectionValues> ExtDBWizardLink::readableConnection() const {
    if (db_.unknownDatabase().isEmpty())
        return std::nullopt;
    return db_.readableConnection();
}
void ExtDBWizardLink::SetbAktiv(bool value) {
    db_.SetbAktiv(value);
}
qint32 ExtDBWizardLink::GetDBFileCount() {
    return db_.GetDBFileCount();
}
qint32 ExtDBWizardLink::GetSysParInt(const QString& key1, const QString& key2, const QString& key3,
                                     const QString& key4, const QString& key5, qint32 defaultValue) {
    return db_.GetSysParInt(key1, key2, key3, key4, key5, defaultValue);
}

} // namespace orv
