/*
 * Shows the training groups in a grid over the data module's group query and lets the user sort,
 * preview, create, edit and delete them. A sort change saves the codes, commits, rebuilds the SQL
 * and reopens the list; a hook on the query refills the preview when the current row changes. The
 * list and the edit dialogs share the data module's default transaction, so new and edit end it by
 * commit or rollback before the list is opened again. User actions run inside geschuetzt, which
 * turns exceptions into an error box.
 */
#include "ui/training/edfrtrgrauswahl.h"

#include "controls/extdbgrid.h"
#include "controls/StringGrid.h"
#include "controls/SuperButtonKomp.h"
#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "db/FbQueryModel.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "platform/Win1252.h"
#include "storage/extdbKomplett.h"
#include "training/edcTrGruppe.h"
#include "ui/patient/edfrPatVerwaltung.h"
#include "ui/patient/edfruauswahl.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QPainter>

#include <algorithm>

namespace orv {

namespace {

constexpr int kBreiteNormal = 620;
constexpr int kBreiteDetails = 900;
constexpr int kHoehe = 371;
constexpr int kKeinePosition = -999999;

// These strings are parts of the key under which the settings are stored. Changing one means that
// settings saved earlier are no longer found and the defaults apply.
const QString kDlg = QStringLiteral("Dlg");
const QString kTrGrAuswahl = QStringLiteral("TrGrAuswahl");
const QString kSortierung = QStringLiteral("Sortierung");
const QString kErweitert = QStringLiteral("Erweitert");

// The grid's columns: field and title string (0: hidden). Together they fit the grid, whose scroll bars
// are off unless "Details" is down: the last title is not to be cut at the grid's edge.
struct Spalte {
    const char* field;
    int titel;
    int width;
};
// The visible widths add up to 382, and the grid is 420 wide. The constructor adds the grid
// columns in this order and SetawTyp pairs them with the entries by index.
constexpr Spalte kSpalten[] = {
    {"VCSURROGAT_", 0, 0},       {"NWOCHENTAG_", 0, 0},
    {"VCKUERZEL_", 15150, 50},   {"VCNAME_", 15149, 110},
    {"VCWOCHENTAG_", 15151, 32}, {"TSTARTZEIT_", 15152, 44},
    {"TENDEZEIT_", 15153, 42},   {"FGRUPPENLAUFZEIT_", 15172, 104},
};

// The item texts of sort codes 1 to 3.
constexpr int kSortTexte[] = {15150, 15149, 15154};

void setWhite(QWidget* w) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    w->setPalette(pal);
}

// Lines of a text blob as a string list reads them: split at CR LF, CR or LF, a final line break adds
// no line.
QStringList zeilen(const QByteArray& bytes) {
    // Splitting an empty text would give one empty line instead of none.
    if (bytes.isEmpty())
        return {};
    QString text = fromWin1252(bytes);
    // CR LF has to go first: replacing the single CR before it would turn each CR LF into two
    // breaks. "A\r\nB\r" becomes "A\nB\n", loses the last break and yields "A" and "B". Empty
    // lines in between stay, because the line number is the place number.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// Text of a column in the current row. A null or closed dataset, no current row and an unknown
// column all give an empty string, so callers need no checks of their own.
QString grAuswahlFeldText(DataSet* ds, const QString& field) {
    if (ds == nullptr || !ds->active() || ds->recNo() < 0)
        return {};
    const int col = ds->fieldIndex(field);
    if (col < 0)
        return {};
    QAbstractItemModel* m = ds->model();
    return m->data(m->index(ds->recNo(), col), Qt::EditRole).toString();
}

// A blob column of the current row as its bytes.
QByteArray grAuswahlFeldBytes(DataSet* ds, const QString& field) {
    if (ds == nullptr || !ds->active() || ds->recNo() < 0)
        return {};
    const int col = ds->fieldIndex(field);
    if (col < 0)
        return {};
    const QVariant v = ds->model()->data(ds->model()->index(ds->recNo(), col), Qt::EditRole);
    // The model may deliver the column as bytes or as text; text is encoded back to Windows-1252
    // so that callers get bytes either way.
    return v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : toWin1252(v.toString());
}

} // namespace

TfrTrGrAusw::TfrTrGrAusw(QObject* owner, QWidget* parent) : QFrame(parent), owner_(owner) {
    setObjectName(QStringLiteral("frTrGrAusw"));
    resize(891, kHoehe);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(51, 51, 51));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    dbgTrGrList = new TExtDBGrid(this);
    dbgTrGrList->setObjectName(QStringLiteral("dbgTrGrList"));
    dbgTrGrList->setGeometry(8, 8, 420, 310);
    dbgTrGrList->SetOptions((dbgTrGrList->Options() | dgRowSelect | dgAlwaysShowSelection) & ~dgEditing);
    TFont titel = dbgTrGrList->TitleFont();
    titel.Color = clWhite;
    titel.Bold = true;
    dbgTrGrList->SetTitleFont(titel);
    // White titles on the grey of the framework buttons, readable whatever the system's button colour.
    dbgTrGrList->SetFixedColor(5855577);
    for (const Spalte& s : kSpalten) {
        TColumn* c = dbgTrGrList->AddColumn(QLatin1String(s.field));
        c->Visible = s.width > 0;
        c->Width = s.width;
    }

    gbSortierung = new QGroupBox(QStringLiteral("Sortierung"), this);
    gbSortierung->setObjectName(QStringLiteral("gbSortierung"));
    gbSortierung->setGeometry(436, 0, 176, 160);
    setWhite(gbSortierung);
    // Pointers to the members, so that the loop can fill all three combo boxes.
    QComboBox** combos[] = {&cbxSortierung1, &cbxSortierung2, &cbxSortierung3};
    for (int i = 0; i < 3; ++i) {
        auto* c = new QComboBox(gbSortierung);
        c->setObjectName(QStringLiteral("cbxSortierung%1").arg(i + 1));
        c->setGeometry(8, 20 + i * 30, 160, 24);
        // The item index is the sort code: 0 is "<keine>", 1 to 3 follow kSortTexte. The index is
        // what gets stored and handed to TTrGrListSort, so reordering the items would change the
        // meaning of saved settings.
        c->addItem(QStringLiteral("<keine>"));
        for (int t : kSortTexte)
            c->addItem(LoadStr(t));
        // activated: the user's choice only, as the change event of a combo box fires.
        connect(c, &QComboBox::activated, this, [this] { geschuetzt([&] { cbxSortierungChange(); }); });
        *combos[i] = c;
    }
    bbtnSortDefault = new TSuperButton(gbSortierung);
    bbtnSortDefault->setObjectName(QStringLiteral("bbtnSortDefault"));
    bbtnSortDefault->SetCaption(QStringLiteral("Standards&ortierung"));
    bbtnSortDefault->setGeometry(8, 114, 140, 27);
    bbtnSortDefault->SetOnClick([this](QObject*) { geschuetzt([&] { bbtnSortDefaultClick(); }); });

    gbBelegung = new QGroupBox(QStringLiteral("<>"), this);
    gbBelegung->setObjectName(QStringLiteral("gbBelegung"));
    gbBelegung->setGeometry(620, 0, 264, 360);
    setWhite(gbBelegung);
    sgBelegung = new TStringGrid(gbBelegung);
    sgBelegung->setObjectName(QStringLiteral("sgBelegung"));
    sgBelegung->setGeometry(8, 20, 248, 332);
    sgBelegung->SetColCount(2);
    sgBelegung->SetFixedCols(1);
    sgBelegung->SetRowCount(1);
    sgBelegung->SetDefaultRowHeight(18);
    sgBelegung->SetColWidth(0, 64);
    sgBelegung->SetColWidth(1, 162);
    sgBelegung->SetFixedColor(3355443);
    sgBelegung->SetOptions(sgBelegung->Options() & ~goEditing);
    // The fixed cells are dark grey: their texts are drawn white.
    sgBelegung->OnDrawCell = [](TStringGrid* grid, int col, int row, QPainter* canvas, const QRect& rect,
                                int state) {
        if (!(state & gsFixed))
            return;
        canvas->fillRect(rect, colorFromTColor(grid->FixedColor()));
        canvas->setPen(Qt::white);
        canvas->drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, grid->Cell(col, row));
    };

    struct Aktion {
        // A reference to the frame's member, so the loop below stores each new action in
        // acEditGrp, acNewGrp or acDelGrp.
        QAction*& action;
        const char* name;
        const char* caption;
        Qt::Key key;
        void (TfrTrGrAusw::*execute)();
    };
    const Aktion aktionen[] = {
        {acEditGrp, "acEditGrp", "&Ändern (F3)", Qt::Key_F3, &TfrTrGrAusw::acEditGrpExecute},
        {acNewGrp, "acNewGrp", "&Neu (F4)", Qt::Key_F4, &TfrTrGrAusw::acNewGrpExecute},
        {acDelGrp, "acDelGrp", "&Löschen (F5)", Qt::Key_F5, &TfrTrGrAusw::acDelGrpExecute},
    };
    for (const Aktion& a : aktionen) {
        a.action = new QAction(QString::fromUtf8(a.caption), this);
        a.action->setObjectName(QLatin1String(a.name));
        a.action->setShortcut(QKeySequence(a.key));
        // The keys F3 to F5 work only while the focus is in the frame or one of its children, not
        // in the rest of the host window.
        a.action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // Copied because the table is local to the constructor and is gone by the time the action
        // is triggered.
        const auto execute = a.execute;
        connect(a.action, &QAction::triggered, this,
                [this, execute] { geschuetzt([&] { (this->*execute)(); }); });
        addAction(a.action);
    }
    auto knopf = [this](const char* name, int x, QAction* action, const char* caption) {
        auto* b = new TSuperButton(this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(x, 326, 95, 35);
        if (action)
            b->SetAction(action);
        else
            b->SetCaption(QString::fromUtf8(caption));
        return b;
    };
    // The actions have to exist by now: knopf takes a null action as a request for a plain
    // caption, and here that caption is null too.
    bbtnEdit = knopf("bbtnEdit", 8, acEditGrp, nullptr);
    bbtnNeueGruppe = knopf("bbtnNeueGruppe", 107, acNewGrp, nullptr);
    bbtnDelGruppe = knopf("bbtnDelGruppe", 206, acDelGrp, nullptr);
    bbtnHilfe = knopf("bbtnHilfe", 305, nullptr, "&Hilfe");
    // There is no help to show: disabled, not a button that does nothing.
    bbtnHilfe->SetEnabled(false);
    sbtnErweitert = knopf("sbtnErweitert", 517, nullptr, "Details");
    sbtnErweitert->SetGroupIndex(1);
    sbtnErweitert->SetAllowAllUp(true);
    // A click on the grouped button moves it down or up itself before its click handler runs; flipping
    // it here as well would undo the user's click.
    sbtnErweitert->SetOnClick([this](QObject*) { geschuetzt([&] { sbtnErweitertClick(); }); });

    // Reads the state of sbtnErweitert, so it follows the creation of the buttons, and replaces
    // the initial width of 891. Virtual calls made during construction, here and in
    // GeraeteAbfragen, reach this class's versions and not an override.
    BreiteAnpassen();
    // With no places yet this only looks the database component up.
    GeraeteAbfragen();
}

TfrTrGrAusw::~TfrTrGrAusw() {
    // The hook captures this frame while the query belongs to the data module, so a hook left in
    // place would call into a destroyed object. The flag is set only between ListeOeffnen and
    // ListeSchliessen.
    if (vorschauGebunden_ && dmPat)
        dmPat->ibquTrGrList.afterAction = nullptr;
}

// Runs a handler and shows whatever it throws. Nothing reaches the caller, so a handler that has
// to roll back must do so before its exception arrives here.
template <typename Fn> void TfrTrGrAusw::geschuetzt(Fn&& fn) {
    // An exception that leaves a Qt handler ends the program.
    try {
        fn();
    } catch (const std::exception& e) {
        showError(messageOf(e));
    } catch (...) {
        showError(QStringLiteral("Unbekannter Fehler"));
    }
}

QComboBox* TfrTrGrAusw::combo(int i) const {
    return i == 0 ? cbxSortierung1 : i == 1 ? cbxSortierung2 : cbxSortierung3;
}

TExtDB* TfrTrGrAusw::GetedbOwner() {
    return extDBAmongOwnersOrError(owner_, "TfrTrGrAusw");
}

void TfrTrGrAusw::SetawTyp(TAnwendung a) {
    awTyp = a;
    // Without dmPat only the titles and item texts are set. ListeOeffnen binds the grid by itself
    // later, but not the transactions and time formats, so dmPat has to be assigned before this
    // call.
    if (dmPat) {
        dmPat->ibquTrGrList.query().setTransaction(&dmPat->ibtaDefault);
        dmPat->ibquTrGrCount.setTransaction(&dmPat->ibtaDefault);
        dmPat->ibquTrGrList.setDisplayFormat(QStringLiteral("TSTARTZEIT_"), QStringLiteral("hh:mm"));
        dmPat->ibquTrGrList.setDisplayFormat(QStringLiteral("TENDEZEIT_"), QStringLiteral("hh:mm"));
        dbgTrGrList->SetDataSource(dmPat->dsTrGrList.dataSet());
    }
    for (int i = 0; i < dbgTrGrList->ColumnCount(); ++i) {
        TColumn* c = dbgTrGrList->Column(i);
        // Assumes that the grid holds just the eight columns added by the constructor; a further
        // column would read past the end of the table.
        const Spalte& s = kSpalten[i];
        c->Title.Caption = s.titel ? LoadStr(s.titel) : QString();
        dbgTrGrList->setColumnWidth(i, c->Width);
        dbgTrGrList->setColumnHidden(i, !c->Visible);
    }
    dbgTrGrList->horizontalHeader()->viewport()->update();
    // Item 0 keeps its fixed text. Code 1 takes entry 0 of kSortTexte, and so on up to code 3 with
    // entry 2, string 15154.
    for (int i = 0; i < 3; ++i)
        for (int code = 1; code <= 3; ++code)
            combo(i)->setItemText(code, LoadStr(kSortTexte[code - 1]));
}

void TfrTrGrAusw::SetnPlaetze(int n) {
    // 40 becomes 32 and -1 becomes 0. The limit keeps the index p - 1 of the later loops inside
    // the arrays. The grid gets one row more for the heading, and the device kinds are fetched
    // before the display that uses them.
    nPlaetze = std::clamp(n, 0, nPlaetzeMax);
    sgBelegung->SetRowCount(nPlaetze + 1);
    GeraeteAbfragen();
    BelegungAnzeigen();
}

void TfrTrGrAusw::GeraeteAbfragen() {
    TExtDB* edb = GetedbOwner();
    if (edb == nullptr)
        return;
    // Places count from 1, the array from 0. An exception ends the loop, so the places after the
    // failing one keep the kinds they had.
    try {
        for (int p = 1; p <= nPlaetze; ++p)
            edb->REGeraetRequest(p, retGeraet[size_t(p - 1)]);
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
}

void TfrTrGrAusw::BelegungAnzeigen() {
    sgBelegung->SetCell(0, 0, LoadStr(15164));
    sgBelegung->SetCell(1, 0, LoadStr(15166));
    // Only the first nPlaetze names are shown, although the array is filled for all 32. Raising
    // the number later can therefore show further names without reading the row again.
    for (int p = 1; p <= nPlaetze; ++p) {
        sgBelegung->SetCell(0, p, RehaEinheitPlatzText(retGeraet[size_t(p - 1)], p));
        sgBelegung->SetCell(1, p, asPatientenNamen[size_t(p - 1)]);
    }
}

DataSet* TfrTrGrAusw::GrListe() const {
    return dbgTrGrList->DataSource();
}

QString TfrTrGrAusw::AktuelleGruppe() const {
    DataSet* ds = GrListe();
    if (ds == nullptr || !ds->active() || ds->fieldNames().isEmpty() || ds->recNo() < 0)
        return {};
    return ds->model()->index(ds->recNo(), 0).data(Qt::EditRole).toString();
}

void TfrTrGrAusw::ListeOeffnen(bool bStandardSortierung, const QString& asGruppenKey) {
    if (dmPat == nullptr)
        return;
    dbgTrGrList->SetDataSource(dmPat->dsTrGrList.dataSet());
    // Set before the list opens, so that actions from then on refresh the preview. It captures
    // this frame and has to be removed before the frame goes, by ListeSchliessen or the
    // destructor.
    dmPat->ibquTrGrList.afterAction = [this](DataSetAction) { geschuetzt([&] { ibquTrGrAfterScroll(); }); };
    vorschauGebunden_ = true;
    DataSet* ds = GrListe();
    if (ds == nullptr)
        return;
    ds->setActive(true);
    // Fills the preview directly, without relying on setActive to report an action when the list
    // was already open.
    ibquTrGrAfterScroll();
    // The click leads through bbtnSortDefaultClick and cbxSortierungChange back into this method,
    // there with false, so the nesting ends after one level.
    if (bStandardSortierung)
        bbtnSortDefault->Click();
    // The dataset is fetched again because the default sort may have closed and reopened the list
    // meanwhile. An empty key skips the search.
    if (!asGruppenKey.isEmpty() && (ds = GrListe()) != nullptr && ds->active()) {
        ds->first();
        while (!ds->eof() && AktuelleGruppe() != asGruppenKey)
            ds->next();
    }
}

void TfrTrGrAusw::ListeSchliessen() {
    if (dmPat) {
        // The hook is removed after the close, so an action reported by the close still reaches
        // the preview, which then shows "<>" and blank places.
        dmPat->ibquTrGrList.close();
        dmPat->ibquTrGrList.afterAction = nullptr;
    } else if (DataSet* ds = GrListe()) {
        ds->setActive(false);
    }
    vorschauGebunden_ = false;
}

void TfrTrGrAusw::SortierungSpeichern(bool bErweitert) {
    TExtDB* edb = GetedbOwner();
    if (edb == nullptr)
        return;
    try {
        const QString w = UAuswWorkstationKey();
        for (int i = 0; i < 3; ++i)
            edb->SetSysParInt(kDlg, kTrGrAuswahl, kSortierung, QString::number(i + 1), w,
                              combo(i)->currentIndex());
        // The workstation key stands one argument earlier here than for the sort codes.
        // SortierungLaden uses the same arrangement, and both have to change together or the
        // stored state is not found.
        if (bErweitert)
            edb->SetSysParInt(kDlg, kTrGrAuswahl, kErweitert, w, QString(), sbtnErweitert->GetDown() ? 1 : 0);
    } catch (const std::exception& e) {
        // A failed write is only shown, so cbxSortierungChange still goes on to sort the list.
        showError(messageOf(e));
    }
}

void TfrTrGrAusw::SortierungLaden(bool bErweitert) {
    if (TExtDB* edb = GetedbOwner()) {
        try {
            const QString w = UAuswWorkstationKey();
            int codes[3] = {1, 2, 3};
            // A parameter that is not stored yields i + 1. A stored value outside 0 to 3, say 7,
            // selects index -1 below, and cbxSortierungChange turns that into 0, "<keine>".
            for (int i = 0; i < 3; ++i)
                codes[i] =
                    edb->GetSysParInt(kDlg, kTrGrAuswahl, kSortierung, QString::number(i + 1), w, i + 1);
            int erweitert = 0;
            if (bErweitert)
                erweitert = edb->GetSysParInt(kDlg, kTrGrAuswahl, kErweitert, w, QString(), 0);
            // The combos change only once everything was read.
            for (int i = 0; i < 3; ++i)
                combo(i)->setCurrentIndex(codes[i] >= 0 && codes[i] <= 3 ? codes[i] : -1);
            if (bErweitert) {
                // BreiteAnpassen reads the button, so the state has to be set first.
                sbtnErweitert->SetDown(erweitert != 0);
                BreiteAnpassen();
            }
        } catch (const std::exception& e) {
            showError(messageOf(e));
        }
    }
    // Setting an index in code does not emit activated, so the sort has to be applied by this
    // call. It also runs after a failed read, with the indexes the boxes already had.
    cbxSortierungChange();
}

void TfrTrGrAusw::BreiteAnpassen() {
    if (sbtnErweitert->GetDown()) {
        resize(kBreiteDetails, height());
        dbgTrGrList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        dbgTrGrList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else {
        // The sort box ends at 436 + 176 = 612 and the preview starts at 620, so this width cuts
        // the preview off completely. With "Details" down it ends at 884, inside the 900.
        resize(kBreiteNormal, height());
        dbgTrGrList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        dbgTrGrList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
}

void TfrTrGrAusw::cbxSortierungChange() {
    for (int i = 0; i < 3; ++i)
        if (combo(i)->currentIndex() < 0)
            combo(i)->setCurrentIndex(0);
    if (dmPat == nullptr)
        return;
    fb::Transaction& tr = dmPat->ibtaDefault;
    tr.startIfInactive();
    SortierungSpeichern(true);
    // The group to keep is taken while the list is still open.
    const QString key = AktuelleGruppe();
    // The list reads through the transaction that is committed next, so it is closed first. The
    // new SQL is also set while the list is closed.
    ListeSchliessen();
    if (tr.active())
        tr.commit();
    // The commit ended the transaction, and the reopened list needs an active one.
    tr.startIfInactive();
    // The order of the boxes is the order of the sort keys. Repeated codes and "<keine>" are
    // passed on as they are.
    QList<TTrGrListSort> sort;
    for (int i = 0; i < 3; ++i)
        sort << TTrGrListSort(combo(i)->currentIndex());
    dmPat->SetTrGrListSQL(sort);
    ListeOeffnen(false, key);
}

void TfrTrGrAusw::bbtnSortDefaultClick() {
    // The enumerators serve as item indexes and have to match the order of the combo items. Since
    // setCurrentIndex does not emit activated, the three changes lead to a single reopening.
    cbxSortierung1->setCurrentIndex(tglsName);
    cbxSortierung2->setCurrentIndex(tglsWochentagZeit);
    cbxSortierung3->setCurrentIndex(tglsKeine);
    cbxSortierungChange();
}

void TfrTrGrAusw::sbtnErweitertClick() {
    BreiteAnpassen();
    if (dmPat == nullptr)
        return;
    fb::Transaction& tr = dmPat->ibtaDefault;
    tr.startIfInactive();
    SortierungSpeichern(true);
    // Retaining the transaction stores the setting while the list stays open on its current row.
    if (tr.active())
        tr.commitRetaining();
    // If no transaction is active after that, the list is opened afresh under a new one, without a
    // search for the former row.
    if (!tr.active()) {
        ListeSchliessen();
        tr.start();
        ListeOeffnen(false, QString());
    }
}

void TfrTrGrAusw::ibquTrGrAfterScroll() {
    DataSet* ds = GrListe();
    QByteArray blob;
    // Without a current row or without the column the blob stays empty, which clears the names and
    // sets the title to "<>".
    if (ds && ds->active() && ds->recNo() >= 0) {
        const int col = ds->fieldIndex(QStringLiteral("BLPATIENTENNAMEN_"));
        if (col >= 0) {
            const QVariant v = ds->model()->data(ds->model()->index(ds->recNo(), col), Qt::EditRole);
            blob = v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : toWin1252(v.toString());
        }
    }
    const QStringList namen = zeilen(blob);
    // All 32 entries are written, because value() gives an empty string past the end of the list.
    // With three names, places 4 to 32 lose what the previous group left there; lines after the
    // 32nd are ignored.
    for (int i = 0; i < nPlaetzeMax; ++i)
        asPatientenNamen[size_t(i)] = namen.value(i);
    const QString name = grAuswahlFeldText(ds, QStringLiteral("VCNAME_"));
    gbBelegung->setTitle(name.isEmpty() ? QStringLiteral("<>") : name);
    BelegungAnzeigen();
}

// Ends the default transaction and does nothing if it has already ended. Callers have checked
// dmPat.
void TfrTrGrAusw::festschreibenOderZuruecknehmen(bool ok) {
    fb::Transaction& tr = dmPat->ibtaDefault;
    if (!tr.active())
        return;
    if (ok)
        tr.commit();
    else
        tr.rollback();
}

// Callers end the transaction first, so the list is read under a new one and shows what was just
// stored.
void TfrTrGrAusw::wiederOeffnen(const QString& key) {
    ListeSchliessen();
    dmPat->ibtaDefault.startIfInactive();
    ListeOeffnen(false, key);
}

namespace {

// The dialogs of a frame in the occupancy window open at that window's left and top.
void positionUebergeben(QObject* owner, TTrGruppe& gruppe) {
    // The cast gives null for a null owner as well as for one of another type; both get
    // kKeinePosition.
    if (auto* belegung = dynamic_cast<PatVerwPositionOwner*>(owner)) {
        gruppe.nEditLeft = belegung->FormLeft();
        gruppe.nEditTop = belegung->FormTop();
    } else {
        gruppe.nEditLeft = kKeinePosition;
        gruppe.nEditTop = kKeinePosition;
    }
}

} // namespace

void TfrTrGrAusw::acNewGrpExecute() {
    if (dmPat == nullptr)
        return;
    // Remembered before the dialog so that a cancelled or failed entry can return to this row.
    const QString vorher = AktuelleGruppe();
    TTrGruppe gruppe(dmPat, GetedbOwner(), awTyp);
    gruppe.EsName(QStringLiteral("ErgometerZahl"))->vWert = nPlaetze;
    dmPat->ibtaDefault.startIfInactive();
    positionUebergeben(owner_, gruppe);
    bool ok = false;
    try {
        ok = gruppe.EditAndSaveToDB(&dmPat->ibdbZelkova, &dmPat->ibquTrGrList, &dmPat->ibtaDefault, false);
    } catch (...) {
        // The rollback and the reopening come before the rethrow, so the list is usable again when
        // geschuetzt shows the message.
        festschreibenOderZuruecknehmen(false);
        wiederOeffnen(vorher);
        throw;
    }
    festschreibenOderZuruecknehmen(ok);
    // After a save the key comes from the record itself, as the list has not shown the new group
    // before.
    wiederOeffnen(ok ? gruppe.esPK->vWert.toString() : vorher);
}

void TfrTrGrAusw::acEditGrpExecute() {
    if (dmPat == nullptr)
        return;
    const QString key = AktuelleGruppe().trimmed();
    if (key.isEmpty())
        return;
    TTrGruppe gruppe(dmPat, GetedbOwner(), awTyp);
    // ReadFromDB gets no key as an argument, so the record has to carry it beforehand.
    gruppe.esPK->vWert = key;
    dmPat->ibtaDefault.startIfInactive();
    bool ok = gruppe.ReadFromDB(&dmPat->ibdbZelkova, &dmPat->ibtaDefault);
    // Deleted meanwhile: editing would store it again.
    ok = ok && !gruppe.bNeu;
    if (ok) {
        gruppe.EsName(QStringLiteral("ErgometerZahl"))->vWert = nPlaetze;
        // Does nothing while the transaction is still active; the dialog needs one even if reading
        // has ended it.
        dmPat->ibtaDefault.startIfInactive();
        positionUebergeben(owner_, gruppe);
        try {
            ok = gruppe.EditAndSaveToDB(&dmPat->ibdbZelkova, &dmPat->mdPatList, &dmPat->ibtaDefault, false);
        } catch (...) {
            festschreibenOderZuruecknehmen(false);
            wiederOeffnen(key);
            throw;
        }
    }
    // Also reached when the group could not be read or no longer exists: no dialog appears, the
    // transaction is rolled back, and the reopened list shows the present state.
    festschreibenOderZuruecknehmen(ok);
    wiederOeffnen(key);
}

void TfrTrGrAusw::acDelGrpExecute() {
    if (dmPat == nullptr)
        return;
    const QString key = AktuelleGruppe().trimmed();
    if (key.isEmpty())
        return;
    // What staff see of the group when they decide: its name and its places as the list shows them. The
    // component deletes it only while it still holds them.
    DataSet* ds = GrListe();
    // Taken before the question is asked and while the list is open; on a closed list the helpers
    // would return only empty values.
    const TExtDBKomplett::TrGruppenStand gesehen =
        TExtDBKomplett::TrGruppenStandAus(grAuswahlFeldText(ds, QStringLiteral("VCNAME_")),
                                          grAuswahlFeldBytes(ds, QStringLiteral("BLPATIENTENKEYS_")),
                                          grAuswahlFeldBytes(ds, QStringLiteral("BLPATIENTENNAMEN_")));
    // Any answer but Yes leaves the list and its transaction untouched.
    if (showMessage(LoadStr(15117), QString::fromUtf8("Bestätigung"),
                    MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL) != IDYES)
        return;
    auto* edb = dynamic_cast<TExtDBKomplett*>(GetedbOwner());
    if (edb == nullptr) {
        showError(
            QStringLiteral("Die Trainingsgruppe wurde nicht gelöscht: Die Datenbankkomponente ist nicht "
                           "verfügbar."));
        return;
    }
    // The list's transaction only read; the component deletes in a transaction of its own and says why
    // when it does not.
    ListeSchliessen();
    festschreibenOderZuruecknehmen(true);
    const bool ok = edb->TrGruppeLoeschen(key, gesehen);
    // After a deletion the key no longer exists, so no row is searched for.
    wiederOeffnen(ok ? QString() : key);
}

} // namespace orv
