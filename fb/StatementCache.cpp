#include "fb/StatementCache.h"

#include "fb/FbError.h"
#include "platform/DebugOutput.h"

#include <QRegularExpression>

#include <exception>

namespace orv::fb {

namespace {

// An identifier as the engine names it in its catalogue: quoted as written, else upper-cased.
QString catalogueName(const QRegularExpressionMatch& m, int quoted, int plain) {
    if (m.capturedLength(quoted) > 0)
        return m.captured(quoted).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return m.captured(plain).toUpper();
}

// The one table a statement writes (insert, update, update or insert, merge) or reads (a select with one
// "from" and no join, locking or not: the record's and the list's row reads, whose columns a change makes
// as wrong as a write's); empty for every other statement, which is then taken without the check.
// A locking read compiled before the change is as wrong as a write: what it reads decides whether this
// workstation overwrites another's value, and its lock writes the row back in the format it was
// compiled for (the dropped column's value again, the added one empty), which the caller's commit keeps.
QString checkedTable(const QString& sql) {
    static const QRegularExpression kWrite(
        QStringLiteral(R"(^\s*(?:update\s+or\s+insert\s+into|insert\s+into|merge\s+into|update)\s+)"
                       R"re((?:"((?:[^"]|"")+)"|([A-Za-z][A-Za-z0-9_$]*)))re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kFrom(QStringLiteral(R"(\b(from|join)\b)"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kRead(
        QStringLiteral(R"(^\s*select\s.*\sfrom\s+)"
                       R"re((?:"((?:[^"]|"")+)"|([A-Za-z][A-Za-z0-9_$]*)))re"
                       R"((?:\s+[A-Za-z][A-Za-z0-9_$]*)??\s*(?:$|\bwhere\b|\bwith\b|\border\b|\bfor\b|;))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch w = kWrite.match(sql);
    if (w.hasMatch())
        return catalogueName(w, 1, 2);
    int froms = 0;
    for (auto it = kFrom.globalMatch(sql); it.hasNext(); it.next())
        ++froms;
    if (froms != 1)
        return QString();
    const QRegularExpressionMatch r = kRead.match(sql);
    return r.hasMatch() ? catalogueName(r, 1, 2) : QString();
}

// A fetch compiled for columns that changed fails with the check's division by zero, or before it, on a
// widened column's value, with another arithmetic or conversion fault; each is looked into.
bool mayBeFormatFault(const FbError& e) {
    constexpr qint64 kArithmeticFault = 335544321; // also carried by the division by zero
    constexpr qint64 kConversionFault = 335544334;
    return e.hasCode(kArithmeticFault) || e.hasCode(kConversionFault);
}

bool isLockingRead(const QString& sql) {
    static const QRegularExpression kLock(QStringLiteral(R"(\bwith\s+lock\s*;?\s*$)"),
                                          QRegularExpression::CaseInsensitiveOption);
    return kLock.match(sql).hasMatch();
}

// A locking read of `table` (its one "from") with the format check as its last column: one divided by
// zero unless the table's format number, as the fetch's transaction sees it when the row is locked, is
// `format` (a number, written into the text: the caller's parameters stay the caller's). A select list of
// "*" alone is qualified, which the engine asks for beside another column.
QString withFormatCheck(const QString& sql, const QString& table, int format) {
    static const QRegularExpression kFrom(
        QStringLiteral(R"re(\bfrom\s+("(?:[^"]|"")+"|[A-Za-z][A-Za-z0-9_$]*))re"
                       R"re((?:\s+(?!where\b|with\b|order\b|for\b)([A-Za-z][A-Za-z0-9_$]*))?)re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kAllColumns(QStringLiteral(R"(^\s*select\s+\*\s*$)"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch from = kFrom.match(sql);
    QString columns = sql.left(from.capturedStart());
    if (kAllColumns.match(columns).hasMatch())
        columns = columns.left(columns.lastIndexOf(QLatin1Char('*'))) +
                  (from.capturedLength(2) > 0 ? from.captured(2) : from.captured(1)) + QStringLiteral(".* ");
    QString quotedTable = table;
    quotedTable.replace(QLatin1Char('\''), QStringLiteral("''"));
    return columns.trimmed() +
           QStringLiteral(", 1 / iif((select rdb$format from rdb$relations where rdb$relation_name = '%1') = "
                          "%2, 1, 0) as ORV_TABELLENFORMAT ")
               .arg(quotedTable, QString::number(format)) +
           sql.mid(from.capturedStart());
}

} // namespace

StatementCache::StatementCache(Attachment& db, std::size_t capacity) : db_(db), capacity_(capacity) {}

StatementCache::~StatementCache() = default;

StatementCache::Lease::Lease(StatementCache* cache, std::unique_ptr<Statement> st, const QString& sql,
                             quint64 connection, quint64 clearing, bool reused, int format,
                             bool checkedByFetch)
    : cache_(cache), st_(std::move(st)), sql_(sql), connection_(connection), clearing_(clearing),
      exceptionsAtStart_(std::uncaught_exceptions()), reused_(reused), format_(format),
      checkedByFetch_(checkedByFetch) {}

StatementCache::Lease::Lease(Lease&& other) noexcept
    : cache_(other.cache_), st_(std::move(other.st_)), sql_(std::move(other.sql_)),
      connection_(other.connection_), clearing_(other.clearing_), exceptionsAtStart_(other.exceptionsAtStart_),
      reused_(other.reused_), format_(other.format_), checkedByFetch_(other.checkedByFetch_) {
    other.cache_ = nullptr;
}

StatementCache::Lease::~Lease() {
    if (!cache_ || !st_)
        return;
    // Ended by an exception: whatever it was, the statement is not trusted again.
    const bool failed = std::uncaught_exceptions() > exceptionsAtStart_;
    try {
        cache_->giveBack(std::move(st_), sql_, connection_, clearing_, failed, format_, checkedByFetch_);
    } catch (...) {
        // Letting go of a statement reports nothing a destructor could pass on.
    }
}

bool StatementCache::Lease::fetchFirst(const std::function<void(Statement&)>& bind) {
    // Each try after the first follows a change of the table's columns committed meanwhile; a structure
    // update makes a few in a row, and more than that is not waited out.
    constexpr int kTries = 4;
    for (int tried = 1;; ++tried) {
        bind(*st_);
        try {
            st_->execute();
            return st_->next();
        } catch (const FbError& e) {
            if (!checkedByFetch_ || !cache_ || !mayBeFormatFault(e))
                throw;
            Transaction& tr = *st_->transaction();
            const QString table = checkedTable(sql_);
            // The number read in the same transaction tells a changed table from a fault of the values.
            if (cache_->currentFormat(table, tr) == format_)
                throw;
            if (tried >= kTries) {
                // The engine's division by zero says nothing to staff; it stands in the debug output.
                debugOutput(
                    QStringLiteral("Sperrendes Lesen von %1 nach %2 Änderungen der Spalten aufgegeben: %3")
                        .arg(table)
                        .arg(kTries)
                        .arg(e.message()));
                throw FbError(QStringLiteral(
                    "Der Aufbau der Datenbank wurde währenddessen mehrmals an anderer Stelle geändert (eine "
                    "Aktualisierung der Datenbank läuft); es wurde nichts gespeichert und nichts gelöscht. "
                    "Bitte versuchen Sie es nach der Aktualisierung noch einmal."));
            }
            st_.reset();
            ++cache_->counts_.renewed;
            st_ = cache_->prepareNew(tr, sql_, &format_, &checkedByFetch_);
            reused_ = false;
        }
    }
}

void StatementCache::dropIfStale() {
    if (kept_.empty())
        return;
    if (db_.lost() || db_.connectionNumber() != connection_)
        clear();
}

StatementCache::Lease StatementCache::take(Transaction& tr, const QString& sql) {
    dropIfStale();
    const quint64 connection = db_.connectionNumber();
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->sql == sql) {
            std::unique_ptr<Statement> st = std::move(it->st);
            const int format = it->format;
            const bool checkedByFetch = it->checkedByFetch;
            kept_.erase(it);
            if (!st->prepared())
                break; // let go of by a detach meanwhile: prepared anew below
            if (format != kNoFormat && !checkedByFetch &&
                currentFormat(checkedTable(sql), db_.committedReads()) != format) {
                // Compiled for columns another workstation has changed since: it would write a dropped
                // column or refuse a widened one's longer text.
                st.reset();
                ++counts_.renewed;
                break;
            }
            st->setTransaction(&tr);
            ++counts_.reused;
            return Lease(this, std::move(st), sql, connection, clearings_, true, format, checkedByFetch);
        }
    }
    int format = kNoFormat;
    bool checkedByFetch = false;
    auto st = prepareNew(tr, sql, &format, &checkedByFetch);
    return Lease(this, std::move(st), sql, connection, clearings_, false, format, checkedByFetch);
}

bool StatementCache::checksColumnsOf(const QString& sql) {
    return !checkedTable(sql).isEmpty();
}

int StatementCache::currentFormat(const QString& table, Transaction& reads) {
    // Prepared once a connection (outside what is kept and counted): one short read per use of a kept
    // write.
    if (!formatRead_ || formatConnection_ != db_.connectionNumber() || !formatRead_->prepared()) {
        formatRead_.reset();
        auto st = std::make_unique<Statement>(&db_, &reads);
        st->setSql(QStringLiteral("select rdb$format from rdb$relations where rdb$relation_name = :T"));
        st->prepare();
        formatRead_ = std::move(st);
        formatConnection_ = db_.connectionNumber();
    }
    try {
        formatRead_->setTransaction(&reads);
        formatRead_->param(QStringLiteral("T")).setString(table);
        formatRead_->execute();
        const int format = formatRead_->next() ? formatRead_->field(0).asInteger() : 0;
        formatRead_->setTransaction(nullptr);
        return format;
    } catch (...) {
        formatRead_.reset(); // a read that failed is not trusted again
        throw;
    }
}

std::unique_ptr<Statement> StatementCache::prepareNew(Transaction& tr, const QString& sql, int* format,
                                                     bool* checkedByFetch) {
    // Read before the prepare: a change committed in between then shows as a new number at the next
    // use and prepares once more, instead of passing as the one the statement was compiled for.
    // A locking read compares with the number its own transaction sees, so the number is read there:
    // the engine compiles a statement for the columns its transaction sees (a snapshot's, too).
    const QString table = checkedTable(sql);
    *checkedByFetch = !table.isEmpty() && isLockingRead(sql);
    *format = table.isEmpty() ? kNoFormat : currentFormat(table, *checkedByFetch ? tr : db_.committedReads());
    auto st = std::make_unique<Statement>(&db_, &tr);
    st->setSql(*checkedByFetch ? withFormatCheck(sql, table, *format) : sql);
    st->prepare();
    ++counts_.prepared;
    return st;
}

void StatementCache::giveBack(std::unique_ptr<Statement> st, const QString& sql, quint64 connection,
                              quint64 clearing, bool failed, int format, bool checkedByFetch) {
    // A statement of another connection (the attachment was lost and connected anew while it was out)
    // or of a broken one never goes back; neither does one whose use failed, nor one that was out while
    // everything kept was let go of.
    if (failed || clearing != clearings_ || !st->prepared() || db_.lost() || !db_.connected() ||
        db_.connectionNumber() != connection)
        return;
    if (connection_ != connection) {
        clear();
        connection_ = connection;
    }
    st->setTransaction(nullptr); // closes an open cursor; the caller's transaction may end before reuse
    st->clearParams();
    kept_.push_front({sql, std::move(st), format, checkedByFetch});
    while (kept_.size() > capacity_)
        kept_.pop_back();
}

void StatementCache::clear() {
    ++clearings_;
    formatRead_.reset();
    std::list<Kept> gone;
    gone.swap(kept_);
    // Each statement releases its handle as it goes (nothing when the detach did so already).
}

} // namespace orv::fb
