/*
 * Adapts a TExtDB to the WizardDatabase interface, so the connection wizard and the database
 * selection need not know the component's type. The link holds only a reference, and its state is
 * the component's.
 */
#pragma once

#include "app/WizardDatabase.h"

namespace orv {

class TExtDB;

// The database component as the connection wizard and the database selection see it.
class ExtDBWizardLink : public WizardDatabase {
public:
    // Takes no ownership: the component must outlive the link.
    explicit ExtDBWizardLink(TExtDB& component) : db_(component) {}

    TProtocol GetibpProtocol() const override;
    void SetibpProtocol(TProtocol value) override;
    QString GetasServerName() const override;
    void SetasServerName(const QString& value) override;
    QString GetasDBFile() const override;
    void SetasDBFile(const QString& value) override;
    QString GetasUNCFileName() const override;
    void SetasUNCFileName(const QString& value) override;
    QString GetasRawFilePath() const override;
    void SetasRawFilePath(const QString& value) override;
    QString GetasLocalName() const override;
    void confirmChosenConnection() override;
    void markRawFolderChosen(const QString& folder) override;
    std::optional<ConnectionValues> readableConnection() const override;
    // The returned function works on its own connection; GetDBFileCount and GetSysParInt ask the
    // component instead.
    ContainerQuestion containerQuestion(TProtocol protocol, const QString& server,
                                        const QString& file) override;
    void SetbAktiv(bool value) override;
    qint32 GetDBFileCount() override;
    qint32 GetSysParInt(const QString& key1, const QString& key2, const QString& key3, const QString& key4,
                        const QString& key5, qint32 defaultValue) override;

private:
    // A reference, so a link stays bound to one component for its whole life.
    TExtDB& db_;
};

} // namespace orv
