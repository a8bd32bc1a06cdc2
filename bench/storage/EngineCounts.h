#pragma once

// The embedded engine's own counts for an attachment, read by the storage benchmarks around the
// operations they time.
#include "fb/Attachment.h"

#include <QtGlobal>

#include <ibase.h>

namespace orv::bench {

// The count `item` (isc_info_writes, isc_info_marks, ...) of the database info; -1 when the engine
// does not give it.
inline qint64 engineCount(fb::Attachment& db, char item) {
    char buffer[64] = {};
    ISC_STATUS_ARRAY status = {};
    if (isc_database_info(status, db.handle(), 1, &item, sizeof buffer, buffer) != 0 || buffer[0] != item)
        return -1;
    const short length = short(isc_vax_integer(buffer + 1, 2));
    return isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(buffer + 3), length);
}

// Pages the engine has written to the database file so far (its own count, without the writes of
// temporary files).
inline qint64 pageWrites(fb::Attachment& db) {
    return engineCount(db, isc_info_writes);
}

} // namespace orv::bench
