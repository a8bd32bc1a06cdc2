#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace orv {

namespace fb {
class DatabaseInfo;
}

// The number of attachments of one user.
class TCounter {
public:
    explicit TCounter(qint32 count) : nCount(count) {}
    qint32 nCount;
};

// The users attached to a database, each once, in the order of their first attachment, with the number
// of their attachments. Every count query asks the server again, so the figures are as fresh as the
// question. User names are compared case-insensitively ("ekg" and "EKG" are one user).
//
// The server only shows other logins' attachments to a privileged attachment (SYSDBA, the owner, or a
// login attached with the RDB$ADMIN role granted to it); anyone else sees only its own.
class TUserList {
public:
    // Bound to the information component of a connection, which stays its owner's.
    explicit TUserList(fb::DatabaseInfo* ibdbiInfo);
    virtual ~TUserList();
    TUserList(const TUserList&) = delete;
    TUserList& operator=(const TUserList&) = delete;

    // Rebuilds the list from the server's attachments; empty when no component is bound or its
    // database is not connected. A failure while reading leaves the list empty and reaches the caller.
    virtual void GetUserCounts();
    virtual void Refresh();

    // Attachments of that user (0 when it has none), after a rebuild.
    qint32 GetnCount(const QString& user);
    // All attachments, after a rebuild.
    qint32 GetnCountAll();

    // The list as it stands after the last rebuild.
    int Count() const { return static_cast<int>(strings_.size()); }
    const QString& Strings(int index) const { return strings_.at(index); }
    TCounter* Objects(int index) const { return counters_.at(static_cast<size_t>(index)).get(); }
    int IndexOf(const QString& user) const;

    fb::DatabaseInfo* ibdbiInfo;
    // The user names as the server last listed them, one per attachment.
    QStringList slNames;

private:
    void Clear();

    QStringList strings_;
    std::vector<std::unique_ptr<TCounter>> counters_;
};

} // namespace orv
