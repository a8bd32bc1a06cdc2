#pragma once

#include "platform/DebugOutput.h"

#include <QString>

#include <atomic>
#include <functional>
#include <utility>

namespace orv::test {

// Runs `action` once, the first time a workstation starts to wait for another one's lock on a patient.
class OnWait {
public:
    explicit OnWait(std::function<void()> action) : action_(std::move(action)) {
        previous_ = setDebugSink([this](const QString& text) {
            if (!done_ && text.startsWith(QLatin1String("Patientensperre: warte auf"))) {
                done_ = true;
                action_();
            }
        });
    }
    ~OnWait() { setDebugSink(previous_); }
    OnWait(const OnWait&) = delete;
    OnWait& operator=(const OnWait&) = delete;
    bool happened() const { return done_; }

private:
    std::function<void()> action_;
    DebugSink previous_;
    std::atomic<bool> done_ = false;
};

} // namespace orv::test
