#pragma once

// Shared by the source files of the database component; not part of its interface.
#include "db/extdb.h"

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

QString messageOf(const std::exception& e);

// The operating system's drive types the drive tests answer with.
constexpr int kDriveNoRootDir = 1;
constexpr int kDriveFixed = 3;
constexpr int kDriveRemote = 4;
constexpr int kDriveCdRom = 5;
constexpr int kDriveRamDisk = 6;
// The drive type of a file system: network file systems (NFS, CIFS, ...) are remote drives.
int driveTypeOfFileSystem(const QByteArray& fileSystemType);

// Connect on demand: connects when the component was not connected and puts the state it found back at
// the end of the scope (a component that was disconnected is disconnected again).
class OnDemand {
public:
    explicit OnDemand(TExtDB& component);
    ~OnDemand();
    OnDemand(const OnDemand&) = delete;
    OnDemand& operator=(const OnDemand&) = delete;
    bool connected() const { return component_.bAktiv; }
    bool wasActive() const { return wasActive_; }

private:
    TExtDB& component_;
    bool wasActive_;
};

std::unique_ptr<AskAltDBDialog> createAskAltDBDialog(TExtDB* owner);

// Shows the installed hourglass for its lifetime.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    BusyCursorHook hook_;
};

} // namespace orv::extdb_detail
