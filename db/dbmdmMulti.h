#pragma once

#include "fb/Attachment.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <QString>

namespace orv {

class TDBMultiFile;

// The work of the container component: measures the files of the bound database under the container
// owner's login and adds container files with "alter database add file" under the maintenance login,
// the one login that holds the right to change the database's files (through its role). Reading the figures
// and adding a file leave the bound connection as they found it (login and connected state).
class TdmMulti {
public:
    explicit TdmMulti(TDBMultiFile* owner = nullptr);
    virtual ~TdmMulti();
    TdmMulti(const TdmMulti&) = delete;
    TdmMulti& operator=(const TdmMulti&) = delete;

    // Reconnects with the owner login, remembering the previous login and state; false after an error
    // (shown in a box captioned with string 30006).
    virtual bool ConnectAsOwner();
    // Reconnects with the remembered login into the remembered state.
    virtual void RestoreConnection();
    // Reads the figures and decides bFileNeeded for the container mode; true when the figures are valid.
    virtual bool ReadContainerInfo(int nMode);
    // Adds one container file, two when the database had only its primary file.
    virtual bool AddContainers();
    // Adds the next container file when no other user is attached, under the maintenance login; where
    // this workstation may not use it (a server database without "UpdatePassword" in the settings) a
    // box says that an administrator's workstation adds the file, and nothing is added.
    virtual bool AddNextContainer();
    // Name of container file n: the base without its last four characters, "_", n, the base's extension.
    virtual QString ContainerFileName(const QString& asBase, int n);
    // The server's own path of the open database; "" after an error (shown).
    virtual QString QueryServerDBPath();

    void SetDatabase(fb::Attachment* db);
    fb::Attachment* database() const { return db_; }
    // Size in bytes of container file n as this workstation sees it (low 32 bits); 0 when it cannot be
    // measured.
    qint32 ContainerFileSize(int n);

    fb::Transaction ibtaFiles;
    fb::Transaction ibtaDBPath;
    fb::Statement ibquFiles;
    fb::Statement ibsqlFiles;
    fb::Statement ibquDBPath;

    QString asDBFile;
    QString asUNCFileName;
    QString asOwnerUser;
    QString asOwnerPassword;
    QString asSavedUser;
    QString asSavedPassword;
    bool bSavedConnected = false;
    QString asSavedRole_;
    bool bSingleFile = false;

    qint32 nUsers = 0;
    qint32 nLastContainerSize = -1;
    qint32 nFileCount = 0;
    qint32 nPageSize = 0;
    qint32 nAllocation = 0;
    qint64 nNextStartPage = 0;
    qint32 nPagesPerGB = 0;
    bool bFileNeeded = false;

private:
    // Reconnects with `login`, remembering the previous login and state; false after an error (shown).
    bool connectAs(const QString& user, const QString& password, const QString& role);

    TDBMultiFile* owner_;
    fb::Attachment* db_ = nullptr;
};

// The "alter database add file" statement for a container file; the name is checked (a plain path,
// no control characters) and its quotes doubled, since DDL takes no parameters. Raises orv::Error for a
// name that cannot be a file name.
QString addFileStatement(const QString& fileName, qint64 startPage);

} // namespace orv
