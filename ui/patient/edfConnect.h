#pragma once

#include "db/ConnectWindow.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace orv {

// The borderless progress window of a full connect and of the schema update: the maker's (or the
// distributor's) logo band, the line "Die Verbindung zur Datenbank wird hergestellt ...", the bar
// pbDBConnect (0 to 100) and the step label lbUpdate. The OEM edition shows only the progress bands.
class TfmConnect : public QWidget, public ConnectWindow {
    Q_OBJECT
public:
    TfmConnect(QWidget* owner, bool bTolbrin, bool bVARLO);

    // ConnectWindow
    void Show() override;
    void Hide() override;
    void SetProgress(int position) override;
    void SetStepText(const QString& text) override;

    // Chooses the visible logo band by the edition flags.
    void FormShow();

    const bool bTolbrin;
    const bool bVARLO;

    QWidget* pnHersteller = nullptr;
    QLabel* imOrvelleLogo = nullptr;
    QWidget* Panel1 = nullptr;
    QWidget* pnProgess = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* pnVarlo = nullptr;
    QLabel* imVarloLogo = nullptr;
    QLabel* Label1 = nullptr;
    QProgressBar* pbDBConnect = nullptr;
    QLabel* lbUpdate = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Image1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Stacks the visible top-aligned bands from the top, in their order, over the window's width.
    void alignBands();
    bool varloAligned_ = false;
    bool herstellerAligned_ = true;
};

// Lets the data module show this window while it connects.
void installConnectWindow();

} // namespace orv
