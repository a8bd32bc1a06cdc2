#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

namespace orv::test {

// A login other than root that a child run of this test program takes.
struct ChildLogin {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The unprivileged login "nobody" with the group "nogroup" (or his own); false where there is none.
bool findNobody(ChildLogin* login);

// Gives a folder and everything in it to a login; false (with the failing path in `failed`) where a
// change of owner fails.
bool giveTo(const QString& folder, const ChildLogin& login, QString* failed);

// The folders of child runs of this test program, as an installation of the program has them: home,
// settings ("config"), per-user data ("data"), temporary ("tmp") and runtime ("run") folders in a
// private folder, on shared memory when there is some.
class ChildHome {
public:
    explicit ChildHome(const QString& prefix);
    QString path() const { return dir_.path(); }
    QString config() const { return dir_.path() + QStringLiteral("/config"); }
    QString dataHome() const { return dir_.path() + QStringLiteral("/data"); }
    // A child's environment: of this program's own only the search path, the locale and the
    // sanitizer options (the leak check at the child's end needs them), and the home's folders,
    // which the child keeps as its own instead of making folders of its own.
    QProcessEnvironment environment() const;

private:
    QTemporaryDir dir_;
};

struct ChildRun {
    int exitCode = -1;
    bool crashed = false;
    QString output; // standard output and error
    bool ok() const { return !crashed && exitCode == 0; }
};

// Runs this test program again with only `test` selected, in `env`, as root or (login given) as that
// login through setpriv, and waits up to `timeoutMs` for it (then kills it).
ChildRun runChildAs(const QString& test, const QProcessEnvironment& env, const ChildLogin* login,
                    int timeoutMs);

} // namespace orv::test
