#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace orv {

// Whether a path lies on another computer: a UNC-style name ("\\server\share", "//server/share") or a
// path whose file system is a network file system (NFS, CIFS/SMB, sshfs and the like, or an automount
// point whose share is not mounted yet). Links are resolved as far as the path exists, the rest is judged
// by its name. Nothing on a share is looked at (one whose server does not answer would hold the caller): a
// link on a share is not followed.
bool isNetworkPath(const QString& path);

// The same decision against a given mount table (the text of /proc/self/mounts); tests use it. A path
// below an automount point that nothing is mounted over yet counts as remote: see pathKind.
bool isNetworkPath(const QString& path, const QString& mountTable);

enum class PathKind { Local, Network, NotKnown };
// What the mount table tells of a path without looking at anything on a share. NotKnown: it lies below an
// automount point nothing is mounted over yet, which may serve a share or a local disk
// ("x-systemd.automount"); only a look below it mounts what it serves, and that look may wait for a
// server.
PathKind pathKind(const QString& path, const QString& mountTable);

// Decides a path whose kind is not known by looking at its automount point, which mounts what it serves,
// in a thread of its own, and then by what is mounted over it. Waits at most `bound`; without an answer
// in time, or still not known, the path counts as remote (the safe side). Never on the window's thread:
// the caller waits for the bound.
bool isNetworkPathLookingAtAutomounts(const QString& path, const QString& mountTable,
                                      std::chrono::milliseconds bound);
// The look at an automount point: it mounts what the point serves and returns the mount table seen
// afterwards. Tests replace it (a share that never answers, a local disk); empty: the real look again.
using AutomountLook = std::function<QString(const QString& mountPoint)>;
void setAutomountLookForTesting(AutomountLook look);

// The mount table isNetworkPath(path) decides by: the system's (read from /proc, which never waits for a
// share), or the one a test set.
QString currentMountTable();

// Replaces the system's mount table for isNetworkPath(path) (tests; empty: the system's again).
void setMountTableForTesting(const QString& mountTable);

// The file system types that reach another computer, an automount point not yet mounted among them.
bool isNetworkFileSystemType(const QString& type);

} // namespace orv
