#pragma once

#include <QString>

namespace orv::fb {

// How the client library reaches the database a connection string names. The one reading of the
// engine's forms in the program: the connection, the wizard's test login and the settings all ask here.
enum class ConnectionKind {
    LocalFile, // a path the embedded engine opens on this computer
    Tcp,       // "server:path", "server/port:path", "[v6 address]:path", "[v6 address]/port:path",
               // "inet://", "inet4://", "inet6://"; also an absolute path holding ":" (see below)
    NamedPipe, // "\\\\server\\path", "wnet://server/path"
    Xnet,      // "xnet://path": shared memory of this computer
};

struct ConnectionString {
    ConnectionKind kind = ConnectionKind::LocalFile;
    QString server; // host name or address, IPv6 without its brackets; empty for this computer's forms
    QString port;   // port number or service name; empty when none is given
    QString path;   // the file or alias as the server sees it
};

// The name read as the client library of this platform reads it: the first ":" ends a server name, except
// inside the brackets of an IPv6 address; a single letter before it ("c:/daten/...", "C:\...") is a host
// too, not a drive. An absolute path of this computer that
// holds a ":" ("/data/praxis:1/zelkova.cdb") is thus read as a server name followed by a path: the engine
// never opens such a file itself.
ConnectionString parseConnectionString(const QString& name);

// Whether the client library sends the name over the network; such a connection demands wire
// encryption and the Srp login.
bool isNetworkName(const QString& name);

// Whether a database file setting means a file of this computer rather than a whole connection string:
// a name the engine opens itself, and any absolute path of this computer whatever it holds (one with a
// ":" is refused where it is chosen, never taken for a server).
bool isFileOfThisComputer(const QString& name);

} // namespace orv::fb
