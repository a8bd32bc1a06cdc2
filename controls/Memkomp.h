#pragma once

#include "controls/SysInfoKomp.h"
#include "platform/VersionBlock.h"

#include <QObject>

#include <memory>

namespace orv {

class TfmMemory;

// Shows the system's global memory status in a small tool window that the component owns.
class TMemStatus : public QObject, public VersionBlockA {
    Q_OBJECT
public:
    explicit TMemStatus(QObject* owner = nullptr, const SystemProbe* probe = nullptr);
    ~TMemStatus() override;

    // Refreshes and shows the window without blocking; never raises.
    virtual void Show();
    // Hides the window; never raises.
    virtual void Hide();
    // Writes the current memory status into the window.
    virtual void Refresh();

    TfmMemory* Window() const { return window_.get(); }

private:
    const SystemProbe& probe_;
    std::unique_ptr<TfmMemory> window_;
};

} // namespace orv
