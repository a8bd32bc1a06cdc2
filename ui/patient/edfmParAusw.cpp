/*
 * Shows and edits the findings texts of an examination in a window with four text boxes, a line of
 * report fields and a button panel. The settings read during construction decide which text-block
 * menu items appear and how double clicks enlarge a box or the window. Size changes arrive in
 * eventFilter, which places the main areas and then has FelderAnordnen lay out the fields. The
 * menu handlers find the examination through GetUntersuchung and insert texts from it, or from the
 * patient's anamnesis, at the caret.
 */
#include "ui/patient/edfmParAusw.h"

#include "controls/SuperButtonKomp.h"
#include "db/edcEigenschaft.h"
#include "db/extdb.h"
#include "exams/edcLBDM.h"
#include "exams/edcLBDMPar.h"
#include "holter/edcLZEKG.h"
#include "holter/edcLZEKGPar.h"
#include "platform/Error.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "records/edcPatADat.h"
#include "records/edcPatient.h"
#include "records/edcUntersuchung.h"
#include "records/edcUParAusw.h"
#include "training/edcRTAuswBef.h"
#include "training/edcRTAuswertung.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTextEdit>

#include <memory>

namespace orv {

namespace {

constexpr int kParAuswClientWidth = 690;
constexpr int kParAuswClientHeight = 519;
constexpr int kButtonPanelHeight = 49;
const QColor kWindowColour(0x33, 0x33, 0x33); // 3355443
const QString kSettingsKey = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB");
const QString kDatumZeit = QStringLiteral("dd.MM.yyyy hh:mm");

} // namespace

QString LZEKGZusammenfassung(TLangzeitEKG& lzekg) {
    return lzekg.GetasBefundText();
}

// ---------------------------------------------------------------------------------------------------
// Pop-up

void miAnamBefundDrawItem(QPainter& canvas, const QRect& rect, const QString& caption, bool selected) {
    // The pen is changed below, so the painter's state is saved and restored for the next item. A
    // caption of "-" is drawn as a line, inset by 3 pixels on both sides; in other captions an "&"
    // underlines the character after it.
    canvas.save();
    canvas.fillRect(rect, selected ? QColor(Qt::gray) : kWindowColour);
    canvas.setPen(Qt::white);
    if (caption == QLatin1String("-")) {
        const int y = rect.top() + rect.height() / 2;
        canvas.drawLine(rect.left() + 3, y, rect.right() - 3, y);
    } else {
        canvas.drawText(rect.adjusted(5, 0, 0, 0),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic,
                        caption);
    }
    canvas.restore();
}

TParAuswPopupMenu::TParAuswPopupMenu(QWidget* parent) : QMenu(parent) {}

// The base class is not called, so the menu consists solely of what is drawn here: background,
// captions and separators. An icon, a check mark or a shortcut given to an action would not
// appear.
void TParAuswPopupMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kWindowColour);
    for (QAction* a : actions()) {
        if (!a->isVisible())
            continue;
        const QRect r = actionGeometry(a);
        if (r.isEmpty())
            continue;
        miAnamBefundDrawItem(p, r, a->isSeparator() ? QStringLiteral("-") : a->text(), a == activeAction());
    }
}

// ---------------------------------------------------------------------------------------------------
// Window

TfmParAusw::TfmParAusw(QWidget* owner)
    : FindingsDialog(owner, QStringLiteral("fmParAusw"), QStringLiteral("Untersuchung"), false) {
    resize(kParAuswClientWidth, kParAuswClientHeight);
    ScrollBox1->setWidgetResizable(true);

    lbZustand = new QLabel(QStringLiteral("Zustand"), ScrollBox1Inhalt);
    lbZustand->setObjectName(QStringLiteral("lbZustand"));
    cbxZustand = new QComboBox(ScrollBox1Inhalt);
    cbxZustand->setObjectName(QStringLiteral("cbxZustand"));
    cbxZustand->addItems(TLZEKGParAusw::ZustandTexte());
    // No state is selected until one is set; adding the texts to an empty combo box would
    // otherwise leave the first one selected.
    cbxZustand->setCurrentIndex(-1);

    auto* linie = new QFrame(this);
    linie->setObjectName(QStringLiteral("Panel1"));
    linie->setStyleSheet(QStringLiteral("background: white"));
    linie->setFixedHeight(1);

    panButtons = new QWidget(this);
    panButtons->setObjectName(QStringLiteral("panButtons"));
    panButtons->setFixedHeight(kButtonPanelHeight);
    KnoepfeAnlegen(panButtons, 10);
    bbtnHelp->setVisible(false);

    // Creates a menu entry whose click runs the given member function inside guarded. New entries
    // should be made the same way so that their handlers get the same treatment.
    auto item = [this](const char* name, const char* caption, void (TfmParAusw::*handler)()) {
        QAction* a = pmTextbausteine->addAction(QString::fromUtf8(caption));
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
        return a;
    };
    miLZEKGZus = item("miLZEKGZus", "LZEKG-Zusammenfassung", &TfmParAusw::miLZEKGZusClick);
    miLZEKGZus->setVisible(false);
    miAnamDiag = item("miAnamDiag", "Diagnosen aus Anamnesebogen", &TfmParAusw::miAnamDiagClick);
    miAnamMedik = item("miAnamMedik", "Medikation aus Anamnesebogen", &TfmParAusw::miAnamMedikClick);
    miAnamBefund = item("miAnamBefund", "Echo/BEKG-Befund aus Anamnesebogen", &TfmParAusw::miAnamBefundClick);

    // "am" and "durch" follow the box however it changes, filling included.
    connect(cbxBefundet, &QCheckBox::toggled, this, [this](bool befundet) {
        for (QWidget* w : {static_cast<QWidget*>(lbAm), static_cast<QWidget*>(lbDurch),
                           static_cast<QWidget*>(edBefundetAm), static_cast<QWidget*>(edBefundetDurch)})
            w->setEnabled(befundet);
    });

    // FormCreate
    lbZustand->setVisible(false);
    cbxZustand->setVisible(false);
    // This has to run before the loop below, which reads bDiagnostikButton, and the loop needs the
    // menu items created above.
    LadeEinstellungen();
    for (QAction* a : {miAnamDiag, miAnamMedik, miAnamBefund})
        a->setVisible(bDiagnostikButton);

    // Key preview, the scroll box's resize and the panel's click reach the window.
    TastenVorschau();

    // The window's layout: scroll box above the white line above the button panel.
    const int oben = kParAuswClientHeight - kButtonPanelHeight - 1;
    // Here oben is 519 - 49 - 1 = 469, so the white line lies at y = 469 and the panel takes the
    // 49 pixels from 470 on. The Resize branch of eventFilter repeats this sum with the current
    // size; change both together.
    ScrollBox1->setGeometry(0, 0, kParAuswClientWidth, oben);
    linie->setGeometry(0, oben, kParAuswClientWidth, 1);
    panButtons->setGeometry(0, oben + 1, kParAuswClientWidth, kButtonPanelHeight);
    FelderAnordnen();
}

TfmParAusw::~TfmParAusw() = default;

// Reads three settings and writes the default of each one that is missing, so that it exists in
// the registry afterwards. If the key cannot be opened, the members keep the values they had.
void TfmParAusw::LadeEinstellungen() {
    Registry reg(RegRoot::LocalMachine, RegWrite::Default);
    if (!reg.openKey(kSettingsKey, true))
        return;
    bool diagnostik = false;
    if (reg.readSetting(QStringLiteral("DiagnostikButton"), &diagnostik) == SettingRead::Missing)
        reg.writeBool(QStringLiteral("DiagnostikButton"), false);
    bDiagnostikButton = diagnostik;
    qint32 formMax = 1;
    if (reg.readSetting(QStringLiteral("nKMBDFormMax"), &formMax) == SettingRead::Missing)
        reg.writeInteger(QStringLiteral("nKMBDFormMax"), 1);
    // A value of 2 opens the window maximized, any value above 0 lets FormDblClick switch between
    // maximized and normal, and 0 or less turns that switching off.
    nKMBDFormMax = formMax;
    bool feldMax = true;
    if (reg.readSetting(QStringLiteral("bKMBDFeldMax"), &feldMax) == SettingRead::Missing)
        reg.writeInteger(QStringLiteral("bKMBDFeldMax"), 1);
    bKMBDFeldMax = feldMax;
}

// Lays the four boxes out in two columns and two rows and keeps 88 pixels below them for the
// report fields. At 690 x 469 a box is 690 / 2 - 15 = 330 wide and (469 - 88) / 2 = 190 high, with
// the second column at x = 345 and the second row at y = 196.
void TfmParAusw::FelderAnordnen() {
    const int w = ScrollBox1->width();
    const int h = ScrollBox1->height();
    const int breite = w / 2 - 15;
    const int hoehe = (h - 88) / 2;
    gbKommentar->setGeometry(10, 4, breite, hoehe);
    gbBefund->setGeometry(10, hoehe + 6, breite, hoehe);
    gbMedikation->setGeometry(w / 2, 4, breite, hoehe);
    gbDiagnose->setGeometry(w / 2, hoehe + 6, breite, hoehe);
    for (QGroupBox* gb : {gbKommentar, gbBefund, gbMedikation, gbDiagnose}) {
        // Clearing the mark and showing each box also undoes the enlargement made by redDblClick.
        // A resize of the scroll box ends up here too and so brings all four boxes back.
        gb->setProperty("ausgerichtet", false);
        gb->setVisible(true);
        // Each box must already contain its QTextEdit, since the result is used directly. qMax
        // keeps the size from going negative in a very small window.
        gb->findChild<QTextEdit*>()->setGeometry(8, 20, qMax(0, breite - 16), qMax(0, hoehe - 28));
    }
    // The line below the texts keeps its distance to the bottom.
    const int zeile = h - 70;
    cbxBefundet->setGeometry(10, zeile, 85, 22);
    lbAm->setGeometry(100, zeile, 25, 22);
    edBefundetAm->setGeometry(125, zeile, 120, 22);
    lbDurch->setGeometry(255, zeile, 40, 22);
    edBefundetDurch->setGeometry(295, zeile, 230, 22);
    cbxPathologisch->setGeometry(550, zeile, 110, 22);
    lbZustand->setGeometry(10, zeile + 32, 60, 22);
    cbxZustand->setGeometry(75, zeile + 30, 170, 24);
}

void TfmParAusw::showEvent(QShowEvent* event) {
    FindingsDialog::showEvent(event);
    // The mark is cleared after the base class has handled the event, so nothing it did counts as
    // a user's change, and before the buttons are updated.
    bGeaendert = false;
    KnoepfeAktualisieren();
    BefundetGeaendert();
    if (nKMBDFormMax == 2)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TfmParAusw::BefundetGeaendert() {
    BefundetZustand();
}

// Ticking replaces the date in the field with the current time, while unticking leaves the text as
// it is. Filling by the program must not come through here, or a stored date would be overwritten
// and the window marked as changed.
void TfmParAusw::cbxBefundetClick() {
    bGeaendert = true;
    // Ticking the box is the report being made now.
    if (cbxBefundet->isChecked())
        edBefundetAm->setText(QDateTime::currentDateTime().toString(kDatumZeit));
    BefundetGeaendert();
    KnoepfeAktualisieren();
}

// Each kind of evaluation object keeps its examination in a different member, so the type of
// dboAkt decides which one is read. A null dboAkt or another type gives nullptr, which callers
// have to expect.
TUntersuchung* TfmParAusw::GetUntersuchung() const {
    if (auto* r = dynamic_cast<TUParAusw*>(dboAkt))
        return r->untAkt;
    if (auto* r = dynamic_cast<TRTAuswBef*>(dboAkt))
        return r->rtaAuswertung;
    if (auto* r = dynamic_cast<TLBDMParAusw*>(dboAkt))
        return r->lbdmOwner;
    if (auto* r = dynamic_cast<TLZEKGParAusw*>(dboAkt))
        return r->lzekgOwner;
    return nullptr;
}

void TfmParAusw::FelderLoeschen() {
    EinfacheFelderLeeren();
}

void TfmParAusw::miLZEKGZusClick() {
    if (!redAktiv)
        return;
    // The cast also covers a missing examination: a null pointer or another kind of examination
    // inserts nothing.
    if (auto* lzekg = dynamic_cast<TLangzeitEKG*>(GetUntersuchung()))
        insertAtCaret(LZEKGZusammenfassung(*lzekg));
}

// Inserts a part of the patient's anamnesis at the caret: 1 diagnoses, 2 medication, 3
// examinations; other numbers insert nothing. The patient is loaded for this call and released at
// its end, so no pointer into it may be kept.
void TfmParAusw::AnamneseEinfuegen(int nArt) {
    TExtDB* edb = GetedbUntersuchung();
    TUntersuchung* u = GetUntersuchung();
    if (!redAktiv || !edb || !u)
        return;
    std::unique_ptr<TPatient> patient(edb->LadePatient(u->FKPatient->vWert.toString()));
    if (!patient || !patient->padAkt)
        return;
    switch (nArt) {
    case 1:
        insertAtCaret(patient->padAkt->GetasDiagnosen());
        break;
    case 2:
        insertAtCaret(patient->padAkt->GetasMedikation());
        break;
    case 3:
        insertAtCaret(patient->padAkt->GetasUntersuchungen());
        break;
    default:
        break;
    }
}

// Relies on the text edit being a direct child of its group box; with a widget in between the
// result is null and redDblClick does nothing.
QGroupBox* TfmParAusw::boxOf(const QTextEdit* edit) const {
    return edit ? qobject_cast<QGroupBox*>(edit->parentWidget()) : nullptr;
}

void TfmParAusw::redDblClick(QTextEdit* edit) {
    QGroupBox* box = boxOf(edit);
    if (!bKMBDFeldMax || !box)
        return;
    if (!box->property("ausgerichtet").toBool()) {
        const int w = ScrollBox1->width();
        const int h = ScrollBox1->height();
        for (QGroupBox* gb : {gbKommentar, gbBefund, gbMedikation, gbDiagnose})
            gb->setVisible(gb == box);
        // The box fills the area above the report fields, which stay visible. At 690 x 469 it
        // becomes 690 x 381 and its text edit 674 x 353. The mark set below makes the next double
        // click restore the normal layout.
        box->setGeometry(0, 0, w, h - 88);
        edit->setGeometry(8, 20, qMax(0, w - 16), qMax(0, h - 88 - 28));
        box->setProperty("ausgerichtet", true);
    } else {
        FelderAnordnen();
    }
}

void TfmParAusw::FormDblClick() {
    if (nKMBDFormMax <= 0)
        return;
    // Just the maximized bit is switched, so other window state flags survive.
    if (windowState() & Qt::WindowMaximized)
        setWindowState(windowState() & ~Qt::WindowMaximized);
    else
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TfmParAusw::mouseDoubleClickEvent(QMouseEvent* event) {
    FindingsDialog::mouseDoubleClickEvent(event);
    FormDblClick();
}

bool TfmParAusw::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize:
        if (watched == ScrollBox1) {
            // The scroll box has its new size once the event is through.
            const bool result = FindingsDialog::eventFilter(watched, event);
            // The base filter has already run for this event, so its result is returned here;
            // falling through to the end would run it a second time.
            FelderAnordnen();
            return result;
        }
        if (watched == this) {
            const int oben = height() - kButtonPanelHeight - 1;
            // Giving the scroll box a new size sends it a Resize event of its own, which reaches
            // the branch above and lays out the fields.
            ScrollBox1->setGeometry(0, 0, width(), oben);
            if (auto* linie = findChild<QFrame*>(QStringLiteral("Panel1")))
                linie->setGeometry(0, oben, width(), 1);
            panButtons->setGeometry(0, oben + 1, width(), kButtonPanelHeight);
        }
        break;
    case QEvent::MouseButtonPress:
        // A single press on the panel's free area is enough to switch the window size.
        if (watched == panButtons) {
            FormDblClick();
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        for (QTextEdit* r : {redBefund, redDiagnose, redMedikation, redKommentar}) {
            // A text edit receives mouse events through its viewport, so that is the object to
            // compare. Returning true keeps the double click from also selecting a word.
            if (watched == r->viewport()) {
                redDblClick(r);
                return true;
            }
        }
        break;
    default:
        break;
    }
    return FindingsDialog::eventFilter(watched, event);
}

// The factory passes no owner and hands each new window to its caller as a unique_ptr.
void installParAuswWindow() {
    setParAuswWindowFactory([] { return std::make_unique<TfmParAusw>(); });
}

} // namespace orv
