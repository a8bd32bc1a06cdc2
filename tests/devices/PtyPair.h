#pragma once

#include <QByteArray>
#include <QString>

namespace orv::test {

// A pseudo-terminal pair standing in for a serial line: the component under test opens the slave's
// path, the test talks through the master. The pair keeps no slave descriptor of its own, so when the
// component closes the line the master sees the hang-up.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const QString& slavePath() const { return slavePath_; }
    int master() const { return master_; }

    void write(const QByteArray& bytes);
    // What arrives within waitMs after the last byte (at most max bytes).
    QByteArray read(int waitMs = 200, int max = 4096);
    // Closes the master: the line hangs up under the component.
    void hangUp();
    // Whether the slave side is closed (no process holds the line open), waiting up to waitMs.
    bool slaveClosed(int waitMs = 0);

private:
    int master_ = -1;
    QString slavePath_;
};

} // namespace orv::test
