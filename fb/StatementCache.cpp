#include "fb/StatementCache.h"

#include <exception>

namespace orv::fb {

StatementCache::StatementCache(Attachment& db, std::size_t capacity) : db_(db), capacity_(capacity) {}

StatementCache::~StatementCache() = default;

StatementCache::Lease::Lease(StatementCache* cache, std::unique_ptr<Statement> st, quint64 connection,
                             quint64 clearing, bool reused)
    : cache_(cache), st_(std::move(st)), connection_(connection), clearing_(clearing),
      exceptionsAtStart_(std::uncaught_exceptions()), reused_(reused) {}

StatementCache::Lease::Lease(Lease&& other) noexcept
    : cache_(other.cache_), st_(std::move(other.st_)), connection_(other.connection_),
      clearing_(other.clearing_), exceptionsAtStart_(other.exceptionsAtStart_), reused_(other.reused_) {
    other.cache_ = nullptr;
}

void StatementCache::Lease::renew() {
    Transaction* tr = st_->transaction();
    const QString sql = st_->sql();
    st_.reset(); // the handle goes now; what comes back at the lease's end is the new one
    reused_ = false;
    st_ = cache_->prepareNew(*tr, sql);
}

StatementCache::Lease::~Lease() {
    if (!cache_ || !st_)
        return;
    // Ended by an exception: whatever it was, the statement is not trusted again.
    const bool failed = std::uncaught_exceptions() > exceptionsAtStart_;
    try {
        cache_->giveBack(std::move(st_), connection_, clearing_, failed);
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
            kept_.erase(it);
            if (st->prepared()) {
                st->setTransaction(&tr);
                ++counts_.reused;
                return Lease(this, std::move(st), connection, clearings_, true);
            }
            break; // let go of by a detach meanwhile: prepared anew below
        }
    }
    return Lease(this, prepareNew(tr, sql), connection, clearings_, false);
}

std::unique_ptr<Statement> StatementCache::prepareNew(Transaction& tr, const QString& sql) {
    auto st = std::make_unique<Statement>(&db_, &tr);
    st->setSql(sql);
    st->prepare();
    ++counts_.prepared;
    return st;
}

void StatementCache::giveBack(std::unique_ptr<Statement> st, quint64 connection, quint64 clearing,
                              bool failed) {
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
    kept_.push_front({st->sql(), std::move(st)});
    while (kept_.size() > capacity_)
        kept_.pop_back();
}

void StatementCache::clear() {
    ++clearings_;
    std::list<Kept> gone;
    gone.swap(kept_);
    // Each statement releases its handle as it goes (nothing when the detach did so already).
}

} // namespace orv::fb
