#pragma once

#include "db/edcDBObject.h"

#include <QVariant>

#include <initializer_list>

namespace orv {

// One column of a record declared as a table row: which list, property and column name, default and
// whether it is mandatory or a blob. Records whose Part gives them as a table declare them so.
struct ColumnDecl {
    enum List { ForeignKey, Property };
    List list;
    const char16_t* name;
    const char16_t* column;
    QVariant value; // default; ignored for blobs
    bool mandatory = false;
    bool blob = false;
};

// Declares the columns in order on the record (lists and column order as given).
void declareColumns(TDBObject& record, std::initializer_list<ColumnDecl> columns);

} // namespace orv
