/*
 * Puts the patient list frame into a modal window and ties it to the database component that owns
 * it. Showing the window connects the grid to the data module's list, opens the list and hangs a
 * callback on it that matches the buttons to the current row; hiding it gives the callback back to
 * whoever had it before. Handlers run inside geschuetzt, which turns exceptions into an error box.
 * The component works through PatVerFenster: SetFrame has to come before ShowModal, since without
 * a data module the list is not opened, and GetPatSur reads the current row.
 */
#include "ui/patient/edfmpatverw.h"

#include "controls/extdbgrid.h"
#include "controls/KitTypes.h"
#include "controls/SuperButtonKomp.h"
#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "db/PatVerWindow.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "records/edcPatient.h"
#include "records/edcUntersuchung.h"
#include "ui/patient/edfrPatVerwaltung.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLinearGradient>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QPixmap>

#include <memory>

namespace orv {

namespace {

constexpr int kPatVerwStrKeinPatientMehr = 15502;

// The window's picture: an ECG trace over a dark gradient.
QPixmap fensterBild() {
    QPixmap bild(144, 240);
    QPainter p(&bild);
    QLinearGradient verlauf(0, 0, 0, 240);
    verlauf.setColorAt(0, QColor(70, 80, 96));
    verlauf.setColorAt(1, QColor(30, 32, 38));
    p.fillRect(bild.rect(), verlauf);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 90, 70), 1));
    for (int y = 20; y < 240; y += 20)
        p.drawLine(0, y, 144, y);
    for (int x = 12; x < 144; x += 20)
        p.drawLine(x, 0, x, 240);
    QPainterPath spur;
    spur.moveTo(0, 120);
    // Three beats of 48 pixels fill the width of 144. Each starts and ends on the base line y =
    // 120, so they join without a step. y grows downwards, so 80 is the high peak: for the second
    // beat it lies at x = 48 + 27 = 75.
    for (int schlag = 0; schlag < 3; ++schlag) {
        const qreal x = schlag * 48;
        spur.lineTo(x + 10, 120);
        spur.quadTo(x + 14, 110, x + 18, 120);
        spur.lineTo(x + 22, 120);
        spur.lineTo(x + 24, 128);
        spur.lineTo(x + 27, 80);
        spur.lineTo(x + 30, 136);
        spur.lineTo(x + 32, 120);
        spur.quadTo(x + 39, 106, x + 46, 120);
        spur.lineTo(x + 48, 120);
    }
    p.setPen(QPen(QColor(120, 230, 140), 2));
    p.drawPath(spur);
    return bild;
}

// The distributor edition's logo.
QPixmap vertriebsLogo() {
    QPixmap logo(120, 60);
    // The same grey as the window's default background, so the corners outside the rounded frame
    // do not stand out.
    logo.fill(QColor(51, 51, 51));
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    p.drawRoundedRect(QRectF(3, 3, 114, 54), 8, 8);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(18);
    p.setFont(f);
    p.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("VARLO"));
    return logo;
}

TSuperButton* knopf(QWidget* parent, const char* name, const char* caption, QRect lage) {
    auto* b = new TSuperButton(parent);
    b->setObjectName(QLatin1String(name));
    b->SetCaption(QString::fromUtf8(caption));
    b->setGeometry(lage);
    return b;
}

} // namespace

// The owner is only remembered for komponente; it does not become the dialog's Qt parent and so
// does not delete the window.
TfmPatVer::TfmPatVer(QObject* owner) : owner_(owner) {
    setObjectName(QStringLiteral("fmPatVer"));
    setWindowTitle(QStringLiteral("Patientenverwaltung"));
    setFixedSize(1023, 388);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(51, 51, 51));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 880, 344);
    frPatVerw = new TfrPatVerw(this, Panel1);
    frPatVerw->setGeometry(0, 0, 880, 344);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(1023 - 144 - 4, 8, 144, 240);
    Image1->setPixmap(fensterBild());

    Shape1 = new QFrame(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setGeometry(0, 346, 1023, 3);
    Shape1->setAutoFillBackground(true);
    QPalette linie = Shape1->palette();
    linie.setColor(QPalette::Window, Qt::white);
    Shape1->setPalette(linie);

    bbtnSelect = knopf(this, "bbtnSelect", "Aus&wählen", QRect(8, 355, 120, 27));
    bbtnCancel = knopf(this, "bbtnCancel", "&Abbrechen", QRect(136, 355, 120, 27));
    bbtnNotfall = knopf(this, "bbtnNotfall", "Notfall-EKG &zuordnen", QRect(264, 355, 180, 27));
    bbtnSelect->SetOnClick([this](QObject* s) { geschuetzt([&] { bbtnSelectClick(s); }); });
    bbtnCancel->SetOnClick([this](QObject* s) { geschuetzt([&] { bbtnCancelClick(s); }); });
    bbtnNotfall->SetOnClick([this](QObject* s) { geschuetzt([&] { bbtnNotfallClick(s); }); });
    // Without a database component nothing can be selected (the after-scroll rule enables it).
    bbtnSelect->SetEnabled(false);

    pnVarlo = new QWidget(this);
    pnVarlo->setObjectName(QStringLiteral("pnVarlo"));
    pnVarlo->setGeometry(1023 - 128 - 12, 260, 128, 68);
    Image2 = new QLabel(pnVarlo);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(4, 4, 120, 60);
    Image2->setPixmap(vertriebsLogo());
    pnVarlo->setVisible(false);

    // The window's own handlers in place of the frame's.
    frPatVerw->sbtnFilter->SetOnClick(
        [this](QObject* s) { geschuetzt([&] { frPatVerwsbtnFilterClick(s); }); });
    // Not wrapped in geschuetzt like its neighbours: it only clicks bbtnSelect, whose own handler
    // is wrapped.
    frPatVerw->OnPatListDblClick = [this](QObject* s) { frPatVerwdbgPatListDblClick(s); };
    frPatVerw->bbtnSortDefault->SetOnClick(
        [this](QObject* s) { geschuetzt([&] { frPatVerwbbtnSortDefaultClick(s); }); });
    frPatVerw->bbtnChipCard->SetOnClick(
        [this](QObject* s) { geschuetzt([&] { frPatVerwbbtnChipCardClick(s); }); });

    // Key preview: the window sees every key of its controls first.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

// The callback captures this, so FormHide takes it off the list before the list is closed. If the
// window was hidden before, that call changes nothing. Errors from closing are swallowed because
// an exception must not leave a destructor.
TfmPatVer::~TfmPatVer() {
    FormHide();
    // FormDestroy
    try {
        frPatVerw->ListeSchliessen();
    } catch (const std::exception&) {
    }
}

// Runs a handler and shows what it throws. Qt does not support exceptions passing through its
// event loop, so none may leave a click or show handler.
template <typename Fn> void TfmPatVer::geschuetzt(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        showError(messageOf(e));
    } catch (...) {
        showError(QStringLiteral("Unbekannter Fehler"));
    }
}

// Null when the owner is missing or is another kind of object; callers check for that.
TExtDB* TfmPatVer::komponente() const {
    return dynamic_cast<TExtDB*>(owner_);
}

void TfmPatVer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example on restoring a minimised window.
    // They must not reopen the list and lose the current row.
    if (!event->spontaneous())
        geschuetzt([&] { FormShow(); });
}

void TfmPatVer::hideEvent(QHideEvent* event) {
    if (!event->spontaneous())
        FormHide();
    QDialog::hideEvent(event);
}

void TfmPatVer::FormShow() {
    TExtDB* edb = komponente();
    if (edb) {
        // Read before the first ibquPatListAfterScroll below, which compares the current patient
        // with it.
        asPKNotfall = edb->GetPKNotfall();
        pnVarlo->setVisible(edb->bVARLO);
    }
    TdmPat* dm = frPatVerw->dmPat;
    if (dm == nullptr)
        return;
    frPatVerw->dbgPatList->SetDataSource(dm->dsPatList.dataSet());
    // The transaction is started before the list is opened; one already active is left as it is.
    dm->ibtaDefault.startIfInactive();
    frPatVerw->bErstesOeffnen = true;
    frPatVerw->ListeOeffnen(false, QString());
    frPatVerw->SortierungLaden();
    if (!frPatVerw->gbSuchName->isHidden() && frPatVerw->edSuchName->isEnabled())
        frPatVerw->edSuchName->setFocus();
    frPatVerw->bErstesOeffnen = false;
    // The earlier callback is saved only while ours is not installed. A second FormShow without a
    // FormHide between would otherwise save our own callback as the earlier one, and FormHide
    // would put back a callback into this window.
    if (!nachScrollAktiv_)
        vorherigesNachScroll_ = dm->mdPatList.afterAction;
    dm->mdPatList.afterAction = [this](DataSetAction) { geschuetzt([&] { ibquPatListAfterScroll(); }); };
    nachScrollAktiv_ = true;
    // The list was opened before the callback was installed, so the buttons are set once by hand
    // for the first row.
    ibquPatListAfterScroll();
}

void TfmPatVer::FormHide() {
    // The query belongs to the data module and outlives this window.
    // An embedded list of the host that had the query before keeps its rules (the emergency patient
    // not editable) and its callback.
    if (nachScrollAktiv_ && frPatVerw->dmPat)
        frPatVerw->dmPat->mdPatList.afterAction = std::move(vorherigesNachScroll_);
    // A moved-from std::function has no defined content, so it is emptied explicitly. With the
    // flag cleared, a repeated FormHide does not touch the data module.
    vorherigesNachScroll_ = nullptr;
    nachScrollAktiv_ = false;
}

// Sets the buttons from the current row. An empty key means no row, and everything is disabled.
// With asPKNotfall "17", row "17" can be selected but not edited, deleted or used as the target of
// an emergency ECG, while row "18" allows all of it. Under awVetEKG the emergency button is hidden
// and that exception does not apply.
void TfmPatVer::ibquPatListAfterScroll() {
    if (komponente() == nullptr)
        return;
    const QString key = frPatVerw->AktuellerPatient().trimmed();
    const bool zeile = !key.isEmpty();
    bbtnSelect->SetEnabled(zeile);
    bool bearbeitbar = zeile;
    if (frPatVerw->awTyp == awVetEKG) {
        bbtnNotfall->setVisible(false);
    } else {
        bearbeitbar = zeile && key != asPKNotfall;
        bbtnNotfall->SetEnabled(bearbeitbar);
    }
    frPatVerw->bbtnPatDel->SetEnabled(bearbeitbar);
    frPatVerw->bbtnEdit->SetEnabled(bearbeitbar);
    frPatVerw->acDelPat->setEnabled(bearbeitbar);
    frPatVerw->acEditPat->setEnabled(bearbeitbar);
}

// Assigns the emergency patient's examination to the current patient. The patient is read from the
// database first, because the list may show a row that no longer exists there.
void TfmPatVer::NotfallEKGZuordnen() {
    TExtDB* edb = komponente();
    QString key;
    if (edb) {
        // Taken before the list is closed, since it is needed again for reopening it.
        key = frPatVerw->AktuellerPatient();
        TPatient patient(edb->awTyp, frPatVerw->dmPat, false);
        patient.SetedbAkt(edb);
        patient.esPK->vWert = key;
        TdmPat* dm = frPatVerw->dmPat;
        const bool gelesen = patient.ReadFromDB(dm ? &dm->ibdbZelkova : nullptr, nullptr);
        if (gelesen && patient.bNeu) {
            // Deleted meanwhile: an emergency ECG must not go to a patient who is no longer there.
            showHint(LoadStr(kPatVerwStrKeinPatientMehr));
        } else if (gelesen) {
            // The examination handed back is not used here; it is freed at once.
            std::unique_ptr<TUntersuchung> untersuchung(
                edb->UntersuchungAuswaehlen(asPKNotfall, patient.GetasAnzeigeName(), key, true));
        }
    }
    // The list is reopened after success, after the hint and after a failed read alike, so it
    // shows the current data. Without a component the key is still empty here.
    frPatVerw->ListeSchliessen();
    frPatVerw->ListeOeffnen(false, key);
}

void TfmPatVer::bbtnSelectClick(QObject*) {
    done(1);
}

void TfmPatVer::bbtnCancelClick(QObject*) {
    done(2);
}

// Esc and the title bar's close button arrive here and so end with 2, like the cancel button,
// instead of QDialog's 0.
void TfmPatVer::reject() {
    bbtnCancelClick(this);
}

void TfmPatVer::bbtnNotfallClick(QObject*) {
    NotfallEKGZuordnen();
}

void TfmPatVer::frPatVerwsbtnFilterClick(QObject* Sender) {
    frPatVerw->sbtnFilterClick(Sender);
}

void TfmPatVer::frPatVerwdbgPatListDblClick(QObject*) {
    bbtnSelect->Click();
}

void TfmPatVer::frPatVerwbbtnSortDefaultClick(QObject* Sender) {
    frPatVerw->bbtnSortDefaultClick(Sender);
    // After the sort is reset, typing goes on in the name search.
    frPatVerw->edSuchName->setFocus();
}

void TfmPatVer::frPatVerwbbtnChipCardClick(QObject* Sender) {
    frPatVerw->acChipCardExecute(Sender);
}

// Only key presses are looked at. Those outside the search boxes are offered to DialogTasteKlicken
// with the select and cancel buttons; when it reports true the key is used up and does not reach
// the control.
bool TfmPatVer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    // FormKeyDown. The five search boxes keep their keys: Enter there filters (in every one of them).
    // Selecting from the external- or internal-ID box would close with whichever row was current, not
    // with the patient whose number was just typed.
    QWidget* aktiv = QApplication::focusWidget();
    // Without a focused widget the receiver of the event decides.
    if (aktiv == nullptr)
        aktiv = qobject_cast<QWidget*>(watched);
    for (QLineEdit* e : {frPatVerw->edSuchName, frPatVerw->edSuchFallNr, frPatVerw->edSuchPatID,
                         frPatVerw->edSuchExtID, frPatVerw->edSuchIntID})
        if (aktiv == e || watched == e)
            return QDialog::eventFilter(watched, event);
    // The buttons' handlers guard themselves.
    if (DialogTasteKlicken(event, bbtnSelect, bbtnCancel))
        return true;
    return QDialog::eventFilter(watched, event);
}

// ---- The window as the database component sees it ----------------------------------------------------

namespace {

class PatVerFenster : public PatVerWindow {
public:
    explicit PatVerFenster(TExtDB* owner) : fm_(std::make_unique<TfmPatVer>(owner)) {}
    void SetFrame(TdmPat* dmPat, TAnwendung awTyp, bool bGenExtId) override {
        fm_->frPatVerw->SetawTyp(awTyp);
        fm_->frPatVerw->bGenExtId = bGenExtId;
        fm_->frPatVerw->dmPat = dmPat;
    }
    // Only the background role changes; the white text set in the constructor stays.
    void SetColor(TDBColor color) override {
        QPalette pal = fm_->palette();
        pal.setColor(QPalette::Window, colorFromTColor(TColor(color)));
        fm_->setPalette(pal);
    }
    int ShowModal() override { return fm_->exec(); }
    // Closing the dialog only hides it. The list is left open until the window is destroyed, so
    // the row can be read after ShowModal has returned. It is the current row whatever the result
    // was, so the caller has to check the result first.
    QString GetPatSur() const override { return fm_->frPatVerw->AktuellerPatient(); }

private:
    std::unique_ptr<TfmPatVer> fm_;
};

} // namespace

void installPatVerWindow() {
    // Each call makes a new window for the given component; the caller owns it, and the dialog
    // goes with it.
    setPatVerWindowFactory([](TExtDB* owner) { return std::make_unique<PatVerFenster>(owner); });
}

} // namespace orv
