#pragma once

// Shared by the source files of the database component; not part of its interface.
#include "db/extdb.h"
#include "db/ExtDBScopes.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <memory>

namespace orv::extdb_detail {

// Texts of the component beyond the framework's.
constexpr int kStrVerbindung = 15197;
constexpr int kStrBeschreibung = 15198;
constexpr int kStrRohdatenPfad = 15399;
constexpr int kStrNichtVerfuegbar = 16101;
constexpr int kStrDateiFehlt = 16102;
constexpr int kStrProtokollFehlt = 16103;

// The operating system's drive types the drive tests answer with.
constexpr int kDriveNoRootDir = 1;
constexpr int kDriveFixed = 3;
constexpr int kDriveRemote = 4;
constexpr int kDriveCdRom = 5;
constexpr int kDriveRamDisk = 6;
// The drive type of a file system: network file systems (NFS, CIFS, ...) are remote drives.
int driveTypeOfFileSystem(const QByteArray& fileSystemType);

using orv::OnDemand;

std::unique_ptr<AskAltDBDialog> createAskAltDBDialog(TExtDB* owner);

using orv::BusyCursor;

} // namespace orv::extdb_detail
