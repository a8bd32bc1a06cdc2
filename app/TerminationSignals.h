#pragma once

#include <QObject>

class QSocketNotifier;

namespace orv {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread, so the program ends the way it
// ends when its window is closed (connections closed, work rolled back) when the session ends or the
// process is asked to stop. The database client library catches these signals for its own shutdown and
// would otherwise leave the program running; it passes them on to a handler installed before it.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace orv
