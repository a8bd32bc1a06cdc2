#pragma once

#include <QtGlobal>

namespace orv::fb {

class Attachment;

// The connections one database component keeps open (its main connection, its schema update's
// maintenance connection, a look-up beside them), so that a row one of them holds is told as held by this
// program and not by someone elsewhere.

// Counts `db` among the connections of `holder` (any address that stays the same while the holder lives;
// null: none) from its next connect on. Set before the connect.
void setHolder(Attachment& db, const void* holder);
// The holder `db` was given; null when none.
const void* holderOf(const Attachment& db);

// Whether the connection the engine numbered `attachmentId` (MON$ATTACHMENT_ID), on the database `over`
// is connected to, is one that the holder of `over` keeps connected now, `over` included. Decided by the
// engine's numbers alone: each number here is the one the engine gave that connection when it connected
// (isc_info_attachment_id), and the engine hands each number of a database out once; the same database is
// the same name this process connected to with the same creation stamp from the engine. Never a user name,
// address or process number, which any connection may report of itself. A connection the server ended
// counts until this side lets it go; should an earlier state of the database be put back meanwhile (the
// engine then numbers from that state's count on), another connection could get its number: the words
// of a box would then name this program, and nothing else is decided by this.
bool heldAlongside(const Attachment& over, qint64 attachmentId);

} // namespace orv::fb
