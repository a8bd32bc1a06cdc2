#pragma once

#include <QObject>

#include "db/DBEnums.h"
#include "platform/VersionBlock.h"

#include <QString>

#include <memory>

namespace orv {

namespace fb {
class Attachment;
}
class TdmMulti;

// The database container component: decides at a full connect whether the database needs another
// container file and adds it under the container owner's login while no other user is attached. Every
// container holds 2 GiB of pages less 15000; a database of one file receives files 2 and 3, and from
// then on a file is added whenever data reaches the last-but-one file, so a whole empty container always
// stands behind the one being filled.
class TDBMultiFile : public QObject, public VersionBlockA {
public:
    TDBMultiFile();
    ~TDBMultiFile() override;
    TDBMultiFile(const TDBMultiFile&) = delete;
    TDBMultiFile& operator=(const TDBMultiFile&) = delete;

    // After the stored properties are set: the container mode from the registry value "nDBContainer"
    // of "\Software\Orvelle\ExtDB" (1 when the key exists without the value; unchanged without the key).
    virtual void Loaded();
    virtual void SetDMPara();
    virtual bool GetDatabaseInfo();
    virtual bool AddFile();
    virtual bool Execute();

    fb::Attachment* GetibdbMulti() const { return ibdbMulti_; }
    void SetibdbMulti(fb::Attachment* value);
    TdmMulti* dmMulti() const { return dm_.get(); }

    // Published
    QString asUser;
    QString asPassword;
    bool bForced = false;
    qint32 nDBContainer = 1;
    bool bSingleFile = false;

    // Filled by the database component at every save of its settings.
    TProtocol ibpProtocol = TCP;
    QString asServerName;
    QString asDBFile;
    QString asUNCFileName;

    // Results of the last successful GetDatabaseInfo.
    qint32 nUsers = 0;
    qint32 nLastContainerSize = -1;
    qint32 nPageSize = 0;
    qint32 nFileCount = 0;
    qint32 nAllocation = 0;
    qint64 nNextStartPage = 0;
    qint32 nPagesPerGB = 0;
    bool bFileNeeded = false;

private:
    std::unique_ptr<TdmMulti> dm_;
    fb::Attachment* ibdbMulti_ = nullptr;
};

} // namespace orv
