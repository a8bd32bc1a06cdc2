/*
 * Edits one training group: its master data and the patients on its ergometer places. Names and
 * keys of the placed patients live in two parallel arrays counted from 0, while the grid shows
 * place 1 in row 1 below the heading; handlers change the arrays and BelegungAnzeigen copies them
 * into the grid. Patients are placed by action or by dragging from the embedded list, and places
 * are exchanged by dragging within the grid. The group record fills the window and checks its
 * mandatory fields on OK. While visible, the window holds the patient query's event handler and
 * returns it when hidden.
 */
#include "ui/training/edfmTrGruppe.h"

#include "controls/DataSet.h"
#include "controls/extdbgrid.h"
#include "controls/KitTypes.h"
#include "controls/StringGrid.h"
#include "controls/SuperButtonKomp.h"
#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "ui/training/BelegungZiehen.h"
#include "ui/training/DialogKeys.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QTextEdit>

#include <algorithm>

namespace orv {

namespace {

const QColor kTrGruppeGrau(51, 51, 51);

void setWhiteTrGruppe(QWidget* w) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    w->setPalette(pal);
}

// An edit mask as the window definitions write it ("!90:00;1;_") for a Qt line edit. There 0 is a
// required and 9 an optional digit, in Qt the reverse; "/" and ":" are the date and time separators, in
// the system's German format "." and ":". The leading "!" and the flag that keeps the literals in the text
// have no Qt counterpart (Qt's text always holds the literals); the last field is the blank character.
QString qtEingabeMaske(const QString& maske) {
    // For example "!90:00;1;_" splits into three fields and becomes "09:99;_", and "!90/90/00;1;_"
    // becomes "09.09.99;_".
    const QStringList teile = maske.split(QLatin1Char(';'));
    QString qt;
    for (QChar c : teile.value(0)) {
        if (c == QLatin1Char('!'))
            continue;
        if (c == QLatin1Char('0'))
            qt += QLatin1Char('9');
        else if (c == QLatin1Char('9'))
            qt += QLatin1Char('0');
        else if (c == QLatin1Char('/'))
            qt += QLatin1Char('.');
        else if (c == QLatin1Char(':'))
            qt += QLatin1Char(':');
        else
            qt += QLatin1Char('\\') + c;
    }
    // Without a third field nothing is appended, and Qt then uses a space as the blank character.
    if (teile.size() > 2 && !teile[2].isEmpty())
        qt += QLatin1Char(';') + teile[2].at(0);
    return qt;
}

} // namespace

TfmTrainingsGruppe::TfmTrainingsGruppe(QObject* owner) : owner_(owner) {
    setObjectName(QStringLiteral("fmTrainingsGruppe"));
    setWindowTitle(QStringLiteral("Trainings-Gruppe"));
    setFixedSize(1067, 683);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kTrGruppeGrau);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    // The window itself is a drop target as well: a place dragged out of the grid and dropped here
    // is emptied by FormDragDrop.
    setAcceptDrops(true);

    // The occupancy along the left edge.
    gbBelegung = new QGroupBox(QStringLiteral("Ergometerbelegung"), this);
    gbBelegung->setObjectName(QStringLiteral("gbBelegung"));
    gbBelegung->setGeometry(8, 8, 280, 620);
    setWhiteTrGruppe(gbBelegung);
    sgBelegung = new TStringGrid(gbBelegung);
    sgBelegung->setObjectName(QStringLiteral("sgBelegung"));
    sgBelegung->setGeometry(8, 20, 264, 592);
    sgBelegung->SetColCount(2);
    sgBelegung->SetFixedCols(1);
    sgBelegung->SetDefaultRowHeight(18);
    sgBelegung->SetColWidth(0, 60);
    sgBelegung->SetColWidth(1, 181);
    // 3355443 is 0x333333, the same grey as kTrGruppeGrau with 51 in each channel, so the fixed
    // cells blend into the window.
    sgBelegung->SetFixedColor(3355443);
    sgBelegung->setShowGrid(true);
    // The cells are painted wholly by OnDrawCell below, which therefore has to handle the
    // selection colours too.
    sgBelegung->DefaultDrawing = false;
    sgBelegung->OnSelectCell = [this](TStringGrid*, int c, int r, bool& can) {
        sgBelegungSelectCell(c, r, can);
    };
    sgBelegung->OnDrawCell = [this](TStringGrid*, int ACol, int ARow, QPainter* canvas, const QRect& rect,
                                    int state) {
        const bool fest = (state & gsFixed) != 0;
        const bool gewaehlt = (state & gsSelected) != 0;
        const QPalette& p = sgBelegung->palette();
        QColor hinten = colorFromTColor(fest ? sgBelegung->FixedColor() : sgBelegung->Color());
        QColor schrift = fest ? QColor(Qt::white) : sgBelegung->Font.qcolor();
        // Fixed cells keep their white on grey even when selected; only place cells take the
        // highlight colours.
        if (!fest && gewaehlt) {
            hinten = p.color(QPalette::Highlight);
            schrift = p.color(QPalette::HighlightedText);
        }
        canvas->fillRect(rect, hinten);
        canvas->setPen(schrift);
        canvas->drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         sgBelegung->Cell(ACol, ARow));
    };
    connect(sgBelegung, &QAbstractItemView::clicked, this,
            [this] { geschuetzt([&] { sgBelegungClick(); }); });
    sgBelegung->setAcceptDrops(true);
    sgBelegung->viewport()->setAcceptDrops(true);
    // Qt delivers the mouse and drag events of a scroll area to its viewport, so the filter has to
    // sit there and not on the grid.
    sgBelegung->viewport()->installEventFilter(this);

    // The group's data right of it, in two columns.
    auto beschriftung = [this](QLabel*& label, const char* name, const char* caption, QRect lage) {
        label = new QLabel(QString::fromUtf8(caption), this);
        label->setObjectName(QLatin1String(name));
        label->setGeometry(lage);
        setWhiteTrGruppe(label);
    };
    // The mask is optional. EditFelderLeeren later tells the date and time fields from the plain
    // ones by whether a mask is set.
    auto edit = [this](QLineEdit*& e, const char* name, QRect lage, const char* maske = nullptr) {
        e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setGeometry(lage);
        if (maske)
            e->setInputMask(qtEingabeMaske(QLatin1String(maske)));
    };
    beschriftung(lbKuerzel, "lbKuerzel", "&Kürzel", QRect(300, 16, 110, 18));
    edit(edKuerzel, "edKuerzel", QRect(420, 12, 120, 24));
    beschriftung(lbName, "lbName", "&Name", QRect(300, 48, 110, 18));
    edit(edName, "edName", QRect(420, 44, 250, 24));
    beschriftung(lbGruppenlaufzeit, "lbGruppenlaufzeit", "&Gruppenlaufzeit", QRect(300, 80, 110, 18));
    edit(edGruppenLaufzeit, "edGruppenLaufzeit", QRect(420, 76, 60, 24));
    beschriftung(lbWochentag, "lbWochentag", "&Wochentag", QRect(300, 112, 110, 18));
    cbxWochentag = new QComboBox(this);
    cbxWochentag->setObjectName(QStringLiteral("cbxWochentag"));
    cbxWochentag->setGeometry(420, 108, 150, 24);
    beschriftung(lbUhrzeit, "lbUhrzeit", "&Uhrzeit", QRect(300, 144, 110, 18));
    edit(medStartZeit, "medStartZeit", QRect(420, 140, 56, 24), "!90:00;1;_");
    edit(medEndeZeit, "medEndeZeit", QRect(490, 140, 56, 24), "!90:00;1;_");
    beschriftung(lbTherapieBeginn, "lbTherapieBeginn", "Therapie&beginn", QRect(700, 16, 110, 18));
    edit(medTherapieBeginn, "medTherapieBeginn", QRect(820, 12, 80, 24), "!90/90/00;1;_");
    beschriftung(lbTherapieEnde, "lbTherapieEnde", "Therapie&ende", QRect(700, 48, 110, 18));
    edit(medTherapieEnde, "medTherapieEnde", QRect(820, 44, 80, 24), "!90/90/00;1;_");
    beschriftung(lbBeschreibung, "lbBeschreibung", "&Bemerkung", QRect(700, 80, 110, 18));
    memBeschreibung = new QPlainTextEdit(this);
    memBeschreibung->setObjectName(QStringLiteral("memBeschreibung"));
    memBeschreibung->setGeometry(820, 76, 239, 88);
    // The buddy makes the letter after "&" in a label move the focus to its field. The time label
    // stands for two fields and leads to the start time.
    lbKuerzel->setBuddy(edKuerzel);
    lbName->setBuddy(edName);
    lbGruppenlaufzeit->setBuddy(edGruppenLaufzeit);
    lbWochentag->setBuddy(cbxWochentag);
    lbUhrzeit->setBuddy(medStartZeit);
    lbTherapieBeginn->setBuddy(medTherapieBeginn);
    lbTherapieEnde->setBuddy(medTherapieEnde);
    lbBeschreibung->setBuddy(memBeschreibung);

    // The patient list below; its controls right of the grid move in so that it fits the window.
    gbPatVerw = new QGroupBox(QStringLiteral("Patienten"), this);
    gbPatVerw->setObjectName(QStringLiteral("gbPatVerw"));
    gbPatVerw->setGeometry(296, 176, 763, 390);
    setWhiteTrGruppe(gbPatVerw);
    frPatVerw = new TfrPatVerw(this, gbPatVerw);
    frPatVerw->setGeometry(4, 20, 755, 366);
    constexpr int kEinruecken = 874 - 755;
    // Everything right of the grid moves in.
    const int rechtsDerListe = frPatVerw->dbgPatList->geometry().right();
    // The list loses 874 - 755 = 119 pixels and its right-hand neighbours move by the same amount,
    // so the gaps stay. Its old right edge had to be read before this resize, because the loop
    // below compares against it.
    frPatVerw->dbgPatList->resize(frPatVerw->dbgPatList->width() - kEinruecken,
                                  frPatVerw->dbgPatList->height());
    // Only direct children are moved: deeper ones travel with their parent and would otherwise be
    // shifted twice.
    for (QWidget* w : frPatVerw->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->x() > rechtsDerListe)
            w->move(w->x() - kEinruecken, w->y());
    frPatVerw->OnPatListDblClick = [this](QObject*) { frPatVerwdbgPatListDblClick(); };

    // One row of the table below. The reference lets the loop store the new action in the window's
    // member, and the member pointer names the method it runs.
    struct Aktion {
        QAction*& action;
        const char* name;
        const char* caption;
        QKeySequence shortcut;
        void (TfmTrainingsGruppe::*execute)();
    };
    // The single deletion gets F9 as its caption says and as in the occupancy window.
    const Aktion aktionen[] = {
        {acGBelegung, "acGBelegung", "&Belegung (F8)", QKeySequence(Qt::Key_F8),
         &TfmTrainingsGruppe::acGBelegungExecute},
        {acGDelSingle, "acGDelSingle", "Belegung l&öschen (F9)", QKeySequence(Qt::Key_F9),
         &TfmTrainingsGruppe::acGDelSingleExecute},
        {acGDelAll, "acGDelAll", "B. komplett lösch. (Sh-F9)", QKeySequence(Qt::SHIFT | Qt::Key_F9),
         &TfmTrainingsGruppe::acGDelAllExecute},
    };
    for (const Aktion& a : aktionen) {
        a.action = new QAction(QString::fromUtf8(a.caption), this);
        a.action->setObjectName(QLatin1String(a.name));
        a.action->setShortcut(a.shortcut);
        // With the window as context the keys work whichever of its controls has the focus.
        a.action->setShortcutContext(Qt::WindowShortcut);
        a.action->setProperty("Category", QStringLiteral("Belegung"));
        // Copied out of the table because the lambda outlives it: the table is gone when the
        // constructor ends.
        const auto execute = a.execute;
        connect(a.action, &QAction::triggered, this,
                [this, execute] { geschuetzt([&] { (this->*execute)(); }); });
        // A shortcut only works once its action belongs to a widget, so the window takes each
        // action itself.
        addAction(a.action);
    }

    // A button is given either an action or a caption of its own; the caption may be null only
    // when there is an action.
    auto knopf = [this](const char* name, QRect lage, QAction* action, const char* caption) {
        auto* b = new TSuperButton(this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(lage);
        if (action)
            b->SetAction(action);
        else
            b->SetCaption(QString::fromUtf8(caption));
        return b;
    };
    bbtnEinzelBelegung = knopf("bbtnEinzelBelegung", QRect(296, 580, 170, 35), acGBelegung, nullptr);
    bbtnEinzelLoeschen = knopf("bbtnEinzelLoeschen", QRect(474, 580, 170, 35), acGDelSingle, nullptr);
    bbtnBelegungLoeschen = knopf("bbtnBelegungLoeschen", QRect(652, 580, 190, 35), acGDelAll, nullptr);
    bbtnHelp = knopf("bbtnHelp", QRect(296, 636, 150, 35), nullptr, "&Hilfe");
    bbtnHelp->setVisible(false);
    bbtnUndo = knopf("bbtnUndo", QRect(591, 636, 150, 35), nullptr, "&Rückgängig");
    bbtnOK = knopf("bbtnOK", QRect(750, 636, 150, 35), nullptr, "&OK");
    bbtnCancel = knopf("bbtnCancel", QRect(909, 636, 150, 35), nullptr, "&Abbrechen");
    bbtnUndo->SetOnClick([this](QObject*) { geschuetzt([&] { bbtnUndoClick(); }); });
    bbtnOK->SetOnClick([this](QObject*) { geschuetzt([&] { bbtnOKClick(); }); });
    bbtnCancel->SetOnClick([this](QObject*) { geschuetzt([&] { bbtnCancelClick(); }); });

    // Enter and Escape wherever the focus is, the memo included; the list's search boxes keep their Enter.
    tasten_ = new DialogKeyPreview(
        this, [this] { bbtnOK->Click(); }, [this] { bbtnCancel->Click(); },
        [this](QObject* o) {
            for (QLineEdit* e : {frPatVerw->edSuchName, frPatVerw->edSuchFallNr, frPatVerw->edSuchPatID,
                                 frPatVerw->edSuchExtID, frPatVerw->edSuchIntID})
                if (o == e)
                    return true;
            return false;
        });

    // FormCreate: the weekday names in German whatever the locale; item index = the group's weekday.
    cbxWochentag->clear();
    // The order is part of the data: index 0 is "***", Sonntag is 1, Mittwoch 4 and Samstag 7.
    // Moving an entry would change the meaning of stored weekdays.
    cbxWochentag->addItems({QStringLiteral("***"), QStringLiteral("Sonntag"), QStringLiteral("Montag"),
                            QStringLiteral("Dienstag"), QStringLiteral("Mittwoch"),
                            QStringLiteral("Donnerstag"), QStringLiteral("Freitag"),
                            QStringLiteral("Samstag")});
    nPlaetze = 0;
    bPlatzZiehen = false;
    // -1 means that no place is being dragged.
    nQuellZeile = -1;
    // The heading and one row, until SetnPlaetze gives the real number.
    sgBelegung->SetRowCount(2);
    acGDelSingle->setEnabled(false);
}

TfmTrainingsGruppe::~TfmTrainingsGruppe() {
    // The key preview calls back into the buttons and the search boxes, so it has to go before Qt
    // deletes the child widgets.
    delete tasten_;
    tasten_ = nullptr;
    // The list's events belong to the data module, which outlives this window.
    try {
        // If the window was hidden before, the list is already given back and this call returns at
        // once. A failure is dropped, because no exception may leave a destructor.
        PatListeAktivieren(false);
    } catch (const std::exception&) {
    }
}

template <typename Fn> void TfmTrainingsGruppe::geschuetzt(Fn&& fn) {
    // An exception that leaves a Qt handler ends the program.
    try {
        fn();
    } catch (const std::exception& e) {
        showError(messageOf(e));
    } catch (...) {
        showError(QStringLiteral("Unbekannter Fehler"));
    }
}

// ---- The window as the group record sees it ----------------------------------------------------------

QObject* TfmTrainingsGruppe::Control(const QString& objectName) const {
    // Searches all levels, the patient frame included, and gives null for an unknown name.
    return findChild<QObject*>(objectName);
}

void TfmTrainingsGruppe::SetPatVerw(TdmPat* dm, TAnwendung aw) {
    frPatVerw->dmPat = dm;
    frPatVerw->SetawTyp(aw);
}

void TfmTrainingsGruppe::SetawTyp(TAnwendung aw) {
    awTyp = aw;
}

// The clamp keeps every later loop over the places inside the arrays. The extra row is the
// heading: 6 places give 7 rows. A smaller number hides the entries beyond it but does not clear
// them.
void TfmTrainingsGruppe::SetnPlaetze(int N) {
    nPlaetze = std::clamp(N, 0, nPlaetzeMax);
    sgBelegung->SetRowCount(nPlaetze + 1);
}

// Here i counts from 0, so place 1 has index 0. The limit is nPlaetzeMax and not nPlaetze, so
// places can be filled before their number is set. Outside the range reading gives an empty string
// and the setters do nothing.
QString TfmTrainingsGruppe::GetPlatzKey(int i) const {
    return i >= 0 && i < nPlaetzeMax ? asPatientenKeys[size_t(i)] : QString();
}

void TfmTrainingsGruppe::SetPlatzKey(int i, const QString& key) {
    if (i >= 0 && i < nPlaetzeMax)
        asPatientenKeys[size_t(i)] = key;
}

QString TfmTrainingsGruppe::GetPlatzName(int i) const {
    return i >= 0 && i < nPlaetzeMax ? asPatientenNamen[size_t(i)] : QString();
}

void TfmTrainingsGruppe::SetPlatzName(int i, const QString& name) {
    if (i >= 0 && i < nPlaetzeMax)
        asPatientenNamen[size_t(i)] = name;
}

// When centred, left and top are ignored. The window goes to the middle of the primary screen
// without the task bar's area, and stays where it is if there is no screen.
void TfmTrainingsGruppe::Platzieren(bool zentriert, int left, int top) {
    if (!zentriert) {
        move(left, top);
        return;
    }
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
}

int TfmTrainingsGruppe::ShowModal() {
    return exec();
}

// Null without a group; the callers then leave out whatever needs the host.
TExtDB* TfmTrainingsGruppe::GetedbGruppe() {
    return trgAkt ? trgAkt->edbOwner : nullptr;
}

// ---- Showing and closing ----------------------------------------------------------------------------

void TfmTrainingsGruppe::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // gezeigt_ pairs FormShow with FormClose, so the list is opened and given back once per
    // showing. Restoring a minimised window gives a spontaneous event and does not count.
    if (!event->spontaneous() && !gezeigt_) {
        gezeigt_ = true;
        geschuetzt([&] { FormShow(); });
    }
}

void TfmTrainingsGruppe::hideEvent(QHideEvent* event) {
    // Tied to hiding rather than to a button, so the patient query is released however the window
    // is closed.
    if (!event->spontaneous() && gezeigt_) {
        gezeigt_ = false;
        geschuetzt([&] { FormClose(); });
    }
    QDialog::hideEvent(event);
}

// The order matters. The emergency key must be known before PatListeAktivieren, which ends by
// comparing the current patient with it, and the device kinds must be known before
// BelegungAnzeigen, which builds the place texts from them.
void TfmTrainingsGruppe::FormShow() {
    if (TExtDB* edb = GetedbGruppe())
        asNotfallKey = edb->GetPKNotfall();
    PatListeAktivieren(true);
    GeraeteAbfragen();
    BelegungAnzeigen();
    raise();
}

void TfmTrainingsGruppe::FormClose() {
    PatListeAktivieren(false);
}

// Only OK on an existing group is checked; every other result may close the window.
bool TfmTrainingsGruppe::FormCloseQuery(int modalResult) {
    if (trgAkt == nullptr || modalResult != IDOK)
        return true;
    return trgAkt->MussFelderChecken();
}

// All ways out pass through here. Escape and the cancel button arrive with IDCANCEL, the title
// bar's close button with 0 from QDialog, and neither needs the check. When MussFelderChecken
// answers false, the window simply stays open.
void TfmTrainingsGruppe::done(int r) {
    bool schliessen = true;
    geschuetzt([&] { schliessen = FormCloseQuery(r); });
    if (schliessen)
        QDialog::done(r);
}

void TfmTrainingsGruppe::bbtnOKClick() {
    done(IDOK);
}

void TfmTrainingsGruppe::bbtnCancelClick() {
    done(IDCANCEL);
}

// A stored group gets its record's values again; without a record, or with a new one, the fields
// are emptied. EditFelderLeeren does not touch the place arrays, so the occupancy survives in that
// case.
void TfmTrainingsGruppe::bbtnUndoClick() {
    if (trgAkt == nullptr || trgAkt->bNeu)
        EditFelderLeeren();
    else
        trgAkt->EditFelderFuellen();
    // The grid shows what the window will store.
    BelegungAnzeigen();
    EinzelLoeschenFreigeben();
}

void TfmTrainingsGruppe::EditFelderLeeren() {
    for (QWidget* w : findChildren<QWidget*>()) {
        // findChildren also returns the widgets inside the patient frame and the grid; the search
        // boxes and the cells have to keep their contents.
        if (frPatVerw->isAncestorOf(w) || w == sgBelegung || sgBelegung->isAncestorOf(w))
            continue;
        // The line edits inside combo and spin boxes belong to those.
        QWidget* eltern = w->parentWidget();
        if (qobject_cast<QComboBox*>(eltern) || qobject_cast<QAbstractSpinBox*>(eltern))
            continue;
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // Edits with a mask keep their text, which here means the two times and the two
            // therapy dates.
            if (e->inputMask().isEmpty())
                e->clear();
        } else if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) {
            s->clear();
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
            m->clear();
        } else if (auto* r = qobject_cast<QTextEdit*>(w)) {
            r->clear();
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            // -1 shows no entry at all, which differs from index 0, the entry "***".
            c->setCurrentIndex(-1);
        }
    }
}

// ---- Places and the host ----------------------------------------------------------------------------

void TfmTrainingsGruppe::GeraeteAbfragen() {
    TExtDB* edb = GetedbGruppe();
    if (edb == nullptr)
        return;
    // The try surrounds the whole loop, so an unreachable host gives one message instead of one
    // per place. Places after the failing one keep the kind they had. The host counts places from
    // 1, the array from 0.
    try {
        for (int p = 1; p <= nPlaetze; ++p)
            edb->REGeraetRequest(p, retGeraet[size_t(p - 1)]);
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
}

// Copies one way only, from the arrays to the grid. Text written into a cell alone is lost at the
// next call, so a lasting change has to go into the arrays.
void TfmTrainingsGruppe::BelegungAnzeigen() {
    sgBelegung->SetCell(0, 0, LoadStr(15164));
    sgBelegung->SetCell(1, 0, LoadStr(15166));
    for (int p = 1; p <= nPlaetze; ++p) {
        const size_t i = size_t(p - 1);
        // Kinds 3 to 6 get their letters as in the occupancy window.
        sgBelegung->SetCell(0, p, RehaEinheitPlatzText(retGeraet[i], p));
        sgBelegung->SetCell(1, p, asPatientenNamen[i]);
    }
}

// Returns the index from 0, or -1 if the patient has no place. An empty key would match the first
// free place, so callers have to exclude it beforehand, as patientAnnehmbar does.
int TfmTrainingsGruppe::GetPlatzIndex(const QString& asPatientenKey) const {
    for (int i = 0; i < nPlaetze; ++i)
        if (asPatientenKeys[size_t(i)] == asPatientenKey)
            return i;
    return -1;
}

// ---- Selection, placement by key and deletion -------------------------------------------------------

void TfmTrainingsGruppe::EinzelLoeschenFreigeben() {
    const int row = sgBelegung->Row();
    // platzZeile is asked first because row 0 is the heading, and row - 1 would then point before
    // the array. The action is available only for a place that holds a patient.
    acGDelSingle->setEnabled(platzZeile(row) && !asPatientenKeys[size_t(row - 1)].isEmpty());
}

// Asked before the selection moves, so it has to judge ARow; Row() would still give the old row.
void TfmTrainingsGruppe::sgBelegungSelectCell(int, int ARow, bool& CanSelect) {
    CanSelect = platzZeile(ARow);
    acGDelSingle->setEnabled(platzZeile(ARow) && !asPatientenKeys[size_t(ARow - 1)].isEmpty());
}

// A click on the place column moves the selection to the patient column of the same row.
void TfmTrainingsGruppe::sgBelegungClick() {
    const int row = sgBelegung->Row();
    if (row >= 0)
        sgBelegung->SetCurrentCell(1, row);
}

// Builds the text shown for a placed patient from the list's current row: name, comma, first name.
// Without an open list or a current row it is empty; a missing column leaves only its own part
// empty.
QString TfmTrainingsGruppe::AktuellerPatientenName() const {
    DataSet* ds = frPatVerw->PatListe();
    if (ds == nullptr || !ds->active() || ds->recNo() < 0)
        return {};
    auto feld = [ds](const char* name) {
        const int spalte = ds->fieldIndex(QLatin1String(name));
        return spalte < 0 ? QString() : ds->model()->index(ds->recNo(), spalte).data(Qt::EditRole).toString();
    };
    return feld("VCNAME_") + QStringLiteral(", ") + feld("VCVORNAME_");
}

// The one rule for placing, shared by the action, the drag and the drop: a place row, a selected
// patient, not the emergency patient, and not yet on any place. Whether the target is taken does
// not matter: the new patient replaces the old one.
bool TfmTrainingsGruppe::patientAnnehmbar(int row) const {
    const QString key = frPatVerw->AktuellerPatient();
    return platzZeile(row) && !key.isEmpty() && key != asNotfallKey && GetPlatzIndex(key) < 0;
}

void TfmTrainingsGruppe::acGBelegungExecute() {
    // As in the two deletions below, the device kinds are fetched and shown first, so the grid is
    // current even if nothing is placed.
    GeraeteAbfragen();
    BelegungAnzeigen();
    const int p = sgBelegung->Row();
    if (patientAnnehmbar(p)) {
        // Name and key must change together: the grid shows the name, while the search for
        // duplicates compares the key.
        asPatientenNamen[size_t(p - 1)] = AktuellerPatientenName();
        asPatientenKeys[size_t(p - 1)] = frPatVerw->AktuellerPatient();
    }
    BelegungAnzeigen();
    EinzelLoeschenFreigeben();
}

void TfmTrainingsGruppe::acGDelSingleExecute() {
    GeraeteAbfragen();
    BelegungAnzeigen();
    const int row = sgBelegung->Row();
    // Emptying a free place changes nothing, so only the row is checked here.
    if (platzZeile(row)) {
        asPatientenNamen[size_t(row - 1)].clear();
        asPatientenKeys[size_t(row - 1)].clear();
    }
    BelegungAnzeigen();
    EinzelLoeschenFreigeben();
}

void TfmTrainingsGruppe::acGDelAllExecute() {
    GeraeteAbfragen();
    BelegungAnzeigen();
    // Only the places in use are emptied; entries beyond nPlaetze stay as they are.
    for (int i = 0; i < nPlaetze; ++i) {
        asPatientenNamen[size_t(i)].clear();
        asPatientenKeys[size_t(i)].clear();
    }
    BelegungAnzeigen();
    EinzelLoeschenFreigeben();
}

// ---- The patient list -------------------------------------------------------------------------------

void TfmTrainingsGruppe::PatListeAktivieren(bool bAktiv) {
    // A repeated call must do nothing. Hiding the window and destroying it both deactivate the
    // list, and a second pass would overwrite the returned handler with an empty one.
    if (bPatListeOffen == bAktiv)
        return;
    TdmPat* dm = frPatVerw->dmPat;
    if (!bAktiv) {
        bPatListeOffen = false;
        // A host's embedded list that had the query before gets its handler back.
        if (dm)
            dm->mdPatList.afterAction = std::move(vorherigesNachScroll_);
        // A std::function that was moved from has no defined content, so it is emptied explicitly.
        vorherigesNachScroll_ = nullptr;
        // Closed only after the handler was handed back, so that closing the list no longer calls
        // into this window.
        frPatVerw->ListeSchliessen();
        return;
    }
    // bPatListeOffen stays false here, so a later call can still open the list once there is a
    // data module.
    if (dm == nullptr)
        return;
    bPatListeOffen = true;
    frPatVerw->dbgPatList->SetDataSource(dm->dsPatList.dataSet());
    // The query needs its transaction assigned and running before ListeOeffnen. A transaction that
    // is already active is left as it is.
    dm->mdPatList.query().setTransaction(&dm->ibtaDefault);
    dm->ibtaDefault.startIfInactive();
    frPatVerw->bErstesOeffnen = true;
    frPatVerw->ListeOeffnen(false, QString());
    frPatVerw->SortierungLaden();
    frPatVerw->bErstesOeffnen = false;
    if (frPatVerw->edSuchName->isEnabled())
        frPatVerw->edSuchName->setFocus();
    // Swapped only after the list is open, so the opening itself does not reach
    // PatListAfterScroll. That is why it is called once by hand at the end, for the row the list
    // opened on.
    vorherigesNachScroll_ = std::move(dm->mdPatList.afterAction);
    // The handler keeps a pointer to this window, which is why it has to be taken out again before
    // the window goes.
    dm->mdPatList.afterAction = [this](DataSetAction) { geschuetzt([&] { PatListAfterScroll(); }); };
    PatListAfterScroll();
}

// While the emergency patient is the current row, deleting, editing, parameters and placing are
// disabled; moving to another row enables them again. Without a host component the actions keep
// their state.
void TfmTrainingsGruppe::PatListAfterScroll() {
    if (GetedbGruppe() == nullptr)
        return;
    const bool keinNotfall = frPatVerw->AktuellerPatient() != asNotfallKey;
    for (QAction* a : {frPatVerw->acDelPat, frPatVerw->acEditPat, frPatVerw->acParameter, acGBelegung})
        a->setEnabled(keinNotfall);
}

// ---- Drag and drop ----------------------------------------------------------------------------------

void TfmTrainingsGruppe::frPatVerwdbgPatListDblClick() {
    // The drag names only its kind of source. Which patient is meant is read from the list's
    // current row when it is dropped.
    BelegungZiehenStarten(frPatVerw->dbgPatList, BelegungQuelle::Patient);
}

void TfmTrainingsGruppe::sgBelegungDblClick() {
    // Set before the drag starts, because the first movement over the grid reads it to fix the
    // source row.
    bPlatzZiehen = true;
    BelegungZiehenStarten(sgBelegung, BelegungQuelle::Platz);
}

// Translates the drag's data into the widget it came from, so that the handlers can compare
// sources. Data without a known source is treated like a group and gives null, which every handler
// refuses.
QObject* TfmTrainingsGruppe::quelleVon(const QMimeData* data) const {
    // Groups are not placed here.
    switch (BelegungQuelleVon(data, this).value_or(BelegungQuelle::Gruppe)) {
    case BelegungQuelle::Patient:
        return frPatVerw->dbgPatList;
    case BelegungQuelle::Platz:
        return sgBelegung;
    case BelegungQuelle::Gruppe:
        break;
    }
    return nullptr;
}

// Answers whether a drop on this row would be accepted. Example: a double click on place 3 starts
// the drag, and the first movement over row 3 sets nQuellZeile to 3 but is refused, because source
// and target are equal. Moving on to row 5 is then accepted.
bool TfmTrainingsGruppe::sgBelegungDragOver(QObject* source, int row) {
    if (bPlatzZiehen) {
        // The first movement of a grid drag fixes the place it started from; a place without a device
        // cannot be dragged.
        bPlatzZiehen = false;
        if (!platzZeile(row) || retGeraet[size_t(row - 1)] == retKein) {
            nQuellZeile = -1;
            BelegungZiehenAbbrechen();
            return false;
        }
        nQuellZeile = row;
    }
    // Repeated for each movement, so the grid shows the current device kinds during the drag.
    GeraeteAbfragen();
    BelegungAnzeigen();
    if (source == frPatVerw->dbgPatList)
        return patientAnnehmbar(row);
    if (source == sgBelegung)
        return platzZeile(row) && platzZeile(nQuellZeile) && row != nQuellZeile;
    return false;
}

// Tests the same conditions as sgBelegungDragOver once more before changing anything. A patient
// replaces whoever holds the place, while a dragged place trades its patient with the target.
void TfmTrainingsGruppe::sgBelegungDragDrop(QObject* source, int row) {
    if (source == frPatVerw->dbgPatList && patientAnnehmbar(row)) {
        asPatientenNamen[size_t(row - 1)] = AktuellerPatientenName();
        asPatientenKeys[size_t(row - 1)] = frPatVerw->AktuellerPatient();
        sgBelegung->SetCell(1, row, asPatientenNamen[size_t(row - 1)]);
        sgBelegung->SetCurrentCell(1, row);
    } else if (source == sgBelegung && platzZeile(row) && platzZeile(nQuellZeile) && row != nQuellZeile) {
        // Exchanged at once; the device kinds stay with their places.
        const size_t q = size_t(nQuellZeile - 1);
        const size_t z = size_t(row - 1);
        // Exchanging with a free place amounts to a move: the empty name and key end up at the
        // source.
        std::swap(asPatientenNamen[q], asPatientenNamen[z]);
        std::swap(asPatientenKeys[q], asPatientenKeys[z]);
        sgBelegung->SetCell(1, nQuellZeile, asPatientenNamen[q]);
        sgBelegung->SetCell(1, row, asPatientenNamen[z]);
        sgBelegung->SetCurrentCell(1, row);
    }
    // The drag is over even if nothing was changed. A row left here would let FormDragOver accept
    // a later drag with an old source.
    nQuellZeile = -1;
    BelegungAnzeigen();
    EinzelLoeschenFreigeben();
}

// Outside the grid only a dragged place is accepted, and only after its source row was fixed by a
// movement over the grid. Patients from the list are refused here.
bool TfmTrainingsGruppe::FormDragOver(QObject* source) const {
    return source == sgBelegung && nQuellZeile > 0;
}

// Dropping a place outside the grid takes the patient off it; the device kind stays with the
// place.
void TfmTrainingsGruppe::FormDragDrop(QObject* source) {
    if (source == sgBelegung && platzZeile(nQuellZeile)) {
        const size_t i = size_t(nQuellZeile - 1);
        asPatientenNamen[i].clear();
        asPatientenKeys[i].clear();
        sgBelegung->SetCell(1, nQuellZeile, QString());
    }
    nQuellZeile = -1;
    EinzelLoeschenFreigeben();
}

// Entering is judged like a movement, which works because Qt's enter event derives from the move
// event. beantworten tells the two apart by the event type.
void TfmTrainingsGruppe::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void TfmTrainingsGruppe::dragMoveEvent(QDragMoveEvent* event) {
    QObject* quelle = quelleVon(event->mimeData());
    // Stays false if the check throws, so after an error the drop is refused.
    bool annehmen = false;
    geschuetzt([&] { annehmen = FormDragOver(quelle); });
    beantworten(event, quelle != nullptr, annehmen);
}

void TfmTrainingsGruppe::dropEvent(QDropEvent* event) {
    geschuetzt([&] { FormDragDrop(quelleVon(event->mimeData())); });
    event->acceptProposedAction();
}

// Gives Qt the answer for the window and the grid alike. Only the first event of a drag, the
// entering, needs the special case for our own sources.
void TfmTrainingsGruppe::beantworten(QDragMoveEvent* event, bool eigeneQuelle, bool annehmen) {
    if (annehmen) {
        event->acceptProposedAction();
    } else if (event->type() == QEvent::DragEnter && eigeneQuelle) {
        // The widget stays the drag's target, so that its later movements arrive and are judged one by
        // one; here nothing may be dropped.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    } else {
        // Foreign data is refused on entering. One of our own drags comes here only for a movement
        // over a spot that does not take it, and the next movement is judged afresh.
        event->ignore();
    }
}

bool TfmTrainingsGruppe::eventFilter(QObject* watched, QEvent* event) {
    // Only the grid's viewport is handled here; events of any other watched object go to the base
    // class.
    if (watched != sgBelegung->viewport())
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        geschuetzt([&] { sgBelegungDblClick(); });
        // Returning true keeps the event from the grid, whose own double-click and drag handling
        // would otherwise run as well.
        return true;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // This cast fits both cases, because the enter event derives from the move event.
        auto* e = static_cast<QDragMoveEvent*>(event);
        const int row = sgBelegung->rowAt(e->position().toPoint().y());
        QObject* quelle = quelleVon(e->mimeData());
        bool annehmen = false;
        geschuetzt([&] { annehmen = sgBelegungDragOver(quelle, row); });
        beantworten(e, quelle != nullptr, annehmen);
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        // The row is taken from the drop position and not from the selection, which may still be
        // on another place.
        const int row = sgBelegung->rowAt(e->position().toPoint().y());
        geschuetzt([&] { sgBelegungDragDrop(quelleVon(e->mimeData()), row); });
        e->acceptProposedAction();
        return true;
    }
    default:
        return QDialog::eventFilter(watched, event);
    }
}

void installTrGruppeWindow() {
    // The return type is written out so that the lambda yields the interface type; the caller owns
    // the window.
    setTrainingsGruppeWindowFactory([](TExtDB* owner) -> std::unique_ptr<TrainingsGruppeWindow> {
        return std::make_unique<TfmTrainingsGruppe>(owner);
    });
}

} // namespace orv
