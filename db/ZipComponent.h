#pragma once

#include "platform/VersionBlock.h"

#include <QString>

class QFileDevice;
class QIODevice;

namespace orv {

// The ZIP packer of blob values. It writes archives that every reader of stored values recognises: one
// entry, stored at level 0 and deflated at levels 1 to 9, local headers of version 10 or 20 with the sizes
// and the CRC-32 in them, never ZIP64 extensions or data descriptors. The deflate work is done with
// libdeflate (several times faster than zlib): values up to kMaxWholeSize on the whole, the files mapped
// into memory; larger values in pieces of a few megabytes, deflated on their own (several at the same time
// on several cores) and joined into the entry's one deflate stream, so that the memory a save or load adds
// stays bounded. The streaming path through libzip and zlib remains for what the fast paths do not take
// (stored values above kMaxWholeSize, archives of other writers whose data are not in such pieces, targets
// that are no files).
// It reports as the ZIP component of the version report.
class ZipComponent : public VersionBlockB {
public:
    ZipComponent() : VersionBlockB("TZipMaster") {}

    // Largest content an archive without ZIP64 extensions is sure to hold: deflate may grow the data
    // slightly, and a size of 4 GiB no longer fits the 32-bit fields.
    static constexpr quint64 kMaxContentSize = 4293656963ULL;

    // Largest value packed or unpacked on the whole: the mapped value and archive are resident while
    // libdeflate works on them, so larger values are packed and unpacked in pieces.
    static constexpr quint64 kMaxWholeSize = 32ULL << 20;

    // Writes a new archive holding `file` under its bare name, packed at `level` (clamped to 0..9).
    // Throws orv::Error when the content is too large or anything fails; no archive is left behind.
    static void addFile(const QString& archive, const QString& file, int level);

    // Copies the data of the archive's first entry into `target` (other entries are ignored; no stored
    // name is used). Throws orv::Error for an unreadable archive, no entry, an unsupported method or
    // damaged data.
    static void extractFirstEntry(const QString& archive, QIODevice& target);

    // The piecewise unpacker alone: false, with `target` left empty, when the archive's data are not
    // deflated in pieces it can unpack on their own (the other readers take them).
    static bool extractFirstEntryInPieces(const QString& archive, QFileDevice& target);

    // The same through libzip and zlib alone, in pieces of a megabyte, as earlier versions packed and
    // unpacked.
    static void addFileStreaming(const QString& archive, const QString& file, int level);
    static void extractFirstEntryStreaming(const QString& archive, QIODevice& target);
};

} // namespace orv
