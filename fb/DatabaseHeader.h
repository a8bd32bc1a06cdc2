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

enum class HeaderRead { Read, NotADatabase, NotPermitted, Failed };

// Reads the header page of a database file. A file this login may not read (the server's own file, 0660
// of the server's account, as a practice server keeps it) gives NotPermitted: it is then told by what
// the server does to it, not by its content. *error is the system's error number where there is one.
HeaderRead readDatabaseHeader(const QString& fileName, DatabaseHeader* header, int* error);

} // namespace orv::fb
