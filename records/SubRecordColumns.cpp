/*
 * Turns a table of column declarations into property objects and hands each over to the record, as
 * a foreign key or an ordinary property.
 */
#include "records/SubRecordColumns.h"

namespace orv {

void declareColumns(TDBObject& record, std::initializer_list<ColumnDecl> columns) {
    for (const ColumnDecl& c : columns) {
        const QString name = QString::fromUtf16(c.name);
        const QString col = QString::fromUtf16(c.column);
        auto e = std::make_unique<TEigenschaft>(name, col, col, c.mandatory, c.blob, -1, 0, nullptr, nullptr,
                                                false);
        // The default must be set before the moves below, which leave e empty.
        if (!c.blob)
            e->vWert = c.value;
        if (c.list == ColumnDecl::ForeignKey)
            record.AddForeignKey(std::move(e));
        else
            record.AddEigenschaft(std::move(e));
    }
}

} // namespace orv
