#pragma once

#include <QDate>
#include <QString>
#include <QTime>

namespace orv::fb {

// What the first page of a database file says about the database: written when the database is created,
// it tells one database from another also when both have the same name. Read from the file itself, with no
// engine and no connection.
struct DatabaseHeader {
    int pageSize = 0;
    int odsMajor = 0;
    int odsMinor = 0;
    QDate creationDate;
    QTime creationTime;
};

// Reads the header page of a database file; an empty text on success, else why it could not.
QString readDatabaseHeader(const QString& fileName, DatabaseHeader* header);

} // namespace orv::fb
