#pragma once

#include "db/DBEnums.h"
#include "db/extdb.h"

#include <QString>

class QObject;

#include <functional>
#include <memory>

namespace orv {

class TdmPat;

// The modal examination selection window (TfmUAusw around its frame frUAusw), as the data module opens
// it for an ambiguous XDT request and the database component for its examination selection. The window
// layer implements it and installs a factory; the frame's grid dbgUList shows the data source dsUList
// (dsTrList in a rehabilitation host) of the data module it is given.
class UAuswWindow {
public:
    virtual ~UAuswWindow() = default;
    // The frame's data module and application kind (TfrUAusw::SetawTyp).
    virtual void SetFrameDataModule(TdmPat* dmPat, TAnwendung awTyp) = 0;
    virtual void SetColor(TDBColor color) = 0;
    // 1 (OK) when an examination was chosen.
    virtual int ShowModal() = 0;
    // Text of a column (0 = first) of the grid's current row.
    virtual QString GridColumnText(int column) const = 0;
};

// Makes the window: owner (the database component, whose print and export the window uses, or the data
// module), buttons to show (TUADlgButtons, one bit per _TUADlgButton), caption prefix, target
// patient key, emergency flag.
using UAuswWindowFactory = std::function<std::unique_ptr<UAuswWindow>(
    QObject* owner, const TUADlgButtons& buttons, const QString& asCaptionPrefix, const QString& asZielPK,
    bool bNotfall)>;

// Installs the factory for the process and returns the one installed before.
UAuswWindowFactory setUAuswWindowFactory(UAuswWindowFactory factory);
// A new window, or null when no window layer has installed its factory.
std::unique_ptr<UAuswWindow> createUAuswWindow(QObject* owner, const TUADlgButtons& buttons,
                                               const QString& asCaptionPrefix, const QString& asZielPK,
                                               bool bNotfall);

} // namespace orv
