#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace orv::fb {

class Attachment;

// The database's creation stamp (Attachment::creationStamp); empty when the engine did not give it.
std::optional<qint64> creationStampOf(Attachment& on);

// The line of a database's own description (RDB$DATABASE.RDB$DESCRIPTION) that names its life, followed
// by a GUID: "Datenbankstand {…}".
QString lifeLinePrefix();
// The GUID (with braces) of the description's first line that begins with `prefix` (a word and a blank)
// and holds one; empty when none does.
QString guidInDescription(const QString& description, const QString& prefix);
// The life the description names (the GUID with braces); empty when it names none.
QString lifeInDescription(const QString& description);
// Replaces the line of the database's description that begins with `prefix` (a word and a blank) by
// `prefix` + `value` (added when there is none); its other lines stay. Committed in a transaction of its
// own. The engine lets only the database's owner and the role RDB$ADMIN change the description ("comment
// on database") and refuses anyone else (FbError).
void setDescriptionLine(Attachment& owner, const QString& prefix, const QString& value);
// Gives the database a new life (a new GUID in its life line, see DatabaseLife) and returns it: when a
// database is created, and the administrator's step after putting an earlier state of it back.
QString renewDatabaseLife(Attachment& owner);

// The life of a database in which transaction numbers read there count: row versions
// (RDB$RECORD_VERSION, the number of the transaction that last wrote or locked the row) and the numbers
// of transactions. Within one life the engine hands every number out once and only ever higher ones, so
// a row at a version known here holds what it held then. Putting an earlier state of the database back
// over its path starts another life: a gbak restore makes a new database (a new creation stamp); a copy of
// the file put back or an nbackup restore keeps the stamp and the description, but the numbers go back to
// those of the copy and are handed out again, so a colleague's change made since can carry a version
// read here.
//
// What the engine guarantees:
// - the creation stamp, which it writes when it makes the database and nobody changes after;
// - an attachment stays on the database file it opened: numbers read while an attachment was open count
//   over it for as long as it stays open (the same connection number of this process);
// - only the database's owner and RDB$ADMIN may change the database's description.
// What the administrator does: the description's life line (lifeInDescription), written when the
// database is created, is made new after putting an earlier state back, with the maintenance password
// (tools/renew-database-life), before any workstation connects to it again. Numbers read here count over
// an attachment connected since only when the stamp and the life line are the ones they were read under,
// and the engine's next transaction number at that connect is above every number known here. That last
// number is no guarantee (a copy put back hands the numbers out again): it only ever sends a save to the
// contents compare, where a copy was put back without the administrator's step and this desk connects
// again before the copy's life has passed the numbers read here.
// A database without a life line (of an earlier release, or the line not readable) counts them only over
// the attachments open when they were read; otherwise the stored contents decide.
// What is left to the administrator: a state put back without that step, once its life has handed out
// the numbers read here before this desk connects again, and a file put back while the engine still held
// the one it replaces open (stop the server or shut the database down first).
class DatabaseLife {
public:
    // The life of the database `on` is connected to; not known when the engine did not give the
    // creation stamp (then nothing counts in it).
    static DatabaseLife of(Attachment& on);
    bool known() const { return created_.has_value(); }
    // `number` was read or written just now: the attachments open now are in this life, and every number
    // known in it is at most this.
    void saw(qint64 number);
    // Whether the numbers known in this life count over `on` now.
    bool holdsOn(Attachment& on) const;

private:
    std::optional<qint64> created_;
    // The administrator's life line when the numbers were read; empty when the database had none.
    QString life_;
    // Every attachment whose connection number is at most this was open when the numbers were known.
    quint64 connectionsThen_ = 0;
    // Every number known in this life is below it.
    qint64 nextAbove_ = 0;
};

} // namespace orv::fb
