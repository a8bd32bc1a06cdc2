#pragma once

#include "fb/Attachment.h"
#include "platform/VersionBlock.h"

#include <functional>

namespace orv::fb {

// The framework's connection: an attachment that, when a connect fails because no local server answers
// (GDS code 335544375) and bStartLocalIB is set, starts the local server program named in the
// registry and connects once more. Without the registry entry (the normal case on Linux) nothing is
// started and the first connect error passes on unchanged.
class TIBDatabaseStart : public Attachment, public orv::VersionBlockB {
public:
    TIBDatabaseStart();

    bool bStartLocalIB = false;
    // Fired after the server program was started, before the second connect.
    std::function<void(TIBDatabaseStart*)> OnStartedIB;

protected:
    void doConnect() override;
    // One connect attempt; tests replace it to play a server that is not there.
    virtual void connectOnce() { attachToDatabase(); }
    // Starts the local server; the free function unless replaced.
    virtual bool startLocalServer();
};

// The server program of the local installation: the registry value "ServerDirectory" of
// HKEY_LOCAL_MACHINE "SOFTWARE\Borland\InterBase\CurrentVersion" followed directly by "ibguard.exe"
// when that file exists, else by "ibserver.exe". False (path untouched) when key or value is missing;
// otherwise whether the chosen file exists.
bool GetIBServer(QString& path);
// Starts that program in its own folder and gives it up to 5000 ms to come up. False when there is no
// program to start; raises orv::Error when it cannot be started.
bool StartLocalIB();

} // namespace orv::fb
