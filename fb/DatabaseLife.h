#pragma once

#include <QtGlobal>

#include <optional>

namespace orv::fb {

class Attachment;

// The database's creation stamp (Attachment::creationStamp); empty when the engine did not give it.
std::optional<qint64> creationStampOf(Attachment& on);

// The life of a database in which transaction numbers read there count: row versions
// (RDB$RECORD_VERSION, the number of the transaction that last wrote or locked the row) and the numbers
// of transactions. Within one life the engine hands every number out once and only ever higher ones, so
// a row at a version known here holds what it held then. Putting an earlier state of the database back
// over its path starts another life: a gbak restore makes a new database (a new creation stamp); a copy of
// the file put back or an nbackup restore keeps the stamp, but the numbers go back to those of the copy
// and are handed out again.
//
// What tells the lives apart, and what remains the administrator's:
// - the engine's creation stamp, which it writes when it makes the database and nobody changes after;
// - an attachment open when the numbers were read here and still open (the same connection number) is
//   in their life: the engine keeps an attachment on the database file it opened, and the administrator
//   puts nothing back over a file the engine holds open;
// - an attachment connected since must have been told a next transaction number at its connect above
//   every number known here (the engine's numbers only grow); one at or below it is another life.
// Not told apart, and so the administrator's part: a copy put back whose life had handed out more
// transactions than were known here before this desk connected again, and a file put back while the
// engine still held the one it replaces open. After putting an earlier state back the administrator
// ends the programs of every desk that had the database open, so that nothing read before counts.
class DatabaseLife {
public:
    // The life of the database `on` is connected to, knowing the numbers the engine had handed out when
    // `on` connected; not known when the engine did not give the creation stamp (then nothing counts in
    // it).
    static DatabaseLife of(Attachment& on);
    bool known() const { return created_.has_value(); }
    // `number` was read or written just now over an attachment in this life.
    void saw(qint64 number);
    // Whether the numbers known in this life count over `on` now.
    bool holdsOn(Attachment& on) const;

private:
    std::optional<qint64> created_;
    // Every attachment whose connection number is at most this was open when the numbers were known.
    quint64 connectionsThen_ = 0;
    // Every number known in this life is below it.
    qint64 nextAbove_ = 0;
};

} // namespace orv::fb
