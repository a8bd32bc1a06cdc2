#pragma once

#include "db/edcDBObject.h"

#include <QString>

#include <memory>

namespace orv {

class SchemaUpdate;

// What the data module TdmPat asks of the database component that owns it (TExtDB implements this).
// A data module without an owner works too: no connect window flags, no schema update, no container
// state, an empty change-log client name and nobody to tell about changes.
//
// Through DBComponentLink the owner is also the component the module's records report progress to and
// take their raw-data folders from (the system parameters hand it to every TSysPar they build).
class DataModuleOwner : public DBComponentLink {
public:
    // Edition flags of the connect window (bTolbrin, bVARLO).
    virtual bool GetbTolbrin() const = 0;
    virtual bool GetbVARLO() const = 0;

    // The client name the change log is read under: the component's asSoftwareName.
    virtual QString GetasSoftwareName() const = 0;

    // Whether a destination database is in use (bMiniMerge): only then does the data module connect one.
    virtual bool GetbMiniMerge() const { return false; }

    // Whether the configured database is to stay one single container file (the system parameter
    // "Datenbank", "SingleContainer"); handed to the container component before its check.
    virtual bool GetSingleContainer() = 0;

    // Makes the schema update for the database being connected, owned by the component: its maintenance
    // connection gets this database name and local-server start flag. Null when no update is to run.
    virtual std::unique_ptr<SchemaUpdate> CreateSchemaUpdate(const QString& databaseName,
                                                             bool bStartLocalIB) = 0;

    // The change log's dispatch: one call per log row, with the key (vcSurrogat_) of the changed row.
    // The component raises the host's events OnPatRecordInserted ... OnPatTrKDatRecordDeleted. An
    // exception leaving one of these stops the reader; the row is read again at the next event.
    virtual void PatRecordInserted(const QString& asPatSur) = 0;
    virtual void PatRecordUpdated(const QString& asPatSur) = 0;
    virtual void PatRecordDeleted(const QString& asPatSur) = 0;
    virtual void PatTrKDatRecordInserted(const QString& asPatSur) = 0;
    virtual void PatTrKDatRecordUpdated(const QString& asPatSur) = 0;
    virtual void PatTrKDatRecordDeleted(const QString& asPatSur) = 0;
};

} // namespace orv
