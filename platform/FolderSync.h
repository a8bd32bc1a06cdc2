#pragma once

#include <QString>

namespace orv {

// Puts a folder's entries on the disk: a file made, renamed or removed in it survives a power cut only
// once its folder was synced too. False when the folder cannot be opened or synced.
bool syncFolder(const QString& folder);
// The same for the folder that holds `path`.
bool syncFolderOf(const QString& path);

} // namespace orv
