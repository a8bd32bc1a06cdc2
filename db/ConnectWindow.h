#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace orv {

// The borderless progress window of a full connect (TfmConnect): its bar pbDBConnect (0 to 100) and its
// step label lbUpdate. The data module moves the bar through the connect; the schema update writes its
// step texts and moves the bar between 20 and 99. Logic reaches the window only through this interface;
// the window layer implements it and installs a factory (setConnectWindowFactory).
class ConnectWindow {
public:
    virtual ~ConnectWindow() = default;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // Position of pbDBConnect.
    virtual void SetProgress(int position) = 0;
    // Caption of lbUpdate.
    virtual void SetStepText(const QString& text) = 0;
};

// Makes the window of one connect with the two edition flags of the owning database component
// (bTolbrin: OEM edition look, bVARLO: distributor look).
using ConnectWindowFactory = std::function<std::unique_ptr<ConnectWindow>(bool bTolbrin, bool bVARLO)>;

// Installs the factory for the process (an empty function: none) and returns the one installed before.
// Without a factory a connect shows no window; the progress steps still run.
ConnectWindowFactory setConnectWindowFactory(ConnectWindowFactory factory);
// A new window from the installed factory, or null when none is installed.
std::unique_ptr<ConnectWindow> createConnectWindow(bool bTolbrin, bool bVARLO);

} // namespace orv
