#pragma once

// The step table of the schema update (internal to TdmUpdate and its tests).

#include <QList>
#include <QString>

namespace orv {

// A look at the system tables before a script: `select count(*)`, and when the count asks for the
// script to run.
struct Probe {
    enum Condition { Below1, Above0, Below4, Below6 };
    QString sql; // empty: no probe, the script always runs
    Condition condition = Below1;
    bool holds(qint32 count) const;
};

struct ScriptCall {
    enum Link {
        First,          // in the sub-step's connection and transaction
        AfterReconnect, // after the scripts before it were committed and the connection was renewed
        SameConnection, // in the same connection, after the script before it was committed
    };
    QString script;
    Link link = First;
    // A follow-up with a probe of its own runs when that probe holds, whatever the sub-step's probe said.
    Probe probe;
};

struct SubStep {
    enum class Routine { LZEKGLeichenLoeschen, UPAufnLeichenLoeschen, LastProfileAuffuellen };
    int number = 0; // 1..37, the progress step
    Probe probe;
    QList<ScriptCall> scripts;
    QList<Routine> routines;        // instead of scripts
    bool commitProbe = false;       // the probe's transaction is committed before the script runs
    bool scriptErrorsRaise = false; // a failing statement raises instead of showing the script box
};

struct Step {
    int number = 0; // structure steps 1..23; 0 for the text steps
    QString kind;   // "Strukturupdate" or "Textupdate"
    QString label;
    QString date;
    bool checkExclusive = false;
    // The sub-steps, grouped by the maintenance connection they share.
    QList<QList<SubStep>> connections;
    // Text steps: their script and where the bar goes after it.
    QString textScript;
    int textBar = 0;
};

const QList<Step>& updateSteps();

} // namespace orv
