#pragma once

// The patient and examination list frames as the complete component places them in a host's window.
// The component keeps every decision (buttons, the emergency-patient rule, the count and its hints);
// the frames are reached through these views, which the window layer implements and installs
// (installExtDBWindows).
#include "db/DBEnums.h"
#include "db/extdb.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>

class QObject;

namespace orv {

class TdmPat;
class TfrPatVerw;

// A view of one patient list frame (not owning it).
class PatListeRahmen {
public:
    virtual ~PatListeRahmen() = default;
    virtual TfrPatVerw* Rahmen() const = 0;
    // The frame as a Qt object, to notice when its host's window took it along.
    virtual QObject* Objekt() const = 0;
    // Frees the frame; the view must not be used afterwards.
    virtual void Freigeben() = 0;

    virtual void ListeSchliessen() = 0;
    // Parent (a control of the host) and position; throws Error when parent is no control.
    virtual void Platzieren(QObject* parent, int left, int top) = 0;
    virtual void SetawTyp(TAnwendung awTyp) = 0;
    virtual TAnwendung awTyp() const = 0;
    // Visibility of bbtnEdit, bbtnPatNeu, bbtnPatDel, bbtnParameter, bbtnChipCard, bbtnEKG,
    // bbtnParamExport, bbtnHelp, in this order.
    virtual void SetKnoepfeSichtbar(const std::array<bool, 8>& sichtbar) = 0;
    // The grid's double-click handler (empty: nothing happens).
    virtual TNotifyHandler Doppelklick() const = 0;
    virtual void SetDoppelklick(TNotifyHandler handler) = 0;
    // Enables bbtnPatDel, bbtnEdit, acDelPat and acEditPat.
    virtual void SetBearbeitbar(bool enabled) = 0;
    // The frame's dmPat and the grid bound to the data module's patient list.
    virtual void SetDatenmodul(TdmPat* dm) = 0;
    virtual void SetErstesOeffnen(bool value) = 0;
    virtual void ListeOeffnen(bool bStandardSortierung, const QString& asPatSur) = 0;
    virtual void SortierungLaden() = 0;
    // The first form among the frame's parent, its parent and the one above focuses the name search,
    // when that search shows and is enabled.
    virtual void SuchfeldFokussieren() = 0;
    // The text of field 0 of the current row; empty without a row.
    virtual QString AktuellerPatient() const = 0;
};

// A view of one examination list frame (not owning it).
class UListeRahmen {
public:
    virtual ~UListeRahmen() = default;
    virtual TfrUAusw* Rahmen() const = 0;
    virtual QObject* Objekt() const = 0;
    virtual void Freigeben() = 0;

    virtual void ListeSchliessen() = 0;
    virtual void Platzieren(QObject* host, int left, int top) = 0;
    // Each assigned handler replaces the grid's double click or the frame's resize; an empty one leaves
    // the previous one in place.
    virtual void SetHandler(TNotifyHandler OnDblClick, TNotifyHandler OnResize) = 0;
    virtual void SetDatenmodul(TdmPat* dm) = 0;
    virtual void SetawTyp(TAnwendung awTyp) = 0;
    // "&Editieren", "&Löschen" and "&Hilfe".
    virtual void SetKnoepfe(bool editSichtbar, bool editAktiv, bool loeschenSichtbar, bool loeschenAktiv,
                            bool hilfeSichtbar) = 0;
    virtual void SortierungLaden() = 0;
    virtual void ListeOeffnen(bool bStandardSortierung, const QString& asUSur) = 0;
    virtual void LetzteZeile() = 0;
};

// With frame null a new frame owned by owner; null when no window layer has installed its factory.
using PatListeRahmenFactory =
    std::function<std::unique_ptr<PatListeRahmen>(TfrPatVerw* frame, TExtDB* owner)>;
using UListeRahmenFactory = std::function<std::unique_ptr<UListeRahmen>(TfrUAusw* frame, TExtDB* owner)>;

// Install the factories for the process and return the ones installed before.
PatListeRahmenFactory setPatListeRahmenFactory(PatListeRahmenFactory factory);
UListeRahmenFactory setUListeRahmenFactory(UListeRahmenFactory factory);
std::unique_ptr<PatListeRahmen> patListeRahmen(TfrPatVerw* frame, TExtDB* owner);
std::unique_ptr<UListeRahmen> uListeRahmen(TfrUAusw* frame, TExtDB* owner);

} // namespace orv
