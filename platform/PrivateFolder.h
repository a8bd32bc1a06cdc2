#pragma once

#include <QString>

namespace orv {

// Folders of this user that no other local user can read, plant or block: a folder (never a link) owned
// by this user, mode 0700.

// Makes `path` (its parent must exist) with mode 0700 when it is missing, and narrows it to 0700 when it is
// this user's own but open to others. True when it then is this user's own and private; a folder another
// user made first, or a link, is left alone and gives false.
bool makePrivateFolder(const QString& path);

// `base`/`name` when it can be made private; when another user took that name first, a private folder of
// this user beside it: the first one an earlier run made ("name-XXXXXX", by name), else a new one. Empty
// when there is none.
QString privateFolderBeside(const QString& base, const QString& name);

// The German text of an operating-system error number, for a box staff read.
QString systemErrorGerman(int error);

} // namespace orv
