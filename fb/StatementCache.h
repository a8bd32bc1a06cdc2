#pragma once

#include "fb/Statement.h"

#include <QString>

#include <cstddef>
#include <list>
#include <memory>

namespace orv::fb {

// The prepared statements of one attachment kept for the next call with the same text: the checks that
// run with every save and delete (a row locked and compared, the patient's row) would otherwise send a
// prepare to the server each time, which costs as much as the check itself.
//
// A statement is taken for one use (a Lease) and comes back when the lease ends; a text in use is
// prepared a second time for a second user, so nested checks never share one. The handle belongs to the
// attachment, so a statement prepared in one transaction is executed in the caller's: the lease binds it
// to the transaction it is taken for and lets go of it when it comes back.
//
// What is kept holds only for the connection it was prepared on: a lost attachment hands out nothing it
// kept, and a new connect (the next call after a loss connects anew) finds the cache empty. A statement
// whose use ended with an exception is dropped, whatever the exception was (a cancel, a lost connection,
// a change of the tables beneath it), and so is everything kept when the attachment runs DDL, including
// what was out meanwhile. Kept statements hold their tables in use (the engine's existence lock), which
// leaves every change a structure update at another workstation makes to a table possible.
//
// Such a change is not seen by a statement prepared before it: the engine runs it as compiled, and an
// insert or update kept from before another workstation dropped a column and added it again writes into
// the dropped one and reports success (the added one stays empty); one kept from before a column was
// widened refuses the longer text, and a kept read of it fails on the longer text or reads the dropped
// column. So a kept statement of one table (an insert, an update, a select from it alone) is taken again
// only while the table's format number (RDB$RELATIONS.RDB$FORMAT, raised by the engine with every change
// of the table's columns or their domains) is the one read before it was prepared; otherwise it is
// prepared anew. The number is read in the attachment's read-committed transaction, so a change committed
// at another workstation counts whatever the caller's transaction sees.
//
// At most `capacity` statements are kept; the one unused longest goes first. Like the attachment's own
// calls, it is used by one thread at a time (the lock wait's fetch on its thread prepares a statement of
// its own).
class StatementCache {
public:
    static constexpr std::size_t kDefaultCapacity = 48;

    explicit StatementCache(Attachment& db, std::size_t capacity = kDefaultCapacity);
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // One use of a prepared statement, bound to its transaction with no parameter set. Ends within the
    // attachment's life (the cache belongs to it).
    class Lease {
    public:
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();

        Statement& operator*() const { return *st_; }
        Statement* operator->() const { return st_.get(); }

        // Whether the statement was kept from an earlier use (else prepared for this one).
        bool reused() const { return reused_; }

    private:
        friend class StatementCache;
        Lease(StatementCache* cache, std::unique_ptr<Statement> st, quint64 connection, quint64 clearing,
              bool reused, int format);

        StatementCache* cache_;
        std::unique_ptr<Statement> st_;
        quint64 connection_;
        quint64 clearing_; // the cache's clearings when the statement was taken
        int exceptionsAtStart_;
        bool reused_;
        int format_; // its table's format before the prepare; kNoFormat for other statements
    };

    // A statement of `sql` (named parameters as Statement takes them) in `tr`, prepared.
    Lease take(Transaction& tr, const QString& sql);

    // Lets go of everything kept (the attachment changed its tables, or its connection).
    void clear();
    std::size_t size() const { return kept_.size(); }
    std::size_t capacity() const { return capacity_; }

    // How often a take found a statement kept from before, and how often it had to prepare one (of which
    // `renewed` because its table had changed since it was kept).
    struct Counts {
        quint64 reused = 0;
        quint64 prepared = 0;
        quint64 renewed = 0;
    };
    Counts counts() const { return counts_; }

private:
    static constexpr int kNoFormat = -1;

    struct Kept {
        QString sql;
        std::unique_ptr<Statement> st;
        int format;
    };

    // Prepares `sql` in `tr`; `format` receives its table's format as it was before the prepare.
    std::unique_ptr<Statement> prepareNew(Transaction& tr, const QString& sql, int* format);
    // The format number the engine has for `table` now, as committed.
    int currentFormat(const QString& table);
    void giveBack(std::unique_ptr<Statement> st, quint64 connection, quint64 clearing, bool failed,
                  int format);
    // Empties the cache when the connection it was filled on is gone or broken.
    void dropIfStale();

    Attachment& db_;
    std::size_t capacity_;
    std::list<Kept> kept_;   // most recently given back first
    quint64 connection_ = 0; // the connection what is kept was prepared on
    // How often everything was let go of: a statement out during a clearing (DDL ran meanwhile) stands
    // on what was there before it as much as the kept ones, and is not kept either.
    quint64 clearings_ = 0;
    Counts counts_;
    std::unique_ptr<Statement> formatRead_; // reads a table's format number in committedReads()
    quint64 formatConnection_ = 0;          // the connection it was prepared on
};

} // namespace orv::fb
