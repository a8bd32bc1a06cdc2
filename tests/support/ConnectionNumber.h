#pragma once

#include "fb/Attachment.h"

#include <QtGlobal>

namespace orv::test {

// The engine's number of a connection (CURRENT_CONNECTION, as MON$ATTACHMENTS lists it), read in a
// transaction of its own; 0, with a test failure, when the engine tells none.
qint64 connectionNumber(fb::Attachment& db);

} // namespace orv::test
