#pragma once

#include "fb/Statement.h"

#include <QString>

#include <cstddef>
#include <functional>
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
// prepared anew. For writes and plain reads the number is read in the attachment's read-committed
// transaction when the statement is taken, so a change committed at another workstation counts whatever
// the caller's transaction sees.
//
// A locking read ("with lock", which the engine allows on one table only) is checked by its own fetch
// instead: its select list carries a value that fails (an integer division by zero) unless the table's
// format number, read by that fetch after the row was locked, is the one the statement was compiled for.
// A change committed before the fetch is seen however late it came, and no answer of the server is spent
// on a separate read. The failure matters as much as the number: the lock of a statement compiled for
// the old columns writes the row back in them (the added column empty, another workstation's value in
// it gone once the caller commits), and a fetch that fails leaves nothing of its lock behind, where a
// lock taken again in the same transaction would only find this transaction's own old-columns copy.
// Use fetchFirst() for such reads: it prepares the statement anew and reads again after that failure (a
// read run by hand fails with the engine's division by zero, nothing locked). What guarantees it is the
// engine: it raises the number with every change of a table's columns, only DDL rights make one, and it
// undoes the whole fetch that failed. The number a locking read is compared with is read in its own
// transaction before the prepare, as the engine compiles it for the columns that transaction sees: a
// snapshot begun before a change keeps the old number and the old columns, and its lock can only meet
// the row as committed before it began (else the engine's update conflict), which holds no value of the
// changed column to lose.
//
// At most `capacity` statements are kept; the one unused longest goes first. Like the attachment's own
// calls, it is used by one thread at a time (the lock wait's fetch on its thread prepares a statement of
// its own).
class StatementCache {
public:
    // The reads of records and their parts are kept as well, about as many statements again as the
    // writes and checks: a cache smaller than what a connection uses in turn lets go of each statement
    // just before it is needed again (the one unused longest goes first) and prepares it every time.
    static constexpr std::size_t kDefaultCapacity = 160;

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

        // Binds the parameters with `bind`, executes and fetches the first row: true when one came. A
        // locking read compiled before its table's columns changed fails in that fetch with nothing
        // locked; it is then prepared anew, bound again and run again. Changed again before each of a
        // few tries, it gives up with an FbError in staff's words (the engine's text to the debug output).
        bool fetchFirst(const std::function<void(Statement&)>& bind);

    private:
        friend class StatementCache;
        Lease(StatementCache* cache, std::unique_ptr<Statement> st, const QString& sql, quint64 connection,
              quint64 clearing, bool reused, int format, bool checkedByFetch);

        StatementCache* cache_;
        std::unique_ptr<Statement> st_;
        QString sql_; // the text it was taken for
        quint64 connection_;
        quint64 clearing_; // the cache's clearings when the statement was taken
        int exceptionsAtStart_;
        bool reused_;
        int format_; // its table's format before the prepare; kNoFormat for other statements
        bool checkedByFetch_; // a locking read whose fetch checks the format
    };

    // A statement of `sql` (named parameters as Statement takes them) in `tr`, prepared.
    Lease take(Transaction& tr, const QString& sql);
    // Whether a kept statement of `sql` is checked against its table's columns as described above (a
    // statement of one table); one of several tables is run as compiled, so a read of such is better
    // prepared anew each time.
    static bool checksColumnsOf(const QString& sql);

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
        bool checkedByFetch;
    };

    // Prepares `sql` in `tr`; `format` receives its table's format as it was before the prepare, and
    // `checkedByFetch` whether the statement checks it in its own fetch (a locking read).
    std::unique_ptr<Statement> prepareNew(Transaction& tr, const QString& sql, int* format,
                                          bool* checkedByFetch);
    // The format number the engine has for `table` now, as `tr` sees it.
    int currentFormat(const QString& table, Transaction& tr);
    void giveBack(std::unique_ptr<Statement> st, const QString& sql, quint64 connection, quint64 clearing,
                  bool failed, int format, bool checkedByFetch);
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
    std::unique_ptr<Statement> formatRead_; // reads a table's format number
    quint64 formatConnection_ = 0;          // the connection it was prepared on
};

} // namespace orv::fb
