#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace orv {

// Stand-in for the system debug output. Texts go to the installed sink; without one they are written to
// stderr when the environment variable ORV_DEBUG_OUTPUT is set (like a debugger listening), else dropped.
// Whether a module traces at all is its own debug switch below "Software\Orvelle\Log".
void debugOutput(const QString& text);

using DebugSink = std::function<void(const QString&)>;
// Installs a sink for the whole process and returns the previous one (empty: the default).
DebugSink setDebugSink(DebugSink sink);

// For tests: collects every debug text while it lives.
class DebugOutputCapture {
public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;
    QStringList texts() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    DebugSink previous_;
};

} // namespace orv
