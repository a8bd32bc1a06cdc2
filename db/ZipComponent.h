#pragma once

#include "platform/VersionBlock.h"

#include <QString>

class QIODevice;

namespace orv {

// The ZIP packer of blob values (libzip). It writes archives that every reader of stored values
// recognises: one entry, stored at level 0 and deflated at levels 1 to 9, local headers of version
// 10 or 20, never ZIP64 extensions. It reports as the ZIP component of the version report.
class ZipComponent : public VersionBlockB {
public:
    ZipComponent() : VersionBlockB("TZipMaster") {}

    // Largest content an archive without ZIP64 extensions is sure to hold: deflate may grow the data
    // slightly, and a size of 4 GiB no longer fits the 32-bit fields.
    static constexpr quint64 kMaxContentSize = 4293656963ULL;

    // Writes a new archive holding `file` under its bare name, packed at `level` (clamped to 0..9).
    // Throws orv::Error when the content is too large or anything fails; no archive is left behind.
    static void addFile(const QString& archive, const QString& file, int level);

    // Copies the data of the archive's first entry into `target` (other entries are ignored; no stored
    // name is used). Throws orv::Error for an unreadable archive, no entry, an unsupported method or
    // damaged data.
    static void extractFirstEntry(const QString& archive, QIODevice& target);
};

} // namespace orv
