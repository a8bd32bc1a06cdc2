#pragma once

#include <QString>

namespace orv {

// Whether a path lies on another computer: a UNC-style name ("\\server\share", "//server/share") or a
// path whose file system is a network file system (NFS, CIFS/SMB, sshfs and the like, or an automount
// point whose share is not mounted yet). Links are resolved as far as the path exists, the rest is judged
// by its name. Nothing on a share is looked at (one whose server does not answer would hold the caller): a
// link on a share is not followed.
bool isNetworkPath(const QString& path);

// The same decision against a given mount table (the text of /proc/self/mounts); tests use it.
bool isNetworkPath(const QString& path, const QString& mountTable);

// The mount table isNetworkPath(path) decides by: the system's (read from /proc, which never waits for a
// share), or the one a test set.
QString currentMountTable();

// Replaces the system's mount table for isNetworkPath(path) (tests; empty: the system's again).
void setMountTableForTesting(const QString& mountTable);

// The file system types that reach another computer, an automount point not yet mounted among them.
bool isNetworkFileSystemType(const QString& type);

} // namespace orv
