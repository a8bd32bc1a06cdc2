/*
 * Turns the server's list of attached user names, which has one entry per attachment, into two
 * parallel containers in which a name and its counter share one index. GetnCount and GetnCountAll
 * rebuild both containers through GetUserCounts before they answer, while IndexOf reads them as
 * they stand.
 */
#include "db/edcuserlist.h"

#include "fb/DatabaseInfo.h"

namespace orv {

TUserList::TUserList(fb::DatabaseInfo* info) : ibdbiInfo(info) {}

TUserList::~TUserList() = default;

void TUserList::Clear() {
    strings_.clear();
    counters_.clear();
}

int TUserList::IndexOf(const QString& user) const {
    for (int i = 0; i < strings_.size(); ++i) {
        if (strings_.at(i).compare(user, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

void TUserList::GetUserCounts() {
    Clear();
    slNames.clear();
    if (!ibdbiInfo || !ibdbiInfo->database().connected()) {
        return;
    }
    slNames = ibdbiInfo->attachedUserNames();
    for (const QString& name : std::as_const(slNames)) {
        const int index = IndexOf(name);
        if (index >= 0) {
            // The names EKG, ekg, SYSDBA end as two entries with the counts 2 and 1, under the
            // spelling met first.
            ++counters_[static_cast<size_t>(index)]->nCount;
        } else {
            strings_.append(name);
            counters_.push_back(std::make_unique<TCounter>(1));
        }
    }
}

void TUserList::Refresh() {
    GetUserCounts();
}

qint32 TUserList::GetnCount(const QString& user) {
    GetUserCounts();
    const int index = IndexOf(user);
    return index < 0 ? 0 : counters_[static_cast<size_t>(index)]->nCount;
}

qint32 TUserList::GetnCountAll() {
    GetUserCounts();
    qint32 sum = 0;
    for (const auto& counter : counters_) {
        sum += counter->nCount;
    }
    return sum;
}

} // namespace orv
