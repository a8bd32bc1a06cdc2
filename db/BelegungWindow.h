#pragma once

#include "db/DBEnums.h"

#include <QString>

#include <functional>
#include <memory>

namespace orv {

class TdmPat;
class TExtDB;

// The training-place occupancy window (TfmBelegung), as the database component sees it. The training
// windows implement it and install a factory; the component makes it for REBelegung, or at connect
// when it is set to create it then. Without a factory there is no occupancy window.
class BelegungWindow {
public:
    virtual ~BelegungWindow() = default;
    virtual void SetnPlaetze(int nPlaetze) = 0;
    virtual void SetbEinzelReserviert(bool bValue) = 0;
    virtual void SetbGruppeReserviert(bool bValue) = 0;
    virtual void SetbGruppenBelegung(bool bValue) = 0;
    virtual void SetColor(TDBColor color) = 0;
    // The embedded patient list: data module, application kind and whether it generates external IDs.
    virtual void SetPatFrame(TdmPat* dmPat, TAnwendung awTyp, bool bGenExtId) = 0;
    // The embedded training-group list: data module and application kind.
    virtual void SetTrGrFrame(TdmPat* dmPat, TAnwendung awTyp) = 0;
    // Centred on the screen, or placed with its top left corner at left, top.
    virtual void Zentrieren() = 0;
    virtual void Platzieren(int nLeft, int nTop) = 0;
    // Shows the window modally; 1 (OK) when it was closed with OK.
    virtual int ShowModal() = 0;
};

using BelegungWindowFactory = std::function<std::unique_ptr<BelegungWindow>(TExtDB* owner)>;
// Installs the factory for the process (an empty function: none); returns the one installed before.
BelegungWindowFactory setBelegungWindowFactory(BelegungWindowFactory factory);
// A new window owned by the caller, or null when no factory is installed.
std::unique_ptr<BelegungWindow> createBelegungWindow(TExtDB* owner);

} // namespace orv
