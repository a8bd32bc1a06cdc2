/*
 * Shows a modal window around the list frame frUAusw and turns its buttons, double clicks and keys
 * into actions on the list's current row. The constructor lays everything out once. FormShow then
 * applies the button set and the title and opens the list, so SetFrameDataModule has to run before
 * ShowModal. Showing and closing only end the dialog, and the list stays open for the opener to
 * read the row. Printing, export and emergency assignment go to the database component found
 * through owner_, and the list is reopened after them.
 */
#include "ui/patient/edfmuAuswahl.h"

#include "controls/extdbgrid.h"
#include "controls/KitTypes.h"
#include "controls/SuperButtonKomp.h"
#include "db/eddmPatient.h"
#include "platform/DataSet.h"
#include "platform/Error.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "storage/extdbKomplett.h"
#include "ui/patient/edfruauswahl.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace orv {

namespace {

// The width holds only until build() ends, when frUAuswResize sets one that follows the frame; the
// height stays in force as the minimum.
const QColor kUAuswahlWindowColour(51, 51, 51);
constexpr int kUAuswahlClientWidth = 1036;
constexpr int kUAuswahlClientHeight = 373;
constexpr int kUAuswahlButtonPanelHeight = 40;

} // namespace

TfmUAusw::TfmUAusw(QObject* owner) : TfmUAusw(owner, 0, QString(), QString(), false) {}

// An owner that is no widget gives a dialog without a parent. owner_ keeps the pointer in either
// case, because the handlers cast it to the database component.
TfmUAusw::TfmUAusw(QObject* owner, TUADlgButtons buttons, const QString& asName, const QString& asZiel,
                   bool bNotfall)
    : QDialog(qobject_cast<QWidget*>(owner)), Schaltflaechen(buttons), asPatName(asName),
      asZielPatSur(asZiel), bNotfallEKG(bNotfall), owner_(owner) {
    build();
}

// The list is closed here because Qt deletes child widgets in the base destructor, after this
// body, so the frame can still be reached.
TfmUAusw::~TfmUAusw() {
    // FormDestroy
    frUAusw->ListeSchliessen();
}

void TfmUAusw::build() {
    setObjectName(QStringLiteral("fmUAusw"));
    setWindowTitle(QStringLiteral("Untersuchungsauswahl"));
    setFixedSize(kUAuswahlClientWidth, kUAuswahlClientHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kUAuswahlWindowColour);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    frUAusw = new TfrUAusw(this, Panel1);
    frUAusw->move(5, 5);
    Panel1->setGeometry(0, 0, frUAusw->width() + 10, frUAusw->height() + 10);

    linie_ = new QFrame(this);
    linie_->setObjectName(QStringLiteral("Bevel1"));
    linie_->setStyleSheet(QStringLiteral("background: white"));
    linie_->setFixedHeight(1);
    Panel5 = new QWidget(this);
    Panel5->setObjectName(QStringLiteral("Panel5"));

    // Each button is 140 wide and the callers step x by 150, which leaves gaps of 10. The
    // positions are fixed: a button hidden by FormShow leaves its place empty.
    auto button = [this](const char* name, const QString& caption, int x, void (TfmUAusw::*handler)()) {
        auto* b = new TSuperButton(Panel5);
        b->setObjectName(QLatin1String(name));
        b->SetCaption(caption);
        b->setGeometry(x, 8, 140, 28);
        b->SetOnClick([this, handler](QObject*) { (this->*handler)(); });
        b->Loaded();
        return b;
    };
    bbtnNotfallEKG =
        button("bbtnNotfallEKG", QStringLiteral("&Zuordnen"), 10, &TfmUAusw::bbtnNotfallEKGClick);
    bbtnScreen = button("bbtnScreen", QStringLiteral("An&zeigen"), 160, &TfmUAusw::bbtnScreenClick);
    bbtnDrucken = button("bbtnDrucken", QStringLiteral("&Drucken"), 310, &TfmUAusw::bbtnDruckenClick);
    bbtnXDTExport =
        button("bbtnXDTExport", QStringLiteral("An &Praxis-EDV senden"), 460, &TfmUAusw::bbtnXDTExportClick);
    bbtnClose = button("bbtnClose", QString::fromUtf8("&Schließen"), 610, &TfmUAusw::bbtnCloseClick);

    // The frame's bindings: "&Editieren", "Details" and "&Löschen" stay the frame's own handlers.
    frUAusw->OnGridDblClick = [this](QObject*) { frUAuswdbgUListDblClick(); };
    frUAusw->OnFrameResize = [this](QObject*) { frUAuswResize(); };

    // Key preview: Enter and Escape wherever the focus is.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    // Bevel1 and Panel5 get their geometry only through this call, so it must come after both
    // exist.
    frUAuswResize();
}

void TfmUAusw::SetFrameDataModule(TdmPat* dmPat, TAnwendung awTyp) {
    frUAusw->dmPat = dmPat;
    frUAusw->SetawTyp(awTyp);
}

void TfmUAusw::SetColor(TDBColor color) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colorFromTColor(TColor(color)));
    setPalette(pal);
}

int TfmUAusw::ShowModal() {
    return exec();
}

// The handlers here take column 0 as the examination's key, 2 as its code and 5 as its date.
QString TfmUAusw::GridColumnText(int column) const {
    return frUAusw->SpaltenText(column);
}

// Spontaneous show events come from the window system, for example when a minimised window is
// restored. Running FormShow for them would reopen the list and lose the user's row.
void TfmUAusw::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

// Emergency mode overrides the button set: edit, show, print and export are hidden, while assign
// and close are shown. Help and delete follow the set in both modes.
void TfmUAusw::FormShow() {
    const bool n = bNotfallEKG;
    frUAusw->bbtnEdit->setVisible(hat(uadbEditieren) && !n);
    frUAusw->bbtnHilfe->setVisible(hat(uadbHilfe));
    frUAusw->bbtnTestDel->setVisible(hat(uadbLoeschen));
    bbtnScreen->setVisible(hat(uadbAnzeigen) && !n);
    bbtnDrucken->setVisible(hat(uadbDrucken) && !n);
    bbtnXDTExport->setVisible(hat(uadbXDTExp) && !n);
    bbtnClose->setVisible(hat(uadbSchliessen) || n);
    bbtnNotfallEKG->setVisible(n);
    // A host that allows neither choosing nor closing (the component's default is the empty set) would
    // leave the user only the keys and the close box: the window then offers both.
    if (!n && !hat(uadbAnzeigen) && !hat(uadbSchliessen)) {
        bbtnScreen->setVisible(true);
        bbtnClose->setVisible(true);
    }

    // Kinds not named below keep the caption set in build(), without the patient's name.
    const QString prefix = asPatName.isEmpty() ? QString() : asPatName + QStringLiteral(" - ");
    const TAnwendung aw = frUAusw->awTyp;
    if (aw == awReha)
        setWindowTitle(prefix + LoadStr(15126));
    else if (aw == awKeine || aw == awEKG || aw == awVetEKG || aw == awEKGHL7)
        setWindowTitle(prefix + LoadStr(n ? 15133 : 15125));

    // The transaction is started before the list is opened. A failure is shown and does not leave
    // the event handler as an exception; opening the list is still tried.
    if (TdmPat* dm = frUAusw->dmPat) {
        try {
            dm->ibtaDefault.startIfInactive();
        } catch (const std::exception& e) {
            showError(messageOf(e));
        }
    }
    frUAusw->SortierungLaden();
    frUAusw->ListeOeffnen(false, QString());
    frUAusw->dbgUList->setFocus();
    if (DataSet* liste = frUAusw->Liste(); liste && liste->active())
        liste->last();
}

void TfmUAusw::bbtnScreenClick() {
    done(QDialog::Accepted);
}

void TfmUAusw::bbtnCloseClick() {
    done(QDialog::Rejected);
}

// Going through the button's Click gives a double click the same path as the button, including the
// question asked before an assignment.
void TfmUAusw::frUAuswdbgUListDblClick() {
    if (bNotfallEKG)
        bbtnNotfallEKG->Click();
    else
        bbtnScreen->Click();
}

// Printing and export both end here, also after a reported failure or without a component. The key
// must be read before the call, since closing the list comes first.
void TfmUAusw::zurueckZurZeile(const QString& key) {
    frUAusw->ListeSchliessen();
    frUAusw->ListeOeffnen(false, key);
}

void TfmUAusw::bbtnDruckenClick() {
    auto* edb = dynamic_cast<TExtDB*>(owner_);
    if (!edb) {
        zurueckZurZeile(frUAusw->SpaltenText(0));
        return;
    }
    const QString key = frUAusw->SpaltenText(0);
    const QString code = frUAusw->SpaltenText(2);
    try {
        edb->UntersuchungDrucken(key, code);
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
    raise();
    activateWindow();
    zurueckZurZeile(key);
}

void TfmUAusw::bbtnXDTExportClick() {
    auto* edb = dynamic_cast<TExtDB*>(owner_);
    const QString key = frUAusw->SpaltenText(0);
    if (edb) {
        try {
            edb->UntersuchungXDTExportieren(key, frUAusw->SpaltenText(2));
        } catch (const std::exception& e) {
            showError(messageOf(e));
        }
        raise();
        activateWindow();
    }
    zurueckZurZeile(key);
}

// The row's state is read before the question is asked, so that a change made elsewhere while the
// box is open can be noticed when the component compares it.
void TfmUAusw::bbtnNotfallEKGClick() {
    const QString key = frUAusw->SpaltenText(0);
    // Without a current row there is no ECG to assign.
    if (key.isEmpty())
        return;
    const QString datum = frUAusw->SpaltenText(5);
    auto* edb = dynamic_cast<TExtDBKomplett*>(owner_);
    // What this workstation shows: the row as it stands now, under the patient the list names. The
    // component moves it only while it is still so (another workstation may assign it meanwhile).
    TExtDBKomplett::UntersuchungsStand gesehen;
    if (edb) {
        gesehen = edb->UntersuchungsStandLesen(key);
        const QString gelistet = listedPatient();
        // The user decides by what the list shows, which may be older than the state just read, so
        // the listed patient replaces the one read. If either is empty, the state stays as read.
        if (!gelistet.isEmpty() && !gesehen.patient.isEmpty())
            gesehen.patient = gelistet;
    }
    // The loaded text is a printf format and must take two strings in this order: date, then
    // patient name.
    const QString frage = QString::asprintf(LoadStr(15132).toUtf8().constData(), datum.toUtf8().constData(),
                                            asPatName.toUtf8().constData());
    if (showMessage(frage, QString::fromUtf8("Bestätigung"), MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL) !=
        IDYES)
        return;
    TdmPat* dm = frUAusw->dmPat;
    if (!dm || !edb)
        return;
    frUAusw->ListeSchliessen();
    // The component moves it in a transaction of its own and shows any refusal; the list is reopened
    // either way and shows where the ECG is now.
    edb->NotfallEKGZuordnen(key, gesehen, asZielPatSur, asPatName);
    try {
        dm->ibtaDefault.startIfInactive();
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
    // Unlike zurueckZurZeile, this passes no key, so the row just handled is not asked for again.
    frUAusw->ListeOeffnen(true, QString());
}

// Empty also when the list is closed or lacks the column; the caller then keeps the patient read
// from the database. EditRole fetches the stored value, not the text formatted for display.
QString TfmUAusw::listedPatient() const {
    DataSet* liste = frUAusw->Liste();
    if (!liste || !liste->active() || liste->recNo() < 0)
        return QString();
    const int col = liste->fieldIndex(QStringLiteral("VCPATSUR_"));
    if (col < 0)
        return QString();
    QAbstractItemModel* m = liste->model();
    return m->data(m->index(liste->recNo(), col), Qt::EditRole).toString();
}

// Runs at the end of build() and whenever the frame reports a new size. A frame of 600 x 300 gives
// a panel of 610 x 310 and a width of 620; the height 310 + 1 + 40 = 351 is raised to 373, which
// puts the line at 332 and the buttons at 333.
void TfmUAusw::frUAuswResize() {
    if (!frUAusw || !Panel1)
        return;
    Panel1->setGeometry(0, 0, frUAusw->width() + 10, frUAusw->height() + 10);
    const int w = Panel1->width() + 10;
    const int h = Panel1->height() + 1 + kUAuswahlButtonPanelHeight;
    // A dialog border: the size follows the frame ("Details"), never the user, whose larger window would
    // only add an empty margin round a list that keeps its size.
    setFixedSize(w, std::max(h, kUAuswahlClientHeight));
    // Both positions use the window's new height, so they must follow setFixedSize.
    linie_->setGeometry(0, height() - kUAuswahlButtonPanelHeight - 1, width(), 1);
    Panel5->setGeometry(0, height() - kUAuswahlButtonPanelHeight, width(), kUAuswahlButtonPanelHeight);
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!screens.isEmpty()) {
        const QRect monitor = screens.first()->geometry();
        move((monitor.width() - width()) / 2, (monitor.height() - height()) / 2);
    }
}

// Sees keys before the focused child does. Returning true consumes them, so that the grid or a
// focused button does not act on the same key as well.
bool TfmUAusw::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            bbtnScreen->Click();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            bbtnClose->Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Handles keys that reach the dialog itself, for which the filter on the children is not called.
// Without it QDialog would apply its own Enter and Escape handling.
void TfmUAusw::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        bbtnScreen->Click();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        bbtnClose->Click();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Must run before a window is requested through the factory. The caller owns the window it gets,
// and destroying it closes the list.
void installUAuswWindow() {
    setUAuswWindowFactory([](QObject* owner, const TUADlgButtons& buttons, const QString& asCaptionPrefix,
                             const QString& asZielPK, bool bNotfall) -> std::unique_ptr<UAuswWindow> {
        return std::make_unique<TfmUAusw>(owner, buttons, asCaptionPrefix, asZielPK, bNotfall);
    });
}

} // namespace orv
