#pragma once

#include <QString>

namespace orv {

class ConnectWindow;

// The system-parameter marks of the schema update: each finished step is a row of tbSystem_ with the
// keys (kind, label, date, "*", "*") and the integer 1. The database component implements this with its
// GetSysParInt and SetSysParInt (keys in key order, "*" for a key that is not given), so the schema
// update reads the marks of the configured database over the main login.
class SystemParameterMarks {
public:
    virtual ~SystemParameterMarks() = default;
    virtual int GetSysParInt(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                             int nDefault) = 0;
    virtual bool SetSysParInt(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                              int nValue) = 0;
};

// One run of the schema update (TdmUpdate), as the data module's full connect drives it: the update is
// made for the database being connected, UpdateDatenbank runs with the connect window (may be null),
// then SetLogEventTrigger; the object is freed afterwards. The results are not looked at by the connect:
// a database whose update did not run is still connected.
class SchemaUpdate {
public:
    virtual ~SchemaUpdate() = default;
    virtual bool UpdateDatenbank(ConnectWindow* window) = 0;
    virtual bool SetLogEventTrigger() = 0;
};

} // namespace orv
