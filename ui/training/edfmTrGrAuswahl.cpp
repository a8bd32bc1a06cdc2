/*
 * Shows the list of training groups in a modal dialog and lets the caller read which one was
 * current. The dialog wraps a frame that holds the list, follows the frame's width and routes
 * Enter and Escape to its buttons through an event filter. The database component does not touch
 * the dialog directly: it works with an adapter, which passes the settings to the frame, runs the
 * dialog and reads the group afterwards. SetFrame belongs before ShowModal, because showing the
 * dialog opens the list.
 */
#include "ui/training/edfmTrGrAuswahl.h"

#include "controls/extdbgrid.h"
#include "controls/KitTypes.h"
#include "controls/SuperButtonKomp.h"
#include "db/extdb.h"
#include "db/PatVerWindow.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "ui/training/edfrtrgrauswahl.h"

#include <QShowEvent>

#include <algorithm>
#include <memory>

namespace orv {

namespace {

// The caption is read as UTF-8 because it may hold umlauts; the object name is plain ASCII. The
// parent owns the button.
TSuperButton* knopf(QWidget* parent, const char* name, const char* caption, QRect lage) {
    auto* b = new TSuperButton(parent);
    b->setObjectName(QLatin1String(name));
    b->SetCaption(QString::fromUtf8(caption));
    b->setGeometry(lage);
    return b;
}

} // namespace

TfmTrGrAuswahl::TfmTrGrAuswahl(QObject* owner) : owner_(owner) {
    setObjectName(QStringLiteral("fmTrGrAuswahl"));
    setWindowTitle(LoadStr(15155));
    setFixedSize(895, 415);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(51, 51, 51));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 895, 372);
    frTrGrAusw = new TfrTrGrAusw(this, Panel1);
    frTrGrAusw->move(0, 0);

    bbtnScreen = knopf(this, "bbtnScreen", "&Auswählen", QRect(8, 380, 120, 27));
    bbtnClose = knopf(this, "bbtnClose", "&Schließen", QRect(136, 380, 120, 27));
    bbtnDrucken = knopf(this, "bbtnDrucken", "&Drucken", QRect(264, 380, 120, 27));
    bbtnScreen->SetOnClick([this](QObject*) { geschuetzt([&] { bbtnScreenClick(); }); });
    bbtnClose->SetOnClick([this](QObject*) { geschuetzt([&] { bbtnCloseClick(); }); });
    bbtnDrucken->SetOnClick([this](QObject*) { geschuetzt([&] { bbtnDruckenClick(); }); });
    // The group list has no printout: the button stays disabled rather than answer with an empty box.
    bbtnDrucken->SetEnabled(false);

    // Key preview: the window sees every key of its controls first.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    // Called once by hand, because the filter was not yet installed while the frame took its first
    // size.
    frameBreiteFolgen();
}

void TfmTrGrAuswahl::frameBreiteFolgen() {
    // Without "Details" the frame hides the place preview and is 620 wide; a window of the full width
    // would show an empty strip beside it. The height stays; the user does not resize a dialog.
    const int breite = std::max(frTrGrAusw->width(), bbtnDrucken->geometry().right() + 8);
    // The print button ends at 264 + 120 - 1 = 383, so the buttons need at least 391; a frame 620
    // wide decides the width itself.
    Panel1->setFixedWidth(breite);
    setFixedSize(breite, height());
}

TfmTrGrAuswahl::~TfmTrGrAuswahl() {
    // FormDestroy
    try {
        // An exception that left the destructor would end the program, so a failure while closing
        // the list is dropped.
        frTrGrAusw->ListeSchliessen();
    } catch (const std::exception&) {
    }
}

template <typename Fn> void TfmTrGrAuswahl::geschuetzt(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        showError(messageOf(e));
    } catch (...) {
        showError(QStringLiteral("Unbekannter Fehler"));
    }
}

void TfmTrGrAuswahl::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example after minimising, and must
    // not load the list again.
    if (!event->spontaneous())
        geschuetzt([&] { FormShow(); });
}

void TfmTrGrAuswahl::FormShow() {
    setWindowTitle(LoadStr(15155));
    frTrGrAusw->SortierungLaden(true);
    frTrGrAusw->ListeOeffnen(false, QString());
    frTrGrAusw->dbgTrGrList->setFocus();
    // The cursor goes to the last row. As the result is the current row, pressing Enter at once
    // picks that group.
    if (DataSet* ds = frTrGrAusw->GrListe(); ds && ds->active())
        ds->last();
}

void TfmTrGrAuswahl::bbtnScreenClick() {
    done(1);
}

void TfmTrGrAuswahl::bbtnCloseClick() {
    done(2);
}

// QDialog sends Escape and the title bar's close button here; without the override they would end
// with 0 instead of 2.
void TfmTrGrAuswahl::reject() {
    bbtnCloseClick();
}

void TfmTrGrAuswahl::bbtnDruckenClick() {}

bool TfmTrGrAuswahl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == frTrGrAusw && event->type() == QEvent::Resize)
        frameBreiteFolgen();
    // The buttons' handlers guard themselves.
    if (DialogTasteKlicken(event, bbtnScreen, bbtnClose))
        return true;
    return QDialog::eventFilter(watched, event);
}

// ---- The window as the database component sees it ----------------------------------------------------

namespace {

// The adapter owns the dialog beyond ShowModal, so the frame still has its current row when
// GetTrGrSur is called. GetTrGrSur does not look at how the dialog was closed: the caller has to
// check for 1 first.
class TrGrAuswahlFenster : public TrGrAuswahlWindow {
public:
    explicit TrGrAuswahlFenster(TExtDB* owner) : fm_(std::make_unique<TfmTrGrAuswahl>(owner)) {}
    void SetFrame(TdmPat* dmPat, TAnwendung awTyp, int nPlaetze) override {
        fm_->frTrGrAusw->dmPat = dmPat;
        fm_->frTrGrAusw->SetawTyp(awTyp);
        fm_->frTrGrAusw->SetnPlaetze(nPlaetze);
    }
    void SetColor(TDBColor color) override {
        QPalette pal = fm_->palette();
        pal.setColor(QPalette::Window, colorFromTColor(TColor(color)));
        fm_->setPalette(pal);
    }
    int ShowModal() override { return fm_->exec(); }
    QString GetTrGrSur() const override { return fm_->frTrGrAusw->AktuelleGruppe(); }

private:
    std::unique_ptr<TfmTrGrAuswahl> fm_;
};

} // namespace

void installTrGrAuswahlWindow() {
    setTrGrAuswahlWindowFactory([](TExtDB* owner) { return std::make_unique<TrGrAuswahlFenster>(owner); });
}

} // namespace orv
