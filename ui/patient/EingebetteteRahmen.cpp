// The patient and examination list frames as the database component places them in a host's window.
#include "ui/patient/EingebetteteRahmen.h"

#include "controls/extdbgrid.h"
#include "controls/SuperButtonKomp.h"
#include "db/eddmPatient.h"
#include "platform/Error.h"
#include "storage/EingebetteteListen.h"
#include "ui/patient/edfrPatVerwaltung.h"
#include "ui/patient/edfruauswahl.h"

#include <QAction>
#include <QGroupBox>
#include <QLineEdit>

namespace orv {

namespace {

// qobject_cast gives null for a null host as well as for an object that is no widget, so both end
// in the exception and the caller can use the result unchecked.
QWidget* gastgeber(QObject* host) {
    auto* widget = qobject_cast<QWidget*>(host);
    if (widget == nullptr)
        throw Error(QString::fromUtf8("Das Fenster, das die Liste aufnehmen soll, ist kein Steuerelement."));
    return widget;
}

// The host is checked before the frame is touched, so a bad host leaves it where it was. The move
// follows setParent because that puts the widget at 0,0 of its new parent, and show comes last
// because setParent also hides it.
void platzieren(QWidget* frame, QObject* host, int left, int top) {
    frame->setParent(gastgeber(host));
    frame->move(left, top);
    frame->show();
}

// Forwards calls to a patient list frame through a plain pointer: destroying this wrapper leaves
// the frame alive, and Freigeben is what deletes it. The pointer is not cleared then, so Freigeben
// must be the last call that uses the frame.
class PatListe : public PatListeRahmen {
public:
    explicit PatListe(TfrPatVerw* frame) : frame_(frame) {}

    TfrPatVerw* Rahmen() const override { return frame_; }
    QObject* Objekt() const override { return frame_; }
    void Freigeben() override { delete frame_; }
    void ListeSchliessen() override { frame_->ListeSchliessen(); }
    void Platzieren(QObject* parent, int left, int top) override { platzieren(frame_, parent, left, top); }
    void SetawTyp(TAnwendung a) override { frame_->SetawTyp(a); }
    TAnwendung awTyp() const override { return frame_->awTyp; }
    // The position in the array picks the button, so this order is a contract with the caller:
    // false at index 2 hides bbtnPatDel, false at index 7 hides bbtnHelp.
    void SetKnoepfeSichtbar(const std::array<bool, 8>& sichtbar) override {
        const std::array<TSuperButton*, 8> knoepfe = {
            frame_->bbtnEdit,     frame_->bbtnPatNeu, frame_->bbtnPatDel,      frame_->bbtnParameter,
            frame_->bbtnChipCard, frame_->bbtnEKG,    frame_->bbtnParamExport, frame_->bbtnHelp};
        for (size_t i = 0; i < knoepfe.size(); ++i)
            knoepfe[i]->setVisible(sichtbar[i]);
    }
    TNotifyHandler Doppelklick() const override { return frame_->OnPatListDblClick; }
    void SetDoppelklick(TNotifyHandler handler) override { frame_->OnPatListDblClick = std::move(handler); }
    // Buttons and actions keep separate enabled states, so both are switched together; bbtnPatNeu
    // stays as it is.
    void SetBearbeitbar(bool enabled) override {
        frame_->bbtnPatDel->SetEnabled(enabled);
        frame_->bbtnEdit->SetEnabled(enabled);
        frame_->acDelPat->setEnabled(enabled);
        frame_->acEditPat->setEnabled(enabled);
    }
    // A null module detaches the list: the grid then gets a null data set.
    void SetDatenmodul(TdmPat* dm) override {
        frame_->dmPat = dm;
        frame_->dbgPatList->SetDataSource(dm ? dm->dsPatList.dataSet() : nullptr);
    }
    void SetErstesOeffnen(bool value) override { frame_->bErstesOeffnen = value; }
    void ListeOeffnen(bool bStandardSortierung, const QString& asPatSur) override {
        frame_->ListeOeffnen(bStandardSortierung, asPatSur);
    }
    void SortierungLaden() override { frame_->SortierungLaden(); }
    // Focus is taken only if a window is found among the first three ancestors. With frame, panel,
    // group box, window the third step finds it; one more level in between and the focus stays
    // where it was. isHidden looks at the box's own flag, so a host not yet shown does not count
    // as hidden.
    void SuchfeldFokussieren() override {
        if (frame_->gbSuchName->isHidden() || !frame_->edSuchName->isEnabled())
            return;
        QWidget* w = frame_->parentWidget();
        for (int i = 0; i < 3 && w != nullptr; ++i, w = w->parentWidget()) {
            if (w->isWindow()) {
                frame_->edSuchName->setFocus();
                return;
            }
        }
    }
    QString AktuellerPatient() const override { return frame_->AktuellerPatient().trimmed(); }

private:
    TfrPatVerw* frame_;
};

class UListe : public UListeRahmen {
public:
    explicit UListe(TfrUAusw* frame) : frame_(frame) {}

    TfrUAusw* Rahmen() const override { return frame_; }
    QObject* Objekt() const override { return frame_; }
    void Freigeben() override { delete frame_; }
    void ListeSchliessen() override { frame_->ListeSchliessen(); }
    void Platzieren(QObject* host, int left, int top) override { platzieren(frame_, host, left, top); }
    // An empty handler keeps the one the frame has, whereas SetDoppelklick of the patient list
    // replaces it even with an empty one.
    void SetHandler(TNotifyHandler OnDblClick, TNotifyHandler OnResize) override {
        if (OnDblClick)
            frame_->OnGridDblClick = std::move(OnDblClick);
        if (OnResize)
            frame_->OnFrameResize = std::move(OnResize);
    }
    void SetDatenmodul(TdmPat* dm) override { frame_->dmPat = dm; }
    void SetawTyp(TAnwendung a) override { frame_->SetawTyp(a); }
    void SetKnoepfe(bool editSichtbar, bool editAktiv, bool loeschenSichtbar, bool loeschenAktiv,
                    bool hilfeSichtbar) override {
        frame_->bbtnEdit->setVisible(editSichtbar);
        frame_->bbtnEdit->SetEnabled(editAktiv);
        frame_->bbtnTestDel->setVisible(loeschenSichtbar);
        frame_->bbtnTestDel->SetEnabled(loeschenAktiv);
        frame_->bbtnHilfe->setVisible(hilfeSichtbar);
    }
    void SortierungLaden() override { frame_->SortierungLaden(); }
    void ListeOeffnen(bool bStandardSortierung, const QString& asUSur) override {
        frame_->ListeOeffnen(bStandardSortierung, asUSur);
    }
    void LetzteZeile() override {
        if (DataSet* liste = frame_->Liste())
            liste->last();
    }

private:
    TfrUAusw* frame_;
};

} // namespace

// Each factory wraps the frame it is given and makes a new one only for null. The returned pointer
// owns just the wrapper; a frame that has been placed is a child of its host and goes with it
// unless Freigeben deleted it earlier.
void installEingebetteteRahmen() {
    setPatListeRahmenFactory([](TfrPatVerw* frame, TExtDB* owner) -> std::unique_ptr<PatListeRahmen> {
        return std::make_unique<PatListe>(frame ? frame : new TfrPatVerw(owner));
    });
    setUListeRahmenFactory([](TfrUAusw* frame, TExtDB* owner) -> std::unique_ptr<UListeRahmen> {
        return std::make_unique<UListe>(frame ? frame : new TfrUAusw(owner));
    });
}

} // namespace orv
