#include "db/dbmdmMulti.h"

#include "db/DatabaseLogin.h"
#include "db/DBMultifile.h"
#include "fb/DatabaseInfo.h"
#include "platform/Error.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace orv {

namespace {

// The extension with its dot, when the last dot comes after the last path delimiter; else empty.
QString extractFileExt(const QString& name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const int delimiter = std::max({name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')),
                                    name.lastIndexOf(QLatin1Char(':'))});
    return dot > delimiter ? name.mid(dot) : QString();
}

void rollbackQuietlyMulti(fb::Transaction& tr) {
    try {
        if (tr.active())
            tr.rollback();
    } catch (const std::exception&) {
    }
}

} // namespace

QString addFileStatement(const QString& fileName, qint64 startPage) {
    if (fileName.trimmed().isEmpty())
        throw Error(QStringLiteral("Der Name der neuen Datenbankdatei ist leer."));
    for (const QChar c : fileName) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            throw Error(QStringLiteral("Der Name der neuen Datenbankdatei enthält Steuerzeichen."));
    }
    QString quoted = fileName;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("alter database add file '") + quoted + QStringLiteral("' starting at ") +
           QString::number(startPage);
}

TdmMulti::TdmMulti(TDBMultiFile* owner)
    : ibtaFiles(nullptr, QStringList()), ibtaDBPath(nullptr, QStringList()), owner_(owner) {
    ibquFiles.setSql(QStringLiteral(
        "select count(*) from rdb$files \nwhere rdb$shadow_number=0\nor rdb$shadow_number is null"));
    ibquDBPath.setSql(QStringLiteral("select rdb$get_context('SYSTEM', 'DB_NAME') from rdb$database"));
}

TdmMulti::~TdmMulti() = default;

void TdmMulti::SetDatabase(fb::Attachment* db) {
    if (db == db_)
        return;
    db_ = db;
    ibtaFiles.setDefaultDatabase(db);
    ibtaDBPath.setDefaultDatabase(db);
    ibquFiles.setDatabase(db);
    ibquFiles.setTransaction(&ibtaFiles);
    ibsqlFiles.setDatabase(db);
    ibsqlFiles.setTransaction(&ibtaFiles);
    ibquDBPath.setDatabase(db);
    ibquDBPath.setTransaction(&ibtaDBPath);
}

bool TdmMulti::ConnectAsOwner() {
    if (db_ == nullptr)
        return false;
    // Without an owner login of its own the container owner is the login of the connection it
    // examines, never the operating-system user.
    if (asOwnerUser.isEmpty()) {
        const DatabaseLogin current = loginOf(*db_);
        return connectAs(current.user, current.password, current.role);
    }
    return connectAs(asOwnerUser, asOwnerPassword, loginOf(*db_).role);
}

bool TdmMulti::connectAs(const QString& user, const QString& password, const QString& role) {
    try {
        bSavedConnected = db_->connected();
        const DatabaseLogin saved = loginOf(*db_);
        asSavedUser = saved.user;
        asSavedPassword = saved.password;
        asSavedRole_ = saved.role;
        db_->setConnected(false);
        applyLogin(*db_, {user, password, role});
        db_->setConnected(true);
        return db_->connected();
    } catch (const std::exception& e) {
        showMessage(messageOf(e), LoadStr(30006), MB_ICONERROR | MB_TASKMODAL);
        return false;
    }
}

void TdmMulti::RestoreConnection() {
    if (db_ == nullptr)
        return;
    try {
        db_->setConnected(false);
        applyLogin(*db_, {asSavedUser, asSavedPassword, asSavedRole_});
        db_->setConnected(bSavedConnected);
    } catch (const std::exception& e) {
        showMessage(messageOf(e), LoadStr(30006), MB_ICONERROR | MB_TASKMODAL);
    }
}

bool TdmMulti::ReadContainerInfo(int nMode) {
    if (db_ == nullptr)
        return false;
    if (!ConnectAsOwner()) {
        RestoreConnection();
        return false;
    }
    bFileNeeded = false;
    bool valid = false;
    try {
        ibtaFiles.startIfInactive();
        const fb::DatabaseInfo info(*db_);
        nAllocation = static_cast<qint32>(info.allocation());
        nUsers = static_cast<qint32>(info.attachedUserNames().size());
        nPageSize = info.pageSize();
        ibquFiles.execute();
        nFileCount = (ibquFiles.next() ? ibquFiles.field(0).asInteger() : 0) + 1;
        ibquFiles.close();
        ibtaFiles.commit();
        nLastContainerSize = nFileCount <= 2 ? -1 : ContainerFileSize(nFileCount - 1);
        valid = nPageSize > 0 && nAllocation > 0 && nFileCount > 0;
    } catch (const std::exception& e) {
        showMessage(messageOf(e), QString(), MB_TASKMODAL);
        try {
            ibquFiles.close();
        } catch (const std::exception&) {
        }
        rollbackQuietlyMulti(ibtaFiles);
        valid = false;
    }
    RestoreConnection();
    if (valid) {
        nPagesPerGB = 1073741824 / nPageSize;
        // Each container holds 2 GiB of pages less 15000 pages; the next file starts where nFileCount
        // such containers end. Computed in 64 bits, so no number of files can wrap it around.
        nNextStartPage = (static_cast<qint64>(nPagesPerGB) * 2 - 15000) * nFileCount;
        // A container holds data once it is larger than an empty one: the server writes an empty
        // secondary file as its header page and one page more (8192 bytes at the page size of 4096 the
        // rule was made for, 16384 at 8192). Measured against the page size, an empty container never
        // counts as filled, whatever the page size.
        const bool lastHoldsData = nLastContainerSize > 2 * qint64(nPageSize);
        if (bSingleFile || nMode == 0)
            bFileNeeded = false;
        else if (nMode == 1)
            bFileNeeded = lastHoldsData || nFileCount == 1;
        else if (nMode == 2)
            bFileNeeded = lastHoldsData && nFileCount > 2;
        else
            bFileNeeded = false;
    }
    return valid;
}

bool TdmMulti::AddNextContainer() {
    if (db_ == nullptr)
        return false;
    // The daily login may not change the database's files: a file is added by the maintenance login
    // through its role, which only an administrator's workstation holds the password of.
    if (!maintenanceLoginUsable(db_->databaseName())) {
        showMessage(
            LoadStr(30002) + QLatin1Char('\n') +
                QStringLiteral("Das kann nur ein Arbeitsplatz des Administrators, in dessen Einstellungen "
                               "das Wartungskennwort eingetragen ist. Bitte starten Sie das Programm "
                               "dort, während kein anderer Arbeitsplatz die Datenbank geöffnet hat; "
                               "bis dahin wird hier ohne die neue Datei weitergearbeitet."),
            LoadStr(30007), MB_ICONWARNING | MB_TASKMODAL);
        return false;
    }
    const DatabaseLogin maintenance = maintenanceLogin();
    if (!connectAs(maintenance.user, maintenance.password, maintenance.role)) {
        RestoreConnection();
        return false;
    }
    bool result = false;
    try {
        QString path = asDBFile;
        if (path.toUpper() == QLatin1String("ZELKOVA") || path.size() < 2 || path.at(1) != QLatin1Char(':'))
            path = QueryServerDBPath();
        // Without the database's own path no name can be built; a file must never land in the server's
        // working folder.
        if (!path.isEmpty()) {
            ibsqlFiles.setSql(addFileStatement(ContainerFileName(path, nFileCount + 1), nNextStartPage));
            nUsers = static_cast<qint32>(fb::DatabaseInfo(*db_).attachedUserNames().size());
            if (nUsers > 1) {
                const QString text = LoadStr(30002) + QLatin1Char('\n') + LoadStr(30003) + QLatin1Char('\n') +
                                     LoadStr(30004) + QLatin1Char('\n') + LoadStr(30005);
                showMessage(text, LoadStr(30007), MB_ICONERROR | MB_TASKMODAL);
            } else {
                ibtaFiles.startIfInactive();
                ibsqlFiles.execute();
                ibtaFiles.commit();
                result = true;
            }
        }
    } catch (...) {
        rollbackQuietlyMulti(ibtaFiles);
        // The user's login is back on the connection before the error goes to the caller.
        RestoreConnection();
        throw;
    }
    RestoreConnection();
    return result;
}

bool TdmMulti::AddContainers() {
    const bool first = nFileCount == 1;
    bool result = AddNextContainer();
    if (first) {
        ReadContainerInfo(owner_ ? owner_->nDBContainer : 1);
        result = result && AddNextContainer();
    }
    return result;
}

QString TdmMulti::ContainerFileName(const QString& asBase, int n) {
    return asBase.left(std::max(0, int(asBase.size()) - 4)) + QLatin1Char('_') + QString::number(n) +
           extractFileExt(asBase);
}

qint32 TdmMulti::ContainerFileSize(int n) {
    const QFileInfo info(ContainerFileName(asUNCFileName, n));
    if (!info.exists() || !info.isFile())
        return 0;
    return static_cast<qint32>(static_cast<quint32>(static_cast<quint64>(info.size()) & 0xffffffffu));
}

QString TdmMulti::QueryServerDBPath() {
    QString result;
    try {
        ibtaDBPath.startIfInactive();
        ibquDBPath.execute();
        if (ibquDBPath.next()) {
            // The engine hands its own name of the file back as it keeps it, UTF-8 (the name was given
            // as such), untranslated into the login's WIN1252: read as WIN1252, "Müller" would come back
            // as "MÃ¼ller" and the new file would land in a folder that does not exist.
            const QByteArray raw = ibquDBPath.field(0).asByteArray();
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString decoded = utf8(raw);
            result = utf8.hasError() ? ibquDBPath.field(0).asString() : decoded;
        }
        ibquDBPath.close();
        if (ibtaDBPath.active())
            ibtaDBPath.commit();
    } catch (const std::exception& e) {
        showMessage(messageOf(e), QString(), MB_TASKMODAL);
        try {
            ibquDBPath.close();
        } catch (const std::exception&) {
        }
        rollbackQuietlyMulti(ibtaDBPath);
        return QString();
    }
    return result;
}

} // namespace orv
