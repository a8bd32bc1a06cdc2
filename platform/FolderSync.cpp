/*
 * Flushes a directory by opening it read-only and calling fsync on the descriptor.
 */
#include "platform/FolderSync.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace orv {

bool syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool syncFolderOf(const QString& path) {
    // Only the parent is opened, so the path itself may already be gone, as after a removal.
    return syncFolder(QFileInfo(path).absolutePath());
}

} // namespace orv
