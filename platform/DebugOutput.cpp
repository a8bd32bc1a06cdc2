/*
 * Routes debug texts to one process-wide sink, guarded by a mutex, or to stderr when no sink is
 * set. A capture swaps in a sink of its own and puts the previous one back when it ends.
 */
#include "platform/DebugOutput.h"

#include <cstdio>
#include <mutex>

namespace orv {

namespace {
std::mutex g_sinkMutex;
DebugSink g_sink;
} // namespace

void debugOutput(const QString& text) {
    // Called on a copy outside the lock, so a sink may itself call debugOutput or setDebugSink
    // without deadlock.
    DebugSink sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink) {
        sink(text);
        return;
    }
    // Read once, at the first text that finds no sink; later changes to the variable have no
    // effect.
    static const bool toStderr = !qEnvironmentVariableIsEmpty("ORV_DEBUG_OUTPUT");
    if (toStderr) {
        const QByteArray line = text.toLocal8Bit() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
}

DebugSink setDebugSink(DebugSink sink) {
    std::lock_guard lock(g_sinkMutex);
    return std::exchange(g_sink, std::move(sink));
}

struct DebugOutputCapture::State {
    std::mutex mutex;
    QStringList texts;
};

DebugOutputCapture::DebugOutputCapture() : state_(std::make_unique<State>()) {
    State* state = state_.get();
    previous_ = setDebugSink([state](const QString& text) {
        std::lock_guard lock(state->mutex);
        state->texts.append(text);
    });
}

DebugOutputCapture::~DebugOutputCapture() {
    // Nested captures must end in reverse order, since each restores the sink it found.
    setDebugSink(std::move(previous_));
}

QStringList DebugOutputCapture::texts() const {
    std::lock_guard lock(state_->mutex);
    return state_->texts;
}

} // namespace orv
