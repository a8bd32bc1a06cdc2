#include "fb/StatementCache.h"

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

} // namespace

StatementCache::StatementCache(Attachment& db, std::size_t capacity) : db_(db), capacity_(capacity) {}

StatementCache::~StatementCache() = default;

StatementCache::Lease::Lease(StatementCache* cache, std::unique_ptr<Statement> st, quint64 connection,
                             quint64 clearing, bool reused, int format)
    : cache_(cache), st_(std::move(st)), connection_(connection), clearing_(clearing),
      exceptionsAtStart_(std::uncaught_exceptions()), reused_(reused), format_(format) {}

StatementCache::Lease::Lease(Lease&& other) noexcept
    : cache_(other.cache_), st_(std::move(other.st_)), connection_(other.connection_),
      clearing_(other.clearing_), exceptionsAtStart_(other.exceptionsAtStart_), reused_(other.reused_),
      format_(other.format_) {
    other.cache_ = nullptr;
}

StatementCache::Lease::~Lease() {
    if (!cache_ || !st_)
        return;
    // Ended by an exception: whatever it was, the statement is not trusted again.
    const bool failed = std::uncaught_exceptions() > exceptionsAtStart_;
    try {
        cache_->giveBack(std::move(st_), connection_, clearing_, failed, format_);
    } catch (...) {
        // Letting go of a statement reports nothing a destructor could pass on.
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
            kept_.erase(it);
            if (!st->prepared())
                break; // let go of by a detach meanwhile: prepared anew below
            if (format != kNoFormat && currentFormat(checkedTable(sql)) != format) {
                // Compiled for columns another workstation has changed since: it would write a dropped
                // column or refuse a widened one's longer text.
                st.reset();
                ++counts_.renewed;
                break;
            }
            st->setTransaction(&tr);
            ++counts_.reused;
            return Lease(this, std::move(st), connection, clearings_, true, format);
        }
    }
    int format = kNoFormat;
    auto st = prepareNew(tr, sql, &format);
    return Lease(this, std::move(st), connection, clearings_, false, format);
}

int StatementCache::currentFormat(const QString& table) {
    // Prepared once a connection (outside what is kept and counted): one short read per use of a kept
    // write.
    Transaction& reads = db_.committedReads();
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
        formatRead_->close();
        return format;
    } catch (...) {
        formatRead_.reset(); // a read that failed is not trusted again
        throw;
    }
}

std::unique_ptr<Statement> StatementCache::prepareNew(Transaction& tr, const QString& sql, int* format) {
    // Read before the prepare: a change committed in between then shows as a new number at the next
    // use and prepares once more, instead of passing as the one the statement was compiled for.
    const QString table = checkedTable(sql);
    *format = table.isEmpty() ? kNoFormat : currentFormat(table);
    auto st = std::make_unique<Statement>(&db_, &tr);
    st->setSql(sql);
    st->prepare();
    ++counts_.prepared;
    return st;
}

void StatementCache::giveBack(std::unique_ptr<Statement> st, quint64 connection, quint64 clearing,
                              bool failed, int format) {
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
    kept_.push_front({st->sql(), std::move(st), format});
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
