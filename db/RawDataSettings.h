#pragma once

#include <QString>

namespace orv {

class TExtDB;

// What a blob property needs to know of the database component it reaches: which raw-data folder is
// in use, and for which database. The database component implements it.
class RawDataSettings {
public:
    virtual ~RawDataSettings() = default;
    // The alternative database is in use; its raw-data folder replaces the component's own.
    virtual bool GetbUseAltDB() const = 0;
    // Raw-data folder of the alternative database in use.
    virtual QString GetasAltDBRAWPath() const = 0;
    // The component's own raw-data folder.
    virtual QString GetasRawFilePath() const = 0;
    // The identity of the database the component connected to last (schema::databaseIdentity), whose
    // raw-data folder that is: a copy made there is marked as this database's. Empty when not known.
    virtual QString rawDataDatabaseIdentity() const { return {}; }
};

// The record that owns a property list, as the list's properties see it. The record base implements it
// and sets itself as the owner of its lists.
class PropertyListOwner {
public:
    virtual ~PropertyListOwner() = default;
    // The database component the record works with; null until one is set.
    virtual TExtDB* ownerExtDB() const = 0;
    // The same component as the raw-data settings of its blobs; null when the record has none.
    virtual const RawDataSettings* ownerRawDataSettings() const = 0;
};

} // namespace orv
