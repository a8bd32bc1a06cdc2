#pragma once

#include "db/DBEnums.h"

#include <QString>

namespace orv {

// The connection settings of the database component as the database selection shows and fills them.
struct ConnectionValues {
    TProtocol protocol = TCP;
    QString serverName;
    QString dbFile;
    QString uncFileName;
    QString rawFilePath;
};

} // namespace orv
