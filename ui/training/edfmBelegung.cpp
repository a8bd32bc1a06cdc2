/*
 * Shows who is on which training place and lets the user assign, swap and clear places by drag,
 * button or function key. The occupancy lives in parallel arrays indexed from 0, while places and
 * grid rows count from 1. A change usually runs the same way: StatusAbfragen fetches the host's
 * values into the arrays, the arrays are altered, StatusMelden sends them back and
 * BelegungAnzeigen redraws. A timer repeats the fetch, so a change that is not reported is
 * overwritten by the next poll. The patient list and the group list share one spot, and the
 * selected mode decides which of them is open.
 */
#include "ui/training/edfmBelegung.h"

#include "controls/extdbgrid.h"
#include "controls/KitTimer.h"
#include "controls/StringGrid.h"
#include "controls/SuperButtonKomp.h"
#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "db/FbQueryModel.h"
#include "platform/GermanFormat.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "training/edcTrGruppe.h"
#include "ui/training/edfrtrgrauswahl.h"

#include <QAction>
#include <QDragMoveEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QStyleOptionMenuItem>
#include <QThread>

#include <algorithm>

namespace orv {

namespace {

const QColor kGrau(51, 51, 51);
const QString kMoltraKey = QStringLiteral("\\SOFTWARE\\Orvelle\\Moltra\\Einstellungen");
const QString kExtDBKey = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB");

void setWhiteBelegung(QWidget* w) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    w->setPalette(pal);
}

// These two states can be deleted and, by a press in the state column, exchanged for each other.
// Training and alarm are left out, which protects such places from both.
bool belegt(_TRehaEinheitStatus s) {
    return s == resReserviert || s == resBelegt;
}

// A place on which a patient trains or whose alarm is on: nobody takes it or moves its patient.
bool laeuft(_TRehaEinheitStatus s) {
    return s == resTraining || s == resAlarm;
}

// The text of a field of a list's current row, numbers in the German form; empty without a row.
QString feldText(const DataSet* ds, const char* name) {
    if (ds == nullptr || !ds->active() || ds->recNo() < 0)
        return {};
    const int spalte = ds->fieldIndex(QLatin1String(name));
    if (spalte < 0)
        return {};
    // The edit role is read for the typed value, so that the test below can tell floating-point
    // numbers, which get the German form, from everything else, which goes through toString.
    const QVariant wert = ds->model()->index(ds->recNo(), spalte).data(Qt::EditRole);
    if (wert.isNull())
        return {};
    if (wert.typeId() == QMetaType::Double || wert.typeId() == QMetaType::Float)
        return de::formatFloat(wert.toDouble());
    return wert.toString();
}

// Keeps the state of the status timer across work that must not be interrupted by a poll.
class TimerAus {
public:
    // The old state is stored before the timer is switched off. A nested guard would therefore
    // find it off and leave it off until the outer one ends. The destructor also restores it when
    // an exception passes, and message boxes opened within the guard's scope are not disturbed by
    // polls.
    explicit TimerAus(TTimer* timer) : timer_(timer), vorher_(timer->Enabled()) { timer_->SetEnabled(false); }
    ~TimerAus() { timer_->SetEnabled(vorher_); }
    TimerAus(const TimerAus&) = delete;
    TimerAus& operator=(const TimerAus&) = delete;

private:
    TTimer* timer_;
    bool vorher_;
};

} // namespace

// ---- The pop-up menu ------------------------------------------------------------------------------------

TBelegungMenu::TBelegungMenu(QWidget* parent) : QMenu(parent) {}

// paintEvent passes "-" for a separator, which is drawn as a line across the middle. Other
// captions are indented by 5 pixels, and an ampersand underlines the letter after it.
void TBelegungMenu::DrawItem(QPainter* canvas, const QRect& rect, const QString& caption, bool selected) {
    canvas->fillRect(rect, selected ? QColor(Qt::gray) : kGrau);
    if (caption == QLatin1String("-")) {
        canvas->setPen(QPen(Qt::white, 1, Qt::SolidLine));
        const int y = rect.top() + rect.height() / 2;
        canvas->drawLine(rect.left() + 3, y, rect.right() - 3, y);
        return;
    }
    canvas->setPen(Qt::white);
    canvas->drawText(rect.adjusted(5, 0, 0, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, caption);
}

// Paints the whole menu itself; QMenu supplies only the geometry and the active entry.
void TBelegungMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kGrau);
    for (QAction* a : actions()) {
        if (!a->isVisible())
            continue;
        const QString caption = a->isSeparator() ? QStringLiteral("-") : a->text();
        DrawItem(&p, actionGeometry(a), caption, a == activeAction());
    }
}

// ---- The window -----------------------------------------------------------------------------------------

TfmBelegung::TfmBelegung(QObject* owner) : owner_(owner) {
    // The owner serves only the search in GetedbOwner. The dialog gets no Qt parent, so its
    // lifetime is that of the pointer the factory hands out.
    setObjectName(QStringLiteral("fmBelegung"));
    setWindowTitle(QStringLiteral("Trainingsplatzbelegung"));
    setFixedSize(992, 551);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kGrau);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    gbBelegung = new QGroupBox(QStringLiteral("Aktuelle Trainingsplatzbelegung"), this);
    gbBelegung->setObjectName(QStringLiteral("gbBelegung"));
    gbBelegung->setGeometry(8, 8, 300, 535);
    setWhiteBelegung(gbBelegung);
    sgBelegung = new TStringGrid(gbBelegung);
    sgBelegung->setObjectName(QStringLiteral("sgBelegung"));
    sgBelegung->setGeometry(8, 20, 284, 440);
    sgBelegung->SetColCount(3);
    sgBelegung->SetFixedCols(2);
    sgBelegung->SetDefaultRowHeight(18);
    sgBelegung->SetColWidth(0, 60);
    // Room for the longest state ("reserviert").
    sgBelegung->SetColWidth(1, 72);
    sgBelegung->SetColWidth(2, 140);
    sgBelegung->SetFixedColor(3355443);
    sgBelegung->setShowGrid(true);
    // Switches the grid's own painting off, so sgBelegungDrawCell has to fill the background as
    // well as write the text.
    sgBelegung->DefaultDrawing = false;
    sgBelegung->OnSelectCell = [this](TStringGrid*, int c, int r, bool& can) {
        sgBelegungSelectCell(c, r, can);
    };
    sgBelegung->OnDrawCell = [this](TStringGrid*, int c, int r, QPainter* canvas, const QRect& rect,
                                    int state) { sgBelegungDrawCell(c, r, canvas, rect, state); };
    connect(sgBelegung, &QAbstractItemView::clicked, this,
            [this] { geschuetzt([&] { sgBelegungClick(); }); });
    // Mouse and drag events reach the viewport, not the grid, so the filter sits there. The window
    // itself takes drops too: a place dragged onto its bare surface loses its patient.
    sgBelegung->viewport()->setAcceptDrops(true);
    setAcceptDrops(true);
    sgBelegung->viewport()->installEventFilter(this);

    edGruppenName = new QLineEdit(gbBelegung);
    edGruppenName->setObjectName(QStringLiteral("edGruppenName"));
    edGruppenName->setGeometry(8, 470, 284, 24);
    edGruppenLaufZeit = new QLineEdit(gbBelegung);
    edGruppenLaufZeit->setObjectName(QStringLiteral("edGruppenLaufZeit"));
    edGruppenLaufZeit->setGeometry(8, 502, 60, 24);
    lbMin = new QLabel(QStringLiteral("min"), gbBelegung);
    lbMin->setObjectName(QStringLiteral("lbMin"));
    lbMin->setGeometry(74, 506, 40, 16);
    setWhiteBelegung(lbMin);
    // textChanged also fires for setText and clear. Values that GruppeBelegen or acDelAllExecute
    // put into the boxes therefore reach the host as well, with one report for each box whose text
    // changes.
    for (QLineEdit* e : {edGruppenName, edGruppenLaufZeit})
        connect(e, &QLineEdit::textChanged, this, [this] { geschuetzt([&] { edGruppenLaufZeitChange(); }); });

    // The two lists lie on the same spot; the patient frame's controls right of its grid move in so that it
    // fits beside the occupancy.
    auto listenBox = [this](const char* name, const char* caption) {
        auto* box = new QGroupBox(QString::fromUtf8(caption), this);
        box->setObjectName(QLatin1String(name));
        box->setGeometry(316, 8, 668, 392);
        setWhiteBelegung(box);
        return box;
    };
    gbPatVerw = listenBox("gbPatVerw", "Patienten");
    frPatVerw = new TfrPatVerw(this, gbPatVerw);
    frPatVerw->setGeometry(4, 20, 660, 366);
    // 214 pixels: the grid gives up this width, and what lay right of its old edge moves left by
    // the same amount, for example from x = 700 to 486. The edge is read before the resize; read
    // afterwards, it would also catch controls lying below the grid's right part.
    constexpr int kEinruecken = 874 - 660;
    // Everything right of the grid moves in.
    const int rechtsDerListe = frPatVerw->dbgPatList->geometry().right();
    frPatVerw->dbgPatList->resize(frPatVerw->dbgPatList->width() - kEinruecken,
                                  frPatVerw->dbgPatList->height());
    // Only direct children are moved, because nested controls travel with their container and
    // would otherwise shift twice.
    for (QWidget* w : frPatVerw->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->x() > rechtsDerListe)
            w->move(w->x() - kEinruecken, w->y());
    gbGrpVerw = listenBox("gbGrpVerw", "Gruppen");
    frTrGrAusw = new TfrTrGrAusw(this, gbGrpVerw);
    frTrGrAusw->move(4, 20);
    frTrGrAusw->sbtnErweitert->setVisible(false);
    frTrGrAusw->bbtnHilfe->setVisible(false);

    // Every drag onto the places starts at once with a double click.
    frPatVerw->OnPatListDblClick = [this](QObject*) { frPatVerwdbgPatListDblClick(); };
    connect(frTrGrAusw->dbgTrGrList, &QAbstractItemView::doubleClicked, this,
            [this] { geschuetzt([&] { frTrGrAuswdbgTrGrListDblClick(); }); });

    // Each row holds a reference to the member pointer, so the loop below both creates the action
    // and stores it in the window.
    struct Aktion {
        QAction*& action;
        const char* name;
        const char* caption;
        QKeySequence shortcut;
        void (TfmBelegung::*execute)();
    };
    const Aktion aktionen[] = {
        {acEinzelBelegung, "acEinzelBelegung", "&Belegung (F8)", QKeySequence(Qt::Key_F8),
         &TfmBelegung::acEinzelBelegungExecute},
        {acGruppenBelegung, "acGruppenBelegung", "&Belegung (Sh-F8)", QKeySequence(Qt::SHIFT | Qt::Key_F8),
         &TfmBelegung::acGruppenBelegungExecute},
        {acDelSingle, "acDelSingle", "Belegung l&öschen (F9)", QKeySequence(Qt::Key_F9),
         &TfmBelegung::acDelSingleExecute},
        {acDelAll, "acDelAll", "B. &kompl. löschen (Sh-F9)", QKeySequence(Qt::SHIFT | Qt::Key_F9),
         &TfmBelegung::acDelAllExecute},
        {acPatAusw, "acPatAusw", "Patienten (F10)", QKeySequence(Qt::Key_F10),
         &TfmBelegung::acPatAuswExecute},
        {acGrpAusw, "acGrpAusw", "Gruppen (F11)", QKeySequence(Qt::Key_F11), &TfmBelegung::acGrpAuswExecute},
    };
    for (const Aktion& a : aktionen) {
        a.action = new QAction(QString::fromUtf8(a.caption), this);
        a.action->setObjectName(QLatin1String(a.name));
        a.action->setShortcut(a.shortcut);
        a.action->setShortcutContext(Qt::WindowShortcut);
        // Copied out because the table is gone by the time the action is triggered; capturing the
        // row by reference would dangle.
        const auto execute = a.execute;
        connect(a.action, &QAction::triggered, this,
                [this, execute] { geschuetzt([&] { (this->*execute)(); }); });
        // Adding the action to the window keeps its shortcut working even when the button that
        // shows it is hidden. Modes therefore have to disable the actions, not just hide the
        // buttons.
        addAction(a.action);
    }
    acEinzelBelegung->setProperty("Category", QStringLiteral("Belegung"));
    acGruppenBelegung->setProperty("Category", QStringLiteral("Belegung"));
    acDelSingle->setProperty("Category", QStringLiteral("Belegung"));
    acDelAll->setProperty("Category", QStringLiteral("Belegung"));
    acPatAusw->setProperty("Category", QStringLiteral("Auswahl"));
    acGrpAusw->setProperty("Category", QStringLiteral("Auswahl"));

    auto knopf = [this](const char* name, QRect lage, QAction* action, const char* caption) {
        auto* b = new TSuperButton(this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(lage);
        // The caption is read only when there is no action; the callers with an action pass
        // nullptr for it.
        if (action)
            b->SetAction(action);
        else
            b->SetCaption(QString::fromUtf8(caption));
        return b;
    };
    sbtnPatienten = knopf("sbtnPatienten", QRect(324, 412, 150, 35), acPatAusw, nullptr);
    sbtnGruppen = knopf("sbtnGruppen", QRect(482, 412, 150, 35), acGrpAusw, nullptr);
    bbtnEinzelBelegung = knopf("bbtnEinzelBelegung", QRect(640, 412, 160, 35), acEinzelBelegung, nullptr);
    // Lies on the same spot as bbtnEinzelBelegung; the mode methods show one and hide the other.
    bbtnGruppenBelegung = knopf("bbtnGruppenBelegung", QRect(640, 412, 160, 35), acGruppenBelegung, nullptr);
    bbtnEinzelLoeschen = knopf("bbtnEinzelLoeschen", QRect(640, 455, 160, 35), acDelSingle, nullptr);
    bbtnBelegungLoeschen = knopf("bbtnBelegungLoeschen", QRect(808, 455, 176, 35), acDelAll, nullptr);
    bbtnOK = knopf("bbtnOK", QRect(834, 508, 150, 35), nullptr, "OK");
    bbtnHelp = knopf("bbtnHelp", QRect(676, 508, 150, 35), nullptr, "&Hilfe");
    bbtnHelp->setVisible(false);
    bbtnOK->SetOnClick([this](QObject*) { geschuetzt([&] { bbtnOKClick(); }); });
    for (TSuperButton* b : {sbtnPatienten, sbtnGruppen})
        b->SetGroupIndex(1);

    pmPatGrp = new TBelegungMenu(this);
    pmPatGrp->setObjectName(QStringLiteral("pmPatGrp"));
    miPatienten = pmPatGrp->addAction(acPatAusw->text());
    miPatienten->setObjectName(QStringLiteral("miPatienten"));
    miGruppen = pmPatGrp->addAction(acGrpAusw->text());
    miGruppen->setObjectName(QStringLiteral("miGruppen"));
    for (QAction* mi : {miPatienten, miGruppen})
        mi->setCheckable(true);
    // A checkable entry flips its own mark when clicked. The action triggered here then sets both
    // marks, so choosing the entry already marked does not leave the menu without one.
    connect(miPatienten, &QAction::triggered, acPatAusw, [this] { acPatAusw->trigger(); });
    connect(miGruppen, &QAction::triggered, acGrpAusw, [this] { acGrpAusw->trigger(); });
    // Both follow their action's enabled state.
    connect(acGrpAusw, &QAction::changed, miGruppen,
            [this] { miGruppen->setEnabled(acGrpAusw->isEnabled()); });
    connect(acPatAusw, &QAction::changed, miPatienten,
            [this] { miPatienten->setEnabled(acPatAusw->isEnabled()); });

    timStatus = new TTimer(this);
    timStatus->setObjectName(QStringLiteral("timStatus"));
    // Stays off until FormShow has read the first states.
    timStatus->SetEnabled(false);
    timStatus->SetInterval(2000);
    timStatus->OnTimer = [this] { geschuetzt([&] { timStatusTimer(); }); };

    // The handler of the embedded patient frame: Enter in the name search switches the filter on.
    frPatVerw->edSuchName->installEventFilter(this);

    // FormCreate
    nPlaetze = 0;
    bPlatzZiehen = false;
    nQuellZeile = -1;
    // The heading and one empty row, until SetnPlaetze gives the real number.
    sgBelegung->SetRowCount(2);
    // Patient mode is set up by hand and without opening the list, because the data module arrives
    // only with SetPatFrame. FormShow opens the list according to these marks.
    miPatienten->setChecked(true);
    miGruppen->setChecked(false);
    sbtnPatienten->SetDown(true);
    sbtnGruppen->SetDown(false);
    for (QAction* a : {frPatVerw->acEditPat, frPatVerw->acNewPat, frPatVerw->acDelPat, frPatVerw->acParameter,
                       frPatVerw->acChipCard})
        a->setEnabled(true);
    for (QAction* a : {frTrGrAusw->acEditGrp, frTrGrAusw->acNewGrp, frTrGrAusw->acDelGrp})
        a->setEnabled(false);
    gbPatVerw->setVisible(true);
    gbGrpVerw->setVisible(false);
    bbtnEinzelBelegung->setVisible(true);
    acEinzelBelegung->setEnabled(true);
    bbtnGruppenBelegung->setVisible(false);
    acGruppenBelegung->setEnabled(false);
    edGruppenLaufZeit->setVisible(false);
    edGruppenName->setVisible(false);
    lbMin->setVisible(false);
    // Comes after the grid is built, because the grid's font colour is the fallback for missing
    // values.
    FarbenLaden();
    // Has to precede the lines below, which show or hide the group and delete-all controls by
    // these switches.
    SchalterLaden();
    sbtnPatienten->setVisible(bGruppenAktiv);
    sbtnGruppen->setVisible(bGruppenAktiv);
    acGrpAusw->setEnabled(bGruppenAktiv);
    acGruppenBelegung->setEnabled(bGruppenAktiv);
    bbtnBelegungLoeschen->setVisible(bBelegungKomplettLoeschenAktiv);
    acDelAll->setVisible(bBelegungKomplettLoeschenAktiv);
    acDelAll->setEnabled(bBelegungKomplettLoeschenAktiv);
    // Nothing is selected yet; sgBelegungSelectCell switches it on for a reserved or occupied
    // place.
    acDelSingle->setEnabled(false);
}

TfmBelegung::~TfmBelegung() {
    // When the base destructor hides the window, the hideEvent of this class is no longer reached,
    // so the work of FormClose is repeated here. After a normal close both list calls find their
    // list closed and return. Exceptions are swallowed because none may leave a destructor.
    timStatus->SetEnabled(false);
    // The lists' events belong to the data module, which outlives this window.
    try {
        PatListeAktivieren(false);
        GrListeAktivieren(false);
    } catch (const std::exception&) {
    }
}

template <typename Fn> void TfmBelegung::geschuetzt(Fn&& fn) {
    // An exception that leaves a Qt handler ends the program.
    try {
        // Nothing is rolled back: what the handler changed before the exception stays.
        fn();
    } catch (const std::exception& e) {
        showError(messageOf(e));
    } catch (...) {
        showError(QStringLiteral("Unbekannter Fehler"));
    }
}

void TfmBelegung::FarbenLaden() {
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (!reg.openKey(kMoltraKey, true))
            return;
        for (int i = 0; i < 7; ++i) {
            // Gives names from BelegungFontFarbeRET_00 to BelegungFontFarbeRET_06.
            const QString name = QString::asprintf("BelegungFontFarbeRET_%02i", i);
            qint32 wert = 0;
            if (reg.readSetting(name, &wert) == SettingRead::Read) {
                colFontFarbeRET[size_t(i)] = TColor(wert);
            } else {
                // A value that cannot be read falls back to the grid's font colour. It is written
                // to the registry only when it does not exist, so an unreadable entry is not
                // overwritten.
                colFontFarbeRET[size_t(i)] = sgBelegung->Font.Color;
                if (!reg.valueExists(name))
                    reg.writeInteger(name, qint32(sgBelegung->Font.Color));
            }
        }
    } catch (const std::exception&) {
        // What was read so far stays.
    }
}

void TfmBelegung::SchalterLaden() {
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (!reg.openKey(kExtDBKey, true))
            return;
        auto wert = [&reg](const char* name, bool& ziel) {
            const QString n = QLatin1String(name);
            // The switch starts as on: a missing value counts as true and is also stored as true,
            // so that it can be found and changed in the registry.
            bool v = true;
            if (reg.readSetting(n, &v) == SettingRead::Missing)
                reg.writeBool(n, true);
            ziel = v;
        };
        wert("bGruppenAktiv", bGruppenAktiv);
        wert("bBelegungKomplettLoeschenAktiv", bBelegungKomplettLoeschenAktiv);
    } catch (const std::exception&) {
        // A store error leaves the switches as read so far.
    }
}

// Searches again on every call. Callers take nullptr to mean that there is no host and leave their
// work undone.
TExtDB* TfmBelegung::GetedbOwner() {
    return extDBAmongOwnersOrError(owner_, "TfmBelegung");
}

void TfmBelegung::menueAnhaengen(bool an) {
    QWidget* ziele[] = {
        frPatVerw->dbgPatList, frTrGrAusw->dbgTrGrList, frPatVerw, frTrGrAusw, gbPatVerw, gbGrpVerw};
    for (QWidget* w : ziele) {
        // Removed first in both cases, so calling this twice with true does not open the menu
        // twice per click.
        disconnect(w, &QWidget::customContextMenuRequested, this, nullptr);
        if (an) {
            w->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(w, &QWidget::customContextMenuRequested, this,
                    [this, w](const QPoint& pos) { pmPatGrp->popup(w->mapToGlobal(pos)); });
        } else {
            w->setContextMenuPolicy(Qt::DefaultContextMenu);
        }
        w->setProperty("PopupMenu", an ? QVariant::fromValue<QObject*>(pmPatGrp) : QVariant());
    }
}

// Switching group placement off returns to the patient view. The marks matter as much as the
// boxes, since FormShow chooses by them which list to open.
void TfmBelegung::SetbGruppenBelegung(bool bValue) {
    bGruppenBelegung = bValue;
    menueAnhaengen(bValue);
    if (!bValue) {
        miPatienten->setChecked(true);
        miGruppen->setChecked(false);
        gbPatVerw->setVisible(true);
        gbGrpVerw->setVisible(false);
    }
}

// The clamp keeps every later place index below nPlaetzeMax. The extra row is the heading: with 12
// places the grid has 13 rows, and place 12 stands in row 12 and array slot 11.
void TfmBelegung::SetnPlaetze(int N) {
    nPlaetze = std::clamp(N, 0, nPlaetzeMax);
    sgBelegung->SetRowCount(nPlaetze + 1);
    frTrGrAusw->SetnPlaetze(nPlaetze);
}

// Returns the array index, one less than the place number, or -1. A place cleared here holds an
// empty key, so an empty key would find a free place; the methods that place patients rule it out
// first.
int TfmBelegung::GetPlatzIndex(const QString& asPatientenKey) const {
    for (int i = 0; i < nPlaetze; ++i)
        if (asPatientenKeys[size_t(i)] == asPatientenKey)
            return i;
    return -1;
}

void TfmBelegung::SetColor(TDBColor color) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colorFromTColor(TColor(color)));
    setPalette(pal);
}

// Has to be called before the window is shown: without a data module PatListeAktivieren returns
// and the patient list stays closed.
void TfmBelegung::SetPatFrame(TdmPat* dmPat, TAnwendung awTyp, bool bGenExtId) {
    frPatVerw->dmPat = dmPat;
    frPatVerw->SetawTyp(awTyp);
    frPatVerw->bGenExtId = bGenExtId;
}

void TfmBelegung::SetTrGrFrame(TdmPat* dmPat, TAnwendung awTyp) {
    frTrGrAusw->dmPat = dmPat;
    frTrGrAusw->SetawTyp(awTyp);
}

void TfmBelegung::Zentrieren() {
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
}

void TfmBelegung::Platzieren(int nLeft, int nTop) {
    move(nLeft, nTop);
}

int TfmBelegung::ShowModal() {
    return exec();
}

// ---- Showing and closing --------------------------------------------------------------------------------

void TfmBelegung::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored, and must not open the lists again. gezeigt_ makes FormShow and FormClose
    // alternate.
    if (!event->spontaneous() && !gezeigt_) {
        gezeigt_ = true;
        geschuetzt([&] { FormShow(); });
    }
}

void TfmBelegung::hideEvent(QHideEvent* event) {
    if (!event->spontaneous() && gezeigt_) {
        gezeigt_ = false;
        geschuetzt([&] { FormClose(); });
    }
    QDialog::hideEvent(event);
}

void TfmBelegung::FormShow() {
    // Read before the patient list opens, because opening it runs PatListAfterScroll, which
    // compares the current patient with this key.
    if (TExtDB* edb = GetedbOwner())
        asNotfallKey = edb->GetPKNotfall();
    if (miPatienten->isChecked())
        PatListeAktivieren(true);
    if (miGruppen->isChecked())
        GrListeAktivieren(true);
    StatusAbfragen();
    BelegungAnzeigen();
    raise();
    // Started last, so no poll falls into the opening of the lists.
    timStatus->SetEnabled(true);
}

void TfmBelegung::FormClose() {
    timStatus->SetEnabled(false);
    PatListeAktivieren(false);
    GrListeAktivieren(false);
}

void TfmBelegung::bbtnOKClick() {
    // done hides the window, and hideEvent then runs FormClose, which stops the timer and closes
    // the lists.
    done(1);
}

void TfmBelegung::timStatusTimer() {
    // Off during the poll: an error message in StatusAbfragen waits for the user, and without this
    // further polls would stack up behind it. The next interval counts from the end of the work.
    timStatus->SetEnabled(false);
    StatusAbfragen();
    BelegungAnzeigen();
    timStatus->SetEnabled(true);
}

// ---- Status exchange and display ------------------------------------------------------------------------

void TfmBelegung::StatusAbfragen() {
    // Without a host the arrays stay as they are.
    TExtDB* edb = GetedbOwner();
    if (edb == nullptr)
        return;
    try {
        for (int p = 1; p <= nPlaetze; ++p) {
            const size_t i = size_t(p - 1);
            // The answers go straight into the array slots, so a local change that StatusMelden
            // has not sent yet is lost here. If a place fails, the ones before it have their new
            // values and the later ones keep the old.
            edb->REStatusRequest(p, retGeraet[i], resZustand[i], asPatientenKeys[i], asPatientenNamen[i]);
        }
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
}

void TfmBelegung::StatusMelden() {
    TExtDB* edb = GetedbOwner();
    if (edb == nullptr)
        return;
    try {
        // Reports every place, not only the changed ones. After an error the remaining places are
        // not reported in this round.
        for (int p = 1; p <= nPlaetze; ++p) {
            const size_t i = size_t(p - 1);
            edb->REStatusChanged(p, retGeraet[i], resZustand[i], asPatientenKeys[i], asPatientenNamen[i]);
        }
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
}

// Writes only what the arrays hold and asks the host nothing, so it has to follow each change that
// should become visible.
void TfmBelegung::BelegungAnzeigen() {
    sgBelegung->SetCell(0, 0, LoadStr(15164));
    sgBelegung->SetCell(1, 0, LoadStr(15165));
    sgBelegung->SetCell(2, 0, LoadStr(15166));
    for (int p = 1; p <= nPlaetze; ++p) {
        const size_t i = size_t(p - 1);
        // Values from the host outside the tables show the bare number and an empty state.
        sgBelegung->SetCell(0, p, RehaEinheitPlatzText(retGeraet[i], p));
        sgBelegung->SetCell(1, p, RehaEinheitStatusText(resZustand[i]));
        sgBelegung->SetCell(2, p, asPatientenNamen[i]);
    }
}

// A fixed cell keeps its fixed background even when selected. The heading row and the first two
// columns are written in white; only the name column uses the grid's font colour or, when
// selected, the highlight colours.
void TfmBelegung::sgBelegungDrawCell(int ACol, int ARow, QPainter* canvas, const QRect& rect, int state) {
    const bool fest = (state & gsFixed) != 0;
    const bool gewaehlt = (state & gsSelected) != 0;
    const QPalette& pal = sgBelegung->palette();
    QColor hinten = colorFromTColor(sgBelegung->Color());
    if (fest)
        hinten = colorFromTColor(sgBelegung->FixedColor());
    else if (gewaehlt)
        hinten = pal.color(QPalette::Highlight);
    QColor schrift = sgBelegung->Font.qcolor();
    if (ACol <= 1 || ARow == 0)
        schrift = Qt::white;
    else if (gewaehlt)
        schrift = pal.color(QPalette::HighlightedText);
    canvas->fillRect(rect, hinten);
    canvas->setPen(schrift);
    canvas->drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     sgBelegung->Cell(ACol, ARow));
}

// ---- Drag and drop ---------------------------------------------------------------------------------------

void TfmBelegung::frPatVerwdbgPatListDblClick() {
    // Only the kind of source is passed here. The patient is read from the list's current row
    // during the drag and again at the drop.
    BelegungZiehenStarten(frPatVerw->dbgPatList, BelegungQuelle::Patient);
}

void TfmBelegung::frTrGrAuswdbgTrGrListDblClick() {
    BelegungZiehenStarten(frTrGrAusw->dbgTrGrList, BelegungQuelle::Gruppe);
}

void TfmBelegung::sgBelegungDblClick() {
    // The source row is taken at the drag's first movement over the grid.
    bPlatzZiehen = true;
    BelegungZiehenStarten(sgBelegung, BelegungQuelle::Platz);
}

// Decides whether a drop on this row would be taken. A group fits anywhere, since its members have
// places of their own. A patient must not be the emergency patient or already hold a place, which
// keeps anyone from standing on two. A place may not be dropped on itself. For patients and places
// the target must also be selectable, so a row in training or alarm is refused.
bool TfmBelegung::ablageAnnehmbar(BelegungQuelle Source, int ARow) const {
    if (Source == BelegungQuelle::Gruppe)
        return true;
    if (Source == BelegungQuelle::Patient) {
        const QString key = frPatVerw->AktuellerPatient();
        if (key.isEmpty() || key == asNotfallKey || GetPlatzIndex(key) >= 0)
            return false;
    } else if (nQuellZeile < 1 || nQuellZeile > nPlaetze || ARow == nQuellZeile) {
        // A place drag whose source row was refused or is gone.
        return false;
    }
    return waehlbar(ARow);
}

bool TfmBelegung::sgBelegungDragOver(BelegungQuelle Source, int ARow) {
    TimerAus aus(timStatus);
    // The first movement over the grid fixes the source row, and the flag is used up. If it falls
    // on row 3, nQuellZeile becomes 3, and a later movement over row 5 is judged as moving place 3
    // to place 5.
    if (bPlatzZiehen) {
        bPlatzZiehen = false;
        // The range is tested before the array is read, because the heading gives row 0 and an
        // empty area -1. A source in training or alarm ends the drag.
        if (ARow < 1 || ARow > nPlaetze || laeuft(resZustand[size_t(ARow - 1)])) {
            BelegungZiehenAbbrechen();
            nQuellZeile = -1;
            return false;
        }
        nQuellZeile = ARow;
    }
    // The picture stays live while the drag moves.
    StatusAbfragen();
    BelegungAnzeigen();
    return ablageAnnehmbar(Source, ARow);
}

void TfmBelegung::sgBelegungDragDrop(BelegungQuelle Source, int ARow) {
    // Whatever the drop does or fails to do, the next drag starts without a source row.
    struct QuelleZuruecksetzen {
        int& nQuellZeile;
        ~QuelleZuruecksetzen() { nQuellZeile = -1; }
    } zuruecksetzen{nQuellZeile};
    if (Source == BelegungQuelle::Gruppe) {
        // The row under the pointer is ignored: member i of the group goes to place i + 1.
        GruppeBelegen(true);
        return;
    }
    // The host may have started a place, or its alarm, after the drag's last movement: decided on its
    // current states, a drop that is no longer acceptable changes nothing and reports nothing.
    StatusAbfragen();
    BelegungAnzeigen();
    if (!ablageAnnehmbar(Source, ARow))
        return;
    // ablageAnnehmbar has confirmed the target and that the source row lies in 1..nPlaetze, but
    // not the source's state, so a place that has started training meanwhile is tested here.
    if (Source == BelegungQuelle::Patient)
        PatientAblegen(ARow);
    else if (!laeuft(resZustand[size_t(nQuellZeile - 1)]))
        PlaetzeTauschen(nQuellZeile, ARow);
}

// Expects a row that ablageAnnehmbar has accepted. A patient already on that place is replaced.
void TfmBelegung::PatientAblegen(int p) {
    const size_t i = size_t(p - 1);
    const QString key = frPatVerw->AktuellerPatient();
    const QString name = AktuellerPatientenName();
    // The host sees the place free and reserved before it sees the patient on it.
    asPatientenNamen[i].clear();
    asPatientenKeys[i].clear();
    resZustand[i] = resReserviert;
    StatusMelden();
    BelegungAnzeigen();
    asPatientenNamen[i] = name;
    asPatientenKeys[i] = key;
    resZustand[i] = bEinzelReserviert ? resReserviert : resBelegt;
    sgBelegung->SetCurrentCell(2, p);
    acDelSingle->setEnabled(belegt(resZustand[i]));
    StatusMelden();
    BelegungAnzeigen();
}

// Expects two different places. With a free target the swap amounts to a move: if place 2 holds a
// patient as resBelegt and place 5 is empty as resAktiv, place 5 ends with the patient as
// resBelegt and place 2 empty as resAktiv. Names, keys and states are copied first because both
// places are cleared in between.
void TfmBelegung::PlaetzeTauschen(int s, int t) {
    const size_t a = size_t(s - 1);
    const size_t b = size_t(t - 1);
    const QString namen[] = {asPatientenNamen[a], asPatientenNamen[b]};
    const QString keys[] = {asPatientenKeys[a], asPatientenKeys[b]};
    const _TRehaEinheitStatus zustaende[] = {resZustand[a], resZustand[b]};
    // The host sees both places free and reserved, and has half a second to let their devices go, before
    // the patients change over; the window takes no events meanwhile.
    for (size_t i : {a, b}) {
        asPatientenNamen[i].clear();
        asPatientenKeys[i].clear();
        resZustand[i] = resReserviert;
    }
    StatusMelden();
    BelegungAnzeigen();
    QThread::msleep(500);
    // The device kinds stay with the places.
    asPatientenNamen[a] = namen[1];
    asPatientenKeys[a] = keys[1];
    resZustand[a] = zustaende[1];
    asPatientenNamen[b] = namen[0];
    asPatientenKeys[b] = keys[0];
    resZustand[b] = zustaende[0];
    BelegungAnzeigen();
    sgBelegung->SetCurrentCell(2, t);
    // Slot b is the target, which now carries the source's old state and is the current row.
    acDelSingle->setEnabled(belegt(resZustand[b]));
    StatusMelden();
    BelegungAnzeigen();
}

bool TfmBelegung::FormDragOver(BelegungQuelle Source) const {
    // Only a place drag: a list drag says nothing about nQuellZeile, which a cancelled place drag leaves.
    return Source == BelegungQuelle::Platz && nQuellZeile > 0;
}

void TfmBelegung::FormDragDrop(BelegungQuelle Source) {
    // Taken over and reset before any test, so each way out leaves the next drag without a source
    // row.
    const int s = nQuellZeile;
    nQuellZeile = -1;
    if (Source != BelegungQuelle::Platz || s < 1 || s > nPlaetze)
        return;
    StatusAbfragen();
    BelegungAnzeigen();
    const size_t i = size_t(s - 1);
    // A place the host started, or alarmed, meanwhile keeps its patient.
    if (laeuft(resZustand[i]))
        return;
    // Removes name and key only; the state stays as it was, unlike in acDelSingleExecute, which
    // also sets resAktiv.
    asPatientenNamen[i].clear();
    asPatientenKeys[i].clear();
    BelegungAnzeigen();
    StatusMelden();
}

void TfmBelegung::sgBelegungZiehen(QDropEvent* event) {
    // Empty when the drag was not started by this window; such drags are ignored.
    const std::optional<BelegungQuelle> quelle = BelegungQuelleVon(event->mimeData(), this);
    const QModelIndex zelle = sgBelegung->indexAt(event->position().toPoint());
    // Outside the cells the row is -1, which the range tests in the handlers refuse.
    const int row = zelle.isValid() ? zelle.row() : -1;
    bool annehmen = false;
    if (!quelle) {
        annehmen = false;
    } else if (event->type() == QEvent::DragEnter) {
        // The movement that follows at once decides.
        annehmen = true;
    } else if (event->type() == QEvent::DragMove) {
        // If the handler throws, annehmen stays false and the movement is refused.
        geschuetzt([&] { annehmen = sgBelegungDragOver(*quelle, row); });
    } else {
        geschuetzt([&] { sgBelegungDragDrop(*quelle, row); });
        // The drop counts as taken even if the handler found nothing acceptable and changed
        // nothing.
        annehmen = true;
    }
    if (annehmen) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TfmBelegung::dragEnterEvent(QDragEnterEvent* event) {
    // Taken for every drag of this window, or the movements over the surface would not arrive here; the
    // movement that follows at once decides.
    if (BelegungQuelleVon(event->mimeData(), this)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TfmBelegung::dragMoveEvent(QDragMoveEvent* event) {
    const std::optional<BelegungQuelle> quelle = BelegungQuelleVon(event->mimeData(), this);
    // Drags over controls that take no drops arrive here too; only the bare surface counts.
    const bool annehmen = quelle && childAt(event->position().toPoint()) == nullptr && FormDragOver(*quelle);
    if (annehmen) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TfmBelegung::dropEvent(QDropEvent* event) {
    const std::optional<BelegungQuelle> quelle = BelegungQuelleVon(event->mimeData(), this);
    if (!quelle || childAt(event->position().toPoint()) != nullptr) {
        event->ignore();
        return;
    }
    geschuetzt([&] { FormDragDrop(*quelle); });
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

// ---- Selection, toggle and deletion ---------------------------------------------------------------------

bool TfmBelegung::waehlbar(int row) const {
    if (row < 1 || row > nPlaetze)
        return false;
    const _TRehaEinheitStatus s = resZustand[size_t(row - 1)];
    // resAktiv is the state a cleared place gets. Reserved and occupied places may be chosen as
    // well, so placing a patient there replaces the one before. Any other state, such as training
    // or alarm, is refused.
    return s == resAktiv || belegt(s);
}

void TfmBelegung::sgBelegungSelectCell(int, int ARow, bool& CanSelect) {
    CanSelect = waehlbar(ARow);
    // Narrower than CanSelect: a free place can be selected, but there is nothing on it to delete.
    acDelSingle->setEnabled(ARow >= 1 && ARow <= nPlaetze && belegt(resZustand[size_t(ARow - 1)]));
}

void TfmBelegung::sgBelegungClick() {
    const int row = sgBelegung->Row();
    // Moves the current cell to the name column, so a click in one of the fixed columns still
    // selects the whole place.
    if (row >= 0)
        sgBelegung->SetCurrentCell(2, row);
}

// A press in the state column switches between reserved and occupied; other states stay. In row 4,
// slot 3 goes from resReserviert to resBelegt, and back at the next press. The second press of a
// double click arrives as its own event type and does not switch again, so dragging a place does
// not undo the change.
void TfmBelegung::sgBelegungMouseDown(int ACol, int ARow) {
    TimerAus aus(timStatus);
    if (ACol == 1 && ARow >= 1 && ARow <= nPlaetze) {
        _TRehaEinheitStatus& s = resZustand[size_t(ARow - 1)];
        if (s == resReserviert)
            s = resBelegt;
        else if (s == resBelegt)
            s = resReserviert;
    }
    BelegungAnzeigen();
    StatusMelden();
}

void TfmBelegung::acDelSingleExecute() {
    TimerAus aus(timStatus);
    // Fetched first, so a place that has started training since the last poll fails the test below
    // and keeps its patient.
    StatusAbfragen();
    BelegungAnzeigen();
    const int row = sgBelegung->Row();
    if (row >= 1 && row <= nPlaetze && belegt(resZustand[size_t(row - 1)])) {
        const size_t i = size_t(row - 1);
        asPatientenNamen[i].clear();
        asPatientenKeys[i].clear();
        resZustand[i] = resAktiv;
    }
    BelegungAnzeigen();
    StatusMelden();
}

void TfmBelegung::acDelAllExecute() {
    TimerAus aus(timStatus);
    StatusAbfragen();
    BelegungAnzeigen();
    for (int i = 0; i < nPlaetze; ++i) {
        // Places in training or alarm keep their patients; free ones need no change.
        if (!belegt(resZustand[size_t(i)]))
            continue;
        asPatientenNamen[size_t(i)].clear();
        asPatientenKeys[size_t(i)].clear();
        resZustand[size_t(i)] = resAktiv;
    }
    BelegungAnzeigen();
    StatusMelden();
    // Clearing a filled box reports through edGruppenLaufZeitChange, so the host finally hears a
    // running time of 0 and an empty name.
    edGruppenLaufZeit->clear();
    edGruppenName->clear();
}

// ---- Assignment by button ------------------------------------------------------------------------------

QString TfmBelegung::AktuellerPatientenName() const {
    const DataSet* ds = frPatVerw->PatListe();
    // Without a current row both parts are empty and only the comma and blank remain, so the
    // callers depend on the patient key, not on this text.
    return feldText(ds, "VCNAME_") + QStringLiteral(", ") + feldText(ds, "VCVORNAME_");
}

void TfmBelegung::acEinzelBelegungExecute() {
    TimerAus aus(timStatus);
    // The host may have changed a place since the last poll: decide on its current states.
    StatusAbfragen();
    BelegungAnzeigen();
    const int p = sgBelegung->Row();
    const QString key = frPatVerw->AktuellerPatient();
    const QString name = AktuellerPatientenName();
    const bool platz = p >= 1 && p <= nPlaetze;
    // A refusal is said, in the words of the group placement, rather than leaving the key without effect.
    QStringList nichtVerfuegbar;
    QStringList schonZugeordnet;
    if (platz && !key.isEmpty() && key != asNotfallKey) {
        // The patient's present place is checked before the target. With row 4 chosen, index 3
        // means he is already there and nothing is said; index 6 means he holds place 7 and is
        // reported as already assigned. Only a patient without a place goes on to the test of the
        // target.
        const int e = GetPlatzIndex(key);
        if (e >= 0) {
            if (e != p - 1)
                schonZugeordnet << name;
        } else if (!waehlbar(p)) {
            nichtVerfuegbar << sgBelegung->Cell(0, p) + QStringLiteral(": ") + name;
        } else {
            const size_t i = size_t(p - 1);
            asPatientenNamen[i] = name;
            asPatientenKeys[i] = key;
            resZustand[i] = bEinzelReserviert ? resReserviert : resBelegt;
        }
    }
    // platz comes first because without a valid row p - 1 would index outside the array.
    acDelSingle->setEnabled(platz && belegt(resZustand[size_t(p - 1)]));
    BelegungAnzeigen();
    StatusMelden();
    // Comes after the report to the host, which therefore does not wait for the user to close a
    // message. Empty lists show nothing.
    GruppenKonflikteMelden(nichtVerfuegbar, schonZugeordnet);
}

void TfmBelegung::acGruppenBelegungExecute() {
    TimerAus aus(timStatus);
    GruppeBelegen(false);
}

// Places each member on the place with his position in the group and reports those who could not
// be placed. With bAblage set, the host is also told of each step in between.
void TfmBelegung::GruppeBelegen(bool bAblage) {
    const QString key = frTrGrAusw->AktuelleGruppe().trimmed();
    TdmPat* dm = frTrGrAusw->dmPat;
    if (key.isEmpty() || dm == nullptr)
        return;
    // A drop reads the group with the component the group frame found, the button with this window's.
    TTrGruppe gruppe(dm, bAblage ? frTrGrAusw->GetedbOwner() : GetedbOwner(), frTrGrAusw->awTyp);
    gruppe.esPK->vWert = key;
    // The read below runs in this transaction, which therefore has to be active.
    dm->ibtaDefault.startIfInactive();
    // A group deleted since the list was read places nobody.
    if (!gruppe.ReadFromDB(&dm->ibdbZelkova, &dm->ibtaDefault) || gruppe.bNeu)
        return;
    // Placed on the host's current states, not on the picture of the last poll.
    StatusAbfragen();
    BelegungAnzeigen();
    // A drop shows the host every step.
    auto zwischenstand = [this, bAblage] {
        if (bAblage) {
            StatusMelden();
            BelegungAnzeigen();
        }
    };
    QStringList nichtVerfuegbar;
    QStringList schonZugeordnet;
    // Runs over the places, so members beyond nPlaetze are not considered. A position without a
    // member, or past the end of the group's lists, leaves its place untouched.
    for (int i = 0; i < nPlaetze; ++i) {
        const QString pk = i < gruppe.slPatientenKeys.size() ? gruppe.slPatientenKeys[i] : QString();
        const QString pn = i < gruppe.slPatientenNamen.size() ? gruppe.slPatientenNamen[i] : QString();
        if (pk.isEmpty())
            continue;
        const size_t p = size_t(i);
        // Looked up before anything is written: GetPlatzIndex returns the first match, and after
        // the write below that could be the new place instead of the old one.
        const int e = GetPlatzIndex(pk);
        // A member who trains or has an alarm on another place stays there and is reported. If his
        // own target is the running place, the selectable test below fails and he is listed as not
        // available.
        if (e >= 0 && e != i && laeuft(resZustand[size_t(e)])) {
            schonZugeordnet << pn;
        } else if (waehlbar(i + 1)) {
            if (bAblage) {
                asPatientenNamen[p].clear();
                asPatientenKeys[p].clear();
                zwischenstand();
            }
            // Replaces whoever is on the place. If members A and B hold each other's places 2 and
            // 1, the first pass puts A on place 1, which drops B, and empties place 2; the second
            // pass finds B nowhere and puts him on place 2.
            asPatientenNamen[p] = pn;
            asPatientenKeys[p] = pk;
            if (e >= 0 && e != i) {
                // The member leaves the place he held; its state stays.
                asPatientenNamen[size_t(e)].clear();
                asPatientenKeys[size_t(e)].clear();
                zwischenstand();
            }
            resZustand[p] = bGruppeReserviert ? resReserviert : resBelegt;
        } else {
            nichtVerfuegbar << sgBelegung->Cell(0, i + 1) + QStringLiteral(": ") + pn;
        }
    }
    // Needed for both ways: the button has reported nothing yet, and in a drop the last state was
    // set after the last intermediate report.
    StatusMelden();
    BelegungAnzeigen();
    if (bAblage) {
        // The group boxes follow the list's row, before the reports.
        const DataSet* ds = frTrGrAusw->GrListe();
        edGruppenLaufZeit->setText(feldText(ds, "FGRUPPENLAUFZEIT_"));
        edGruppenName->setText(feldText(ds, "VCNAME_"));
    }
    GruppenKonflikteMelden(nichtVerfuegbar, schonZugeordnet);
    // The button shows the group as just read from the database, and only after the messages.
    // Setting the boxes passes the values on to the host.
    if (!bAblage) {
        edGruppenName->setText(gruppe.EsName(QStringLiteral("Name"))->vWert.toString());
        edGruppenLaufZeit->setText(
            de::formatFloat(gruppe.EsName(QStringLiteral("GruppenLaufzeit"))->vWert.toDouble()));
    }
    acEinzelBelegung->setEnabled(true);
}

void TfmBelegung::GruppenKonflikteMelden(const QStringList& nichtVerfuegbar,
                                         const QStringList& schonZugeordnet) {
    auto melden = [](int id, const QStringList& zeilen) {
        if (zeilen.isEmpty())
            return;
        QString liste;
        for (const QString& z : zeilen)
            liste += z + QStringLiteral("\r\n");
        // The table writes the break after the colon as the two characters LF CR.
        QString text = LoadStr(id);
        // The text holds a backslash followed by a letter, which is turned into the real control
        // character here.
        text.replace(QStringLiteral("\\n"), QStringLiteral("\n"))
            .replace(QStringLiteral("\\r"), QStringLiteral("\r"));
        // Inserted after the escapes are replaced, so a backslash in a patient's name is not taken
        // for one.
        text.replace(QStringLiteral("%s"), liste);
        showMessage(text, LoadStr(15102), MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
    };
    melden(15170, nichtVerfuegbar);
    melden(15171, schonZugeordnet);
}

// ---- Patient mode and group mode ------------------------------------------------------------------------

void TfmBelegung::acPatAuswExecute() {
    miPatienten->setChecked(true);
    miGruppen->setChecked(false);
    gbPatVerw->setVisible(true);
    gbGrpVerw->setVisible(false);
    // Has to come before the list opens, because PatListAfterScroll then switches some of these
    // actions off again for the emergency patient or for one who holds a place.
    for (QAction* a : {frPatVerw->acEditPat, frPatVerw->acNewPat, frPatVerw->acDelPat, frPatVerw->acParameter,
                       frPatVerw->acChipCard})
        a->setEnabled(true);
    for (QAction* a : {frTrGrAusw->acEditGrp, frTrGrAusw->acNewGrp, frTrGrAusw->acDelGrp})
        a->setEnabled(false);
    // The group list closes before the patient list opens, so the two are not open together.
    GrListeAktivieren(false);
    PatListeAktivieren(true);
    bbtnEinzelBelegung->setVisible(true);
    // Set again after the list has opened: PatListAfterScroll also asks whether sbtnPatienten is
    // down, which after F10 or the menu happens only at the end of this method.
    acEinzelBelegung->setEnabled(frPatVerw->AktuellerPatient() != asNotfallKey);
    bbtnGruppenBelegung->setVisible(false);
    acGruppenBelegung->setEnabled(false);
    edGruppenLaufZeit->setVisible(false);
    lbMin->setVisible(false);
    edGruppenName->setVisible(false);
    sbtnPatienten->SetDown(true);
}

void TfmBelegung::acGrpAuswExecute() {
    miPatienten->setChecked(false);
    miGruppen->setChecked(true);
    gbPatVerw->setVisible(false);
    gbGrpVerw->setVisible(true);
    for (QAction* a : {frPatVerw->acEditPat, frPatVerw->acNewPat, frPatVerw->acDelPat, frPatVerw->acParameter,
                       frPatVerw->acChipCard})
        a->setEnabled(false);
    for (QAction* a : {frTrGrAusw->acEditGrp, frTrGrAusw->acNewGrp, frTrGrAusw->acDelGrp})
        a->setEnabled(true);
    // Closing the patient list also gives the data module its former handler back, so its
    // scrolling no longer changes the actions set here.
    PatListeAktivieren(false);
    GrListeAktivieren(true);
    bbtnEinzelBelegung->setVisible(false);
    // Hiding the button is not enough, since F8 belongs to the window and would still place a
    // patient.
    acEinzelBelegung->setEnabled(false);
    bbtnGruppenBelegung->setVisible(true);
    edGruppenLaufZeit->setVisible(true);
    lbMin->setVisible(true);
    edGruppenName->setVisible(true);
    acGruppenBelegung->setEnabled(true);
    sbtnGruppen->SetDown(true);
}

void TfmBelegung::PatListeAktivieren(bool bAktiv) {
    // More than a shortcut: opening twice would save this window's own handler as the former one
    // and lose the host's.
    if (bPatListeOffen == bAktiv)
        return;
    TdmPat* dm = frPatVerw->dmPat;
    if (!bAktiv) {
        // The handler is handed back before the list closes, so the closing no longer reaches this
        // window. The member is then set to nullptr because its content after the move is
        // unspecified.
        bPatListeOffen = false;
        // A host's embedded list that had the query before gets its handler back.
        if (dm)
            dm->mdPatList.afterAction = std::move(vorherigesNachScroll_);
        vorherigesNachScroll_ = nullptr;
        frPatVerw->ListeSchliessen();
        return;
    }
    if (dm == nullptr)
        return;
    bPatListeOffen = true;
    // The grid is bound to the data module's shared list, whose query runs in the default
    // transaction; that has to be active before the list opens.
    frPatVerw->dbgPatList->SetDataSource(dm->dsPatList.dataSet());
    dm->mdPatList.query().setTransaction(&dm->ibtaDefault);
    dm->ibtaDefault.startIfInactive();
    // Set only while the list opens for the first time and its sorting is loaded.
    frPatVerw->bErstesOeffnen = true;
    frPatVerw->ListeOeffnen(false, QString());
    frPatVerw->SortierungLaden();
    frPatVerw->bErstesOeffnen = false;
    if (frPatVerw->edSuchName->isEnabled())
        frPatVerw->edSuchName->setFocus();
    // The handler is hooked in after opening and sorting, so it does not run for each step of
    // them. It is called once by hand below to set the actions for the first current row.
    vorherigesNachScroll_ = std::move(dm->mdPatList.afterAction);
    dm->mdPatList.afterAction = [this](DataSetAction) { geschuetzt([&] { PatListAfterScroll(); }); };
    PatListAfterScroll();
}

void TfmBelegung::GrListeAktivieren(bool bAktiv) {
    if (bGrListeOffen == bAktiv)
        return;
    bGrListeOffen = bAktiv;
    if (!bAktiv) {
        frTrGrAusw->ListeSchliessen();
        return;
    }
    frTrGrAusw->ListeOeffnen(false, QString());
    frTrGrAusw->sbtnErweitert->SetDown(false);
    frTrGrAusw->SortierungLaden(false);
    // Starts on the last group; a missing or closed data set is passed over.
    if (DataSet* ds = frTrGrAusw->GrListe(); ds && ds->active())
        ds->last();
}

void TfmBelegung::PatListAfterScroll() {
    if (GetedbOwner() == nullptr)
        return;
    const QString key = frPatVerw->AktuellerPatient();
    const bool keinNotfall = key != asNotfallKey;
    // A patient who holds a place cannot be deleted, or the place would keep a key without a
    // record. The emergency patient can be neither deleted, edited nor placed.
    frPatVerw->acDelPat->setEnabled(keinNotfall && GetPlatzIndex(key) < 0);
    frPatVerw->acEditPat->setEnabled(keinNotfall);
    frPatVerw->acParameter->setEnabled(keinNotfall);
    // In group mode the patient button is not down, so scrolling does not bring F8 back.
    acEinzelBelegung->setEnabled(keinNotfall && sbtnPatienten->GetDown());
}

void TfmBelegung::edGruppenLaufZeitChange() {
    TExtDB* edb = GetedbOwner();
    if (edb == nullptr)
        return;
    bool ok = false;
    // Text that is not a whole number counts as 0, so an emptied box reports a running time of 0,
    // while " 45 " gives 45.
    int laufzeit = edGruppenLaufZeit->text().trimmed().toInt(&ok);
    if (!ok)
        laufzeit = 0;
    edb->GruppeChanged(laufzeit, edGruppenName->text());
}

void TfmBelegung::frPatVerwedSuchNameKeyPress() {
    frPatVerw->sbtnFilter->SetDown(true);
}

bool TfmBelegung::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sgBelegung->viewport() && event->type() == QEvent::MouseButtonPress) {
        // An empty area below the rows gives no valid index and leaves the states alone.
        const QModelIndex i = sgBelegung->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (i.isValid())
            geschuetzt([&] { sgBelegungMouseDown(i.column(), i.row()); });
    } else if (watched == sgBelegung->viewport() &&
               (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
                event->type() == QEvent::Drop)) {
        // Drag enter and drag move events derive from QDropEvent in Qt, so this cast holds for all
        // three types.
        sgBelegungZiehen(static_cast<QDropEvent*>(event));
        // Taken from the grid, whose own drag handling would otherwise answer as well.
        return true;
    } else if (watched == sgBelegung->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        geschuetzt([&] { sgBelegungDblClick(); });
        return true;
    } else if (watched == frPatVerw->edSuchName && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            geschuetzt([&] { frPatVerwedSuchNameKeyPress(); });
    }
    // The mouse press and the Enter key are only observed: they go on to the grid and the search
    // box, which still handle them.
    return QDialog::eventFilter(watched, event);
}

// ---- The window as the database component sees it ----------------------------------------------------

void installBelegungWindow() {
    // The component that asks for the window becomes the owner from which GetedbOwner starts its
    // search; the caller owns the window.
    setBelegungWindowFactory([](TExtDB* owner) -> std::unique_ptr<BelegungWindow> {
        return std::make_unique<TfmBelegung>(owner);
    });
}

} // namespace orv
