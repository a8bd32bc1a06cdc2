/*
 * Carries settings and results between the database component and the TdmMulti that does the
 * container work. SetDMPara pushes the fields down, GetDatabaseInfo pulls the figures back up, and
 * Execute joins both with AddFile. The attachment is borrowed; without one these operations return
 * false.
 */
#include "db/DBMultifile.h"

#include "db/dbmdmMulti.h"
#include "platform/Registry.h"

namespace orv {

TDBMultiFile::TDBMultiFile() : VersionBlockA("TDBMultiFile"), dm_(std::make_unique<TdmMulti>(this)) {}

TDBMultiFile::~TDBMultiFile() = default;

void TDBMultiFile::SetibdbMulti(fb::Attachment* value) {
    if (dm_ && value != ibdbMulti_)
        ibdbMulti_ = value;
}

void TDBMultiFile::Loaded() {
    try {
        Registry reg(RegRoot::LocalMachine);
        if (reg.openKeyReadOnly(QStringLiteral("\\Software\\Orvelle\\ExtDB"))) {
            qint32 mode = 1;
            reg.readSetting(QStringLiteral("nDBContainer"), &mode);
            nDBContainer = mode;
            reg.closeKey();
        }
    } catch (const std::exception&) {
        // A value of another type leaves the stored mode.
    }
}

void TDBMultiFile::SetDMPara() {
    if (!dm_)
        return;
    dm_->SetDatabase(ibdbMulti_);
    dm_->asDBFile = asDBFile;
    dm_->asUNCFileName = asUNCFileName;
    dm_->asOwnerUser = asUser;
    dm_->asOwnerPassword = asPassword;
    dm_->bSingleFile = bSingleFile;
}

bool TDBMultiFile::GetDatabaseInfo() {
    if (!dm_ || ibdbMulti_ == nullptr)
        return false;
    // The settings are pushed again before each read, so a field changed since the last call
    // counts without a separate SetDMPara.
    SetDMPara();
    if (!dm_->ReadContainerInfo(nDBContainer))
        return false;
    nUsers = dm_->nUsers;
    nLastContainerSize = dm_->nLastContainerSize;
    nPageSize = dm_->nPageSize;
    nFileCount = dm_->nFileCount;
    nAllocation = dm_->nAllocation;
    nNextStartPage = dm_->nNextStartPage;
    nPagesPerGB = dm_->nPagesPerGB;
    // bForced asks for a file even when the figures do not. A failed read has returned above and
    // left the earlier results as they were.
    bFileNeeded = dm_->bFileNeeded || bForced;
    return true;
}

bool TDBMultiFile::AddFile() {
    if (!dm_ || ibdbMulti_ == nullptr)
        return false;
    SetDMPara();
    return dm_->AddContainers();
}

bool TDBMultiFile::Execute() {
    if (!dm_ || ibdbMulti_ == nullptr)
        return false;
    dm_->SetDatabase(ibdbMulti_);
    bool result = GetDatabaseInfo();
    // A failed first read skips AddFile and decides the result.
    if (result && bFileNeeded)
        result = AddFile();
    // The figures describe the database after the change.
    GetDatabaseInfo();
    return result;
}

} // namespace orv
