#include "ui/patient/edfrPatVerwaltung.h"

#include "controls/extdbgrid.h"
#include "controls/KitTimer.h"
#include "controls/SuperButtonKomp.h"
#include "db/edcDBObject.h"
#include "db/edcSysPar.h"
#include "db/eddmPatient.h"
#include "fb/FbError.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "platform/WriteInProgress.h"
#include "records/edcPatient.h"
#include "storage/extdbKomplett.h"
#include "training/ChipCardWindow.h"
#include "training/edcpattrkdat.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <limits>
#include <optional>

namespace orv {

namespace {

constexpr int kStrKeinPatientMehr = 15502;
constexpr int kStrKartenNummernVerbraucht = 15511;
constexpr int kStrKarteNichtGespeichert = 15512;
constexpr int kStrLoeschenFrage = 15117;
constexpr int kStrExtID = 15189;
constexpr int kStrFallNr = 15190;
constexpr int kStrIntID = 15191;
constexpr int kStrPatID = 15192;
const QString kExtDBKey = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB");

// The grid's columns in the order of the window definition.
struct Spalte {
    const char* field;
    const char* title;
    int width;
};
constexpr Spalte kSpalten[] = {
    {"VCSURROGAT_", "", 0},
    {"VCNAME_", "Name", 132},
    {"VCVORNAME_", "Vorname", 131},
    {"VCHALTERNAME_", "Halter", 75},
    {"VCTIERNAME_", "Tier", 64},
    {"VCTIERART_", "Tierart", 64},
    {"DTGEBDATUM_", "Geb.-Datum", 75},
    {"VCGESCHLECHT_", "G", 64},
    {"ASCALCLETZTEUNTERSUCHUNG", "Letzte Untersuchung", 64},
    {"VCINTID_", "Int. ID", 46},
    {"VCEXTID_", "Ext. ID", 53},
};

const char* const kSet1[] = {"<keine>",    "Name",       "Vorname",    "Geburtsdatum",
                             "Geschlecht", "Interne ID", "Externe ID", "Letzte Untersuchung"};
const char* const kSet2[] = {"<keine>",    "Halter",       "Tiername",
                             "Tierart",    "Geburtsdatum", "Geschlecht",
                             "Interne ID", "Externe ID",   "Letzte Untersuchung"};
const char* const kSet3[] = {"<keine>",    "Name",    "Vorname",  "Geburtsdatum",
                             "Geschlecht", "Pat. ID", "Fall-Nr.", "Letzte Untersuchung"};

// Set 2's items: owner, animal name, animal kind, then the common codes 3 to 7.
TPatListSort set2Code(int item) {
    switch (item) {
    case 1:
        return plsNameVorname;
    case 2:
        return plsGebName;
    case 3:
        return plsGeburtsOrt;
    default:
        return item >= 4 ? TPatListSort(item - 1) : plsKeine;
    }
}

TAnwendung bekannteArt(TAnwendung a) {
    return a >= awKeine && a <= awEKGHL7 ? a : awKeine;
}

struct KnopfSchalter {
    bool parameter = false;
    bool paramExport = false;
    bool ekg = false;
};

// The three optional buttons; a missing value is written as false. A store failure leaves all false.
KnopfSchalter leseKnopfSchalter() {
    KnopfSchalter k;
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (!reg.openKey(kExtDBKey, true))
            return {};
        auto wert = [&reg](const QString& name) {
            if (!reg.valueExists(name)) {
                reg.writeBool(name, false);
                return false;
            }
            bool v = false;
            reg.readSetting(name, &v);
            return v;
        };
        k.parameter = wert(QStringLiteral("RehaParameterButton"));
        k.paramExport = wert(QStringLiteral("RehaParameterExportButton"));
        k.ekg = wert(QStringLiteral("Reha12KanalEKGButton"));
    } catch (const std::exception&) {
        return {};
    }
    return k;
}

// "PatListSortMerker": the key is not created; a missing value is written as true, a missing key gives
// false.
bool patListSortMerker() {
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (!reg.openKey(kExtDBKey, false))
            return false;
        const QString name = QStringLiteral("PatListSortMerker");
        if (!reg.valueExists(name)) {
            reg.writeBool(name, true);
            return true;
        }
        bool v = true;
        reg.readSetting(name, &v);
        return v;
    } catch (const std::exception&) {
        return false;
    }
}

void setIndex(QComboBox* c, int index) {
    c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
}

// The terminal writes the card number as a 16-bit identifier, 0 meaning none.
constexpr qint64 kHoechsteKartenNummer = 65535;

// The windows of the training actions come from factories that know no owner; they get theirs here, so
// that they stay above it while shown.
template <typename Fenster> void besitzerGeben(Fenster* fenster, QWidget* besitzer) {
    auto* w = dynamic_cast<QWidget*>(fenster);
    if (w != nullptr && besitzer != nullptr && w->parentWidget() != besitzer)
        w->setParent(besitzer, w->windowFlags());
}

void setWhite(QWidget* w) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    w->setPalette(pal);
}

} // namespace

// How an action variant differs from the plain action (the further handlers of the frame).
struct TfrPatVerw::Variante {
    bool genExtId = true;    // the record gets the frame's bGenExtId
    bool komponente = false; // the record gets the database component
    bool trZuerst = false;   // the transaction is started before the record is read
    bool position = true;    // the occupancy window's position is handed over
};

TfrPatVerw::TfrPatVerw(QObject* owner, QWidget* parent) : QFrame(parent), owner_(owner) {
    setObjectName(QStringLiteral("frPatVerw"));
    resize(874, 358);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(51, 51, 51));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    dbgPatList = new TExtDBGrid(this);
    dbgPatList->setObjectName(QStringLiteral("dbgPatList"));
    dbgPatList->setGeometry(8, 8, 679, 289);
    dbgPatList->SetOptions((dbgPatList->Options() | dgRowSelect | dgAlwaysShowSelection) & ~dgEditing);
    TFont titel = dbgPatList->TitleFont();
    titel.Color = clWhite;
    titel.Bold = true;
    dbgPatList->SetTitleFont(titel);
    // White titles on the grey of the framework buttons, readable whatever the system's button colour.
    dbgPatList->SetFixedColor(5855577);
    spaltenAnlegen();
    OnPatListDblClick = [this](QObject* s) { dbgPatListDblClick(s); };
    connect(dbgPatList, &QAbstractItemView::doubleClicked, this, [this] {
        if (OnPatListDblClick)
            geschuetzt([&] { OnPatListDblClick(dbgPatList); });
    });

    gbSortierung = new QGroupBox(QStringLiteral("Sortierung"), this);
    gbSortierung->setObjectName(QStringLiteral("gbSortierung"));
    gbSortierung->setGeometry(694, 0, 172, 198);
    setWhite(gbSortierung);
    for (int i = 0; i < 12; ++i) {
        auto* c = new QComboBox(gbSortierung);
        c->setObjectName(QStringLiteral("cbxSortierung%1").arg(i + 1));
        c->setGeometry(8, 20 + (i % 4) * 30, 156, 24);
        const int set = i / 4;
        if (set == 0) {
            for (const char* item : kSet1)
                c->addItem(QString::fromUtf8(item));
        } else if (set == 1) {
            for (const char* item : kSet2)
                c->addItem(QString::fromUtf8(item));
        } else {
            for (const char* item : kSet3)
                c->addItem(QString::fromUtf8(item));
        }
        // Only cbxSortierung2 to 4 take typed text.
        c->setEditable(i >= 1 && i <= 3);
        c->setCurrentIndex(-1);
        c->setVisible(set == 0);
        // activated: the user's choice only, as the change event of a combo box fires.
        connect(c, &QComboBox::activated, this, [this, c] { geschuetzt([&] { cbxSortierungChange(c); }); });
        cbxSortierung[size_t(i)] = c;
    }
    bbtnSortDefault = new TSuperButton(gbSortierung);
    bbtnSortDefault->setObjectName(QStringLiteral("bbtnSortDefault"));
    bbtnSortDefault->SetCaption(QStringLiteral("Standardsortierung"));
    bbtnSortDefault->setGeometry(8, 142, 148, 25);
    bbtnSortDefault->SetOnClick([this](QObject* s) { geschuetzt([&] { bbtnSortDefaultClick(s); }); });

    struct SuchBox {
        QGroupBox*& box;
        QLabel*& label;
        QLineEdit*& edit;
        const char* name;
        const char* caption;
        void (TfrPatVerw::*change)();
    };
    const SuchBox boxen[] = {
        {gbSuchName, lbSuchName, edSuchName, "Name",
         "&Suchen nach Name, Vorn.:", &TfrPatVerw::edSuchNameChange},
        {gbSuchFallNr, lbSuchFallNr, edSuchFallNr, "FallNr",
         "&Suchen nach Fall-Nr.:", &TfrPatVerw::edSuchFallNrChange},
        {gbSuchPatID, lbSuchPatID, edSuchPatID, "PatID",
         "Suchen nach Pat.-ID:", &TfrPatVerw::edSuchPatIDChange},
        {gbSuchExtID, lbSuchExtID, edSuchExtID, "ExtID",
         "&Suchen nach Ext. ID:", &TfrPatVerw::edSuchFallNrChange},
        {gbSuchIntID, lbSuchIntID, edSuchIntID, "IntID",
         "&Suchen nach Int. ID:", &TfrPatVerw::edSuchFallNrChange},
    };
    for (const SuchBox& b : boxen) {
        b.box = new QGroupBox(this);
        b.box->setObjectName(QStringLiteral("gbSuch") + QLatin1String(b.name));
        b.box->setGeometry(694, 202, 172, 73);
        b.label = new QLabel(QString::fromUtf8(b.caption), b.box);
        b.label->setObjectName(QStringLiteral("lbSuch") + QLatin1String(b.name));
        b.label->setGeometry(6, 2, 154, 32);
        b.label->setWordWrap(true);
        setWhite(b.label);
        b.edit = new QLineEdit(b.box);
        b.edit->setObjectName(QStringLiteral("edSuch") + QLatin1String(b.name));
        b.edit->setGeometry(8, 38, 148, 24);
        b.label->setBuddy(b.edit);
        b.edit->installEventFilter(this);
        const auto change = b.change;
        connect(b.edit, &QLineEdit::textEdited, this,
                [this, change] { geschuetzt([&] { (this->*change)(); }); });
    }
    gbSuchName->raise();

    sbtnFilter = new TSuperButton(this);
    sbtnFilter->setObjectName(QStringLiteral("sbtnFilter"));
    sbtnFilter->SetCaption(QStringLiteral("&Filter anwenden"));
    sbtnFilter->setGeometry(694, 280, 172, 25);
    sbtnFilter->SetAllowAllUp(true);
    sbtnFilter->SetGroupIndex(11);
    sbtnFilter->SetOnClick([this](QObject* s) { geschuetzt([&] { sbtnFilterClick(s); }); });

    timSuchen = new TTimer(this);
    timSuchen->setObjectName(QStringLiteral("timSuchen"));
    timSuchen->SetEnabled(false);
    timSuchen->SetInterval(1000);
    timSuchen->OnTimer = [this] { geschuetzt([&] { timSuchenTimer(); }); };

    struct Aktion {
        QAction*& action;
        const char* name;
        const char* caption;
        QKeySequence shortcut;
        void (TfrPatVerw::*execute)(QObject*);
        int image;
    };
    const Aktion aktionen[] = {
        {acEditPat, "acEditPat", "&Ändern (F3)", QKeySequence(Qt::Key_F3), &TfrPatVerw::acEditPatExecute, 0},
        {acNewPat, "acNewPat", "&Neu (F4)", QKeySequence(Qt::Key_F4), &TfrPatVerw::acNewPatExecute, 1},
        {acDelPat, "acDelPat", "&Löschen (F5)", QKeySequence(Qt::Key_F5), &TfrPatVerw::acDelPatExecute, 2},
        {acParameter, "acParameter", "&Tr.-Parameter (F6)", QKeySequence(Qt::Key_F6),
         &TfrPatVerw::acParameterExecute, 3},
        {acChipCard, "acChipCard", "Chip-&Karte (F7)", QKeySequence(Qt::Key_F7),
         &TfrPatVerw::acChipCardExecute, 4},
        {acParamExport, "acParamExport", "&Export  (Sh+F6)", QKeySequence(Qt::SHIFT | Qt::Key_F6),
         &TfrPatVerw::acParamExportExecute, -1},
        {acSSCZuordnen, "acSSCZuordnen", "EKG (Sh+F7)", QKeySequence(Qt::SHIFT | Qt::Key_F7),
         &TfrPatVerw::acSSCZuordnenExecute, -1},
    };
    for (const Aktion& a : aktionen) {
        a.action = new QAction(QString::fromUtf8(a.caption), this);
        a.action->setObjectName(QLatin1String(a.name));
        a.action->setShortcut(a.shortcut);
        a.action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        a.action->setProperty("ImageIndex", a.image);
        const auto execute = a.execute;
        connect(a.action, &QAction::triggered, this,
                [this, execute] { geschuetzt([&] { (this->*execute)(this); }); });
        addAction(a.action);
    }

    struct Knopf {
        TSuperButton*& button;
        const char* name;
        QAction* action;
        const char* caption;
    };
    const Knopf knoepfe[] = {
        {bbtnEdit, "bbtnEdit", acEditPat, nullptr},
        {bbtnPatNeu, "bbtnPatNeu", acNewPat, nullptr},
        {bbtnPatDel, "bbtnPatDel", acDelPat, nullptr},
        {bbtnParameter, "bbtnParameter", acParameter, nullptr},
        {bbtnChipCard, "bbtnChipCard", nullptr, "Chip-&Karte (F7)"},
        {bbtnEKG, "bbtnEKG", acSSCZuordnen, nullptr},
        {bbtnParamExport, "bbtnParamExport", acParamExport, nullptr},
        {bbtnHelp, "bbtnHelp", nullptr, "&Hilfe"},
    };
    int x = 8;
    for (const Knopf& k : knoepfe) {
        k.button = new TSuperButton(this);
        k.button->setObjectName(QLatin1String(k.name));
        k.button->setGeometry(x, 305, 95, 45);
        k.button->SetWordWrap(true);
        if (k.action)
            k.button->SetAction(k.action);
        else
            k.button->SetCaption(QString::fromUtf8(k.caption));
        x += 99;
    }
    // The button calls the action's handler from its click; bbtnChipCardClick is for hosts' own bindings.
    bbtnChipCard->SetOnClick([this](QObject* s) { geschuetzt([&] { acChipCardExecute(s); }); });
    bbtnHelp->setVisible(false);
    bbtnParameter->setVisible(false);
    bbtnChipCard->setVisible(false);
    bbtnEKG->setVisible(false);
    bbtnParamExport->setVisible(false);
}

TfrPatVerw::~TfrPatVerw() = default;

template <typename Fn> void TfrPatVerw::geschuetzt(Fn&& fn) {
    // An exception that leaves a Qt handler ends the program.
    try {
        fn();
    } catch (const std::exception& e) {
        showError(messageOf(e));
    } catch (...) {
        showError(QStringLiteral("Unbekannter Fehler"));
    }
}

void TfrPatVerw::spaltenAnlegen() {
    dbgPatList->ClearColumns();
    for (const Spalte& s : kSpalten) {
        TColumn* c = dbgPatList->AddColumn(QLatin1String(s.field), QString::fromUtf8(s.title));
        c->Width = s.width;
    }
}

void TfrPatVerw::SetawTyp(TAnwendung a) {
    awTyp = a;
    const KnopfSchalter k = leseKnopfSchalter();
    bbtnEKG->setVisible(k.ekg);
    acSSCZuordnen->setEnabled(k.ekg);

    const TAnwendung art = bekannteArt(a);
    const bool reha = art == awReha;
    bbtnParameter->setVisible(reha || k.parameter);
    acParameter->setEnabled(reha || k.parameter);
    bbtnChipCard->setVisible(reha);
    acChipCard->setEnabled(reha);
    const bool tier = art == awVetEKG;
    acEditPat->setProperty("ImageIndex", tier ? 5 : 0);
    acNewPat->setProperty("ImageIndex", tier ? 7 : 1);
    acDelPat->setProperty("ImageIndex", tier ? 6 : 2);
    bbtnEdit->SetAction(acEditPat);
    bbtnPatNeu->SetAction(acNewPat);
    bbtnPatDel->SetAction(acDelPat);

    // The columns are laid out anew by field name, so that placing the frame again gives the same grid.
    spaltenAnlegen();
    auto spalte = [this](const char* field) { return dbgPatList->ColumnByFieldName(QLatin1String(field)); };
    for (const char* f : {"VCNAME_", "VCVORNAME_"})
        spalte(f)->Visible = !tier;
    for (const char* f : {"VCHALTERNAME_", "VCTIERNAME_", "VCTIERART_"})
        spalte(f)->Visible = tier;
    spalte("VCINTID_")->Title.Caption = LoadStr(art == awEKGHL7 ? kStrPatID : kStrIntID);
    spalte("VCEXTID_")->Title.Caption = LoadStr(art == awEKGHL7 ? kStrFallNr : kStrExtID);
    if (art == awEKGHL7) {
        // key, Name, Vorname, Pat.-ID, Fall-Nr., then the others in their order.
        dbgPatList->ClearColumns();
        const char* reihe[] = {"VCSURROGAT_",
                               "VCNAME_",
                               "VCVORNAME_",
                               "VCINTID_",
                               "VCEXTID_",
                               "VCHALTERNAME_",
                               "VCTIERNAME_",
                               "VCTIERART_",
                               "DTGEBDATUM_",
                               "VCGESCHLECHT_",
                               "ASCALCLETZTEUNTERSUCHUNG"};
        for (const char* f : reihe) {
            for (const Spalte& s : kSpalten) {
                if (qstrcmp(s.field, f) != 0)
                    continue;
                TColumn* c = dbgPatList->AddColumn(QLatin1String(s.field), QString::fromUtf8(s.title));
                c->Width = s.width;
                c->Visible = qstrcmp(f, "VCHALTERNAME_") != 0 && qstrcmp(f, "VCTIERNAME_") != 0 &&
                             qstrcmp(f, "VCTIERART_") != 0;
            }
        }
        spalte("VCINTID_")->Title.Caption = LoadStr(kStrPatID);
        spalte("VCEXTID_")->Title.Caption = LoadStr(kStrFallNr);
    }
    for (int i = 0; i < dbgPatList->ColumnCount(); ++i) {
        dbgPatList->setColumnWidth(i, dbgPatList->Column(i)->Width);
        dbgPatList->setColumnHidden(i, !dbgPatList->Column(i)->Visible);
    }
    dbgPatList->horizontalHeader()->viewport()->update();

    const int set = tier ? 1 : art == awEKGHL7 ? 2 : 0;
    for (int i = 0; i < 12; ++i)
        cbxSortierung[size_t(i)]->setVisible(i / 4 == set);
    bbtnParamExport->setVisible(k.paramExport);
}

DataSet* TfrPatVerw::PatListe() const {
    return dbgPatList->DataSource();
}

QString TfrPatVerw::AktuellerPatient() const {
    DataSet* ds = PatListe();
    if (ds == nullptr || !ds->active() || ds->fieldNames().isEmpty() || ds->recNo() < 0)
        return {};
    return ds->model()->index(ds->recNo(), 0).data(Qt::EditRole).toString();
}

void TfrPatVerw::ListeSchliessen() {
    if (DataSet* ds = PatListe())
        ds->setActive(false);
}

void TfrPatVerw::ListeOeffnen(bool bStandardSortierung, const QString& asPatSur) {
    DataSet* ds = PatListe();
    if (ds == nullptr)
        return;
    ds->setActive(true);
    if (bStandardSortierung)
        bbtnSortDefault->Click();
    const bool merker = patListSortMerker();
    if (asPatSur.isEmpty() || !merker || !ds->active())
        return;
    ds->first();
    // The model reads ahead in batches and moves once; a key no longer listed leaves the last row current.
    if (auto* query = dynamic_cast<FbQueryModel*>(ds)) {
        // The grid is detached meanwhile, so that it neither follows each batch of rows nor each move
        // (the query's controls disabled).
        dbgPatList->SetDataSource(nullptr);
        const QString field = ds->fieldNames().value(0);
        if (!query->locate(field, asPatSur))
            ds->last();
        dbgPatList->SetDataSource(ds);
        return;
    }
    while (!ds->eof() && AktuellerPatient() != asPatSur)
        ds->next();
}

QString TfrPatVerw::sysParText() const {
    try {
        Registry reg;
        if (!reg.openKey(kExtDBKey, false))
            return {};
        QString text;
        reg.readSetting(QStringLiteral("SysPar"), &text);
        return text;
    } catch (const std::exception&) {
        return {};
    }
}

void TfrPatVerw::SortierungSpeichern() {
    const QString sysPar = sysParText();
    TExtDB* edb = GetedbOwner();
    if (edb == nullptr)
        return;
    try {
        for (int n = 1; n <= 12; ++n) {
            // Every row, also one this frame read with the same value: another list may have changed it
            // since.
            edb->SetSysParInt(QStringLiteral("Dlg"), QStringLiteral("PatAuswahl"),
                              QStringLiteral("Sortierung"), QString::number(n), sysPar,
                              cbxSortierung[size_t(n - 1)]->currentIndex());
        }
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
}

void TfrPatVerw::SortierungLaden() {
    const QString sysPar = sysParText();
    TExtDB* edb = GetedbOwner();
    if (edb != nullptr) {
        static constexpr int kVorgabe[12] = {1, 2, 3, 0, 1, 2, 3, 4, 1, 2, 3, 0};
        try {
            // A missing row reads as the marker: it gets the default and is written by the rebuild.
            constexpr int kFehlt = std::numeric_limits<int>::min();
            QList<SysParKeys> zeilen;
            for (int n = 1; n <= 12; ++n)
                zeilen.append({QStringLiteral("Dlg"), QStringLiteral("PatAuswahl"),
                               QStringLiteral("Sortierung"), QString::number(n), sysPar});
            // The twelve rows in one go: one transaction instead of one connection each.
            const QList<int> werte = GetSysParInts(*edb, zeilen, QList<int>(12, kFehlt));
            for (int n = 1; n <= 12; ++n) {
                const int gelesen = werte.value(n - 1, kFehlt);
                setIndex(cbxSortierung[size_t(n - 1)], gelesen == kFehlt ? kVorgabe[n - 1] : gelesen);
            }
        } catch (const std::exception& e) {
            showError(messageOf(e));
        }
    }
    cbxSortierungChange(this);
}

TExtDB* TfrPatVerw::GetedbOwner() {
    try {
        return extDBAmongOwners(owner_);
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return nullptr;
    }
}

void TfrPatVerw::suchboxZeigen(QGroupBox* box) {
    for (QGroupBox* b : {gbSuchName, gbSuchFallNr, gbSuchPatID, gbSuchExtID, gbSuchIntID})
        b->setVisible(b == box);
    box->setEnabled(true);
    box->findChild<QLabel*>()->setEnabled(true);
    box->findChild<QLineEdit*>()->setEnabled(true);
}

void TfrPatVerw::cbxSortierungChange(QObject*) {
    QList<TPatListSort> codes{plsKeine, plsKeine, plsKeine, plsKeine};
    auto satz = [this](int first) {
        for (int i = first; i < first + 4; ++i)
            if (cbxSortierung[size_t(i)]->currentIndex() < 0)
                cbxSortierung[size_t(i)]->setCurrentIndex(0);
    };
    auto text = [this](int i) { return cbxSortierung[size_t(i)]->currentText(); };
    switch (bekannteArt(awTyp)) {
    case awEKG:
    case awReha:
        satz(0);
        if (text(0) == QLatin1String("Name") && text(1) == QLatin1String("Vorname"))
            suchboxZeigen(gbSuchName);
        else if (text(0) == QLatin1String("Externe ID"))
            suchboxZeigen(gbSuchExtID);
        else if (text(0) == QLatin1String("Interne ID"))
            suchboxZeigen(gbSuchIntID);
        else
            suchboxZeigen(gbSuchName);
        for (int i = 0; i < 4; ++i)
            codes[i] = TPatListSort(cbxSortierung[size_t(i)]->currentIndex());
        break;
    case awVetEKG:
        suchboxZeigen(gbSuchName);
        satz(4);
        for (int i = 0; i < 4; ++i)
            codes[i] = set2Code(cbxSortierung[size_t(i + 4)]->currentIndex());
        break;
    case awEKGHL7:
        satz(8);
        if (text(8) == QLatin1String("Name") && text(9) == QLatin1String("Vorname"))
            suchboxZeigen(gbSuchName);
        else if (text(8) == QLatin1String("Fall-Nr."))
            suchboxZeigen(gbSuchFallNr);
        else if (text(8) == QLatin1String("Pat. ID"))
            suchboxZeigen(gbSuchPatID);
        else
            suchboxZeigen(gbSuchName);
        for (int i = 0; i < 4; ++i)
            codes[i] = TPatListSort(cbxSortierung[size_t(i + 8)]->currentIndex());
        break;
    default:
        break;
    }

    QApplication::processEvents();
    if (dmPat == nullptr)
        return;
    dmPat->ibtaDefault.startIfInactive();
    SortierungSpeichern();
    const QString behalten = bErstesOeffnen ? QString() : AktuellerPatient();
    ListeSchliessen();
    if (dmPat->ibtaDefault.active())
        dmPat->ibtaDefault.commit();
    dmPat->ibtaDefault.start();

    TPatListSort modus = plsKeine;
    QString suchText;
    const bool filter = sbtnFilter->GetDown();
    if (filter) {
        const std::pair<QGroupBox*, TPatListSort> boxen[] = {{gbSuchName, plsName},
                                                             {gbSuchFallNr, plsExtID},
                                                             {gbSuchPatID, plsIntID},
                                                             {gbSuchExtID, plsExtID},
                                                             {gbSuchIntID, plsIntID}};
        for (const auto& [box, m] : boxen) {
            if (box->isHidden())
                continue;
            modus = m;
            suchText = box->findChild<QLineEdit*>()->text();
            break;
        }
    }
    try {
        dmPat->SetPatListSQL(codes, filter, modus, suchText);
    } catch (const std::exception& e) {
        // A search text the database cannot take: said, and the list shown without the search.
        showError(messageOf(e));
        dmPat->SetPatListSQL(codes, false, plsKeine, QString());
    }
    ListeOeffnen(false, behalten);
    zeilenKnoepfe();
}

void TfrPatVerw::zeilenKnoepfe() {
    const bool zeile = !AktuellerPatient().trimmed().isEmpty();
    for (TSuperButton* b : {bbtnEdit, bbtnPatDel, bbtnParameter, bbtnChipCard, bbtnEKG, bbtnParamExport})
        b->SetEnabled(zeile);
    // The host's rules for the current row (the emergency patient) come after the frame's.
    if (dmPat && PatListe() == &dmPat->mdPatList && dmPat->mdPatList.afterAction)
        dmPat->mdPatList.afterAction(DataSetAction::Scroll);
}

void TfrPatVerw::suchTextGeaendert() {
    timSuchen->SetEnabled(false);
    if (sbtnFilter->GetDown())
        timSuchen->SetEnabled(true);
}

void TfrPatVerw::edSuchNameChange() {
    suchTextGeaendert();
}

void TfrPatVerw::edSuchFallNrChange() {
    suchTextGeaendert();
}

void TfrPatVerw::edSuchPatIDChange() {
    suchTextGeaendert();
}

void TfrPatVerw::timSuchenTimer() {
    timSuchen->SetEnabled(false);
    cbxSortierungChange(timSuchen);
}

void TfrPatVerw::sbtnFilterClick(QObject* Sender) {
    cbxSortierungChange(Sender);
}

void TfrPatVerw::bbtnSortDefaultClick(QObject* Sender) {
    switch (bekannteArt(awTyp)) {
    case awVetEKG:
        for (int i = 0; i < 4; ++i)
            setIndex(cbxSortierung[size_t(4 + i)], i + 1);
        break;
    case awEKGHL7:
        for (int i = 0; i < 4; ++i)
            setIndex(cbxSortierung[size_t(8 + i)], i < 3 ? i + 1 : 0);
        break;
    default:
        for (int i = 0; i < 4; ++i)
            setIndex(cbxSortierung[size_t(i)], i < 3 ? i + 1 : 0);
        break;
    }
    cbxSortierungChange(Sender);
}

bool TfrPatVerw::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        (watched == edSuchName || watched == edSuchFallNr || watched == edSuchPatID ||
         watched == edSuchExtID || watched == edSuchIntID)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter filters at once and is not passed on.
            geschuetzt([&] {
                sbtnFilter->SetDown(true);
                cbxSortierungChange(watched);
            });
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// ---- Actions ---------------------------------------------------------------------------------------------

void TfrPatVerw::positionUebergeben(TPatient& patient) {
    if (auto* belegung = dynamic_cast<PatVerwPositionOwner*>(owner_)) {
        patient.nEditLeft = belegung->FormLeft();
        patient.nEditTop = belegung->FormTop();
    } else {
        patient.nEditLeft = -999999;
        patient.nEditTop = -999999;
    }
}

void TfrPatVerw::festschreibenOderZuruecknehmen(bool ok) {
    if (dmPat == nullptr || !dmPat->ibtaDefault.active())
        return;
    if (ok)
        dmPat->ibtaDefault.commit();
    else
        dmPat->ibtaDefault.rollback();
}

void TfrPatVerw::wiederOeffnen(const QString& key) {
    ListeSchliessen();
    if (dmPat)
        dmPat->ibtaDefault.startIfInactive();
    ListeOeffnen(false, key);
    zeilenKnoepfe();
}

bool TfrPatVerw::patientGelesen(TPatient& patient, const QString& key) {
    patient.esPK->vWert = key;
    if (!patient.ReadFromDB(dmPat ? &dmPat->ibdbZelkova : nullptr, dmPat ? &dmPat->ibtaDefault : nullptr))
        return false;
    // Another workstation deleted the patient meanwhile: editing would insert him again.
    if (patient.bNeu) {
        showHint(LoadStr(kStrKeinPatientMehr));
        return false;
    }
    return true;
}

void TfrPatVerw::bearbeiten(const Variante& v) {
    if (dmPat == nullptr)
        return;
    const QString key = AktuellerPatient();
    TPatient patient(awTyp, dmPat, v.genExtId && bGenExtId);
    if (v.komponente)
        patient.SetedbAkt(GetedbOwner());
    if (v.trZuerst)
        dmPat->ibtaDefault.startIfInactive();
    bool ok = patientGelesen(patient, key);
    if (ok) {
        dmPat->ibtaDefault.startIfInactive();
        if (v.position)
            positionUebergeben(patient);
        ok = patient.EditAndSaveToDB(&dmPat->ibdbZelkova, &dmPat->mdPatList, &dmPat->ibtaDefault, false);
    }
    festschreibenOderZuruecknehmen(ok);
    wiederOeffnen(key);
}

void TfrPatVerw::neu(const Variante& v) {
    if (dmPat == nullptr)
        return;
    const QString vorher = AktuellerPatient();
    TPatient patient(awTyp, dmPat, v.genExtId && bGenExtId);
    patient.SetedbAkt(GetedbOwner());
    const QStringList keys = dmPat->GetNewSurrogates(2);
    patient.esPK->vWert = keys.at(0);
    if (patient.ptkdAkt) {
        patient.ptkdAkt->esPK->vWert = keys.at(1);
        patient.ptkdAkt->FKName(QStringLiteral("FKPatient"))->vWert = keys.at(0);
    }
    dmPat->ibtaDefault.startIfInactive();
    if (v.position)
        positionUebergeben(patient);
    const bool ok =
        patient.EditAndSaveToDB(&dmPat->ibdbZelkova, &dmPat->mdPatList, &dmPat->ibtaDefault, false);
    festschreibenOderZuruecknehmen(ok);
    wiederOeffnen(ok ? patient.esPK->vWert.toString() : vorher);
}

void TfrPatVerw::loeschen(const Variante& v) {
    if (dmPat == nullptr)
        return;
    const QString key = AktuellerPatient();
    TExtDB* edb = GetedbOwner();
    TPatient patient(awTyp, dmPat, false);
    if (v.komponente && edb)
        patient.SetedbAkt(edb);
    patient.esPK->vWert = key;
    // A delete the record would refuse (the emergency patient, or any patient while his key cannot be
    // read) is refused before the user is asked.
    if (!patient.MayBeDeleted(&dmPat->ibdbZelkova))
        return;
    if (showMessage(LoadStr(kStrLoeschenFrage), LoadStr(15102), MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL) !=
        IDYES)
        return;
    // The list's transaction only read; it is ended before the delete, so that the delete's own
    // transaction is all of this workstation that holds the patient (a refused delete lets him go before
    // its box, for a workstation waiting for him), and so that the list read again shows him gone.
    const ZeilenWerte gezeigt = zeilenWerte();
    ListeSchliessen();
    if (!leseTransaktionBeendet(gezeigt)) {
        // Nothing was deleted, and the one box has said so.
        if (dmPat->ibdbZelkova.connected() && !dmPat->ibdbZelkova.lost())
            wiederOeffnen(key);
        else
            zeilenKnoepfe();
        return;
    }
    if (auto* komponente = dynamic_cast<TExtDBKomplett*>(edb);
        komponente && komponente->GetdmPat() == dmPat) {
        // The component's delete: it commits itself and looks up a commit that got no answer, waits for
        // the patient with the window alive, and removes the raw-data files of the deleted recordings
        // once the delete is committed.
        komponente->PatientLoeschen(key);
    } else {
        // Without the component, in the record's own transaction, whose boxes wait for its end.
        patient.DeleteFromDB(&dmPat->ibdbZelkova, TDataSetList{}, nullptr);
    }
    // Over a connection the delete lost, opening the list would only add a second box to the one that
    // said so: it stays closed until the component has connected anew.
    if (!dmPat->ibdbZelkova.connected() || dmPat->ibdbZelkova.lost()) {
        zeilenKnoepfe();
        return;
    }
    wiederOeffnen(QString());
}

void TfrPatVerw::acEditPatExecute(QObject*) {
    bearbeiten(Variante{});
}

void TfrPatVerw::acNewPatExecute(QObject*) {
    neu(Variante{});
}

void TfrPatVerw::acDelPatExecute(QObject*) {
    loeschen(Variante{.genExtId = false});
}

bool TfrPatVerw::festgeschrieben(bool ok) {
    try {
        festschreibenOderZuruecknehmen(ok);
        return ok;
    } catch (const std::exception& e) {
        // A failed commit leaves the transaction open: undo it, so that nothing of it is kept later.
        showError(messageOf(e));
        try {
            if (dmPat->ibtaDefault.active())
                dmPat->ibtaDefault.rollback();
        } catch (const std::exception&) {
        }
        return false;
    }
}

namespace {

// The list's columns of ZeilenWerte, and the patient's values they stand for.
constexpr std::pair<const char*, const char*> kZeilenFelder[] = {
    {"VCNAME_", "Name"}, {"VCVORNAME_", "Vorname"}, {"DTGEBDATUM_", "GebDatum"}};

} // namespace

TfrPatVerw::ZeilenWerte TfrPatVerw::zeilenWerte() const {
    ZeilenWerte werte;
    DataSet* ds = PatListe();
    if (ds != nullptr && ds->active() && ds->recNo() >= 0) {
        for (std::size_t i = 0; i < werte.size(); ++i) {
            const int spalte = ds->fieldIndex(QLatin1String(kZeilenFelder[i].first));
            if (spalte >= 0)
                werte[i] = ds->model()->index(ds->recNo(), spalte).data(Qt::EditRole);
        }
    }
    return werte;
}

QString TfrPatVerw::zeilenPatient(const ZeilenWerte& werte) const {
    TPatient p(awTyp, dmPat, false);
    for (std::size_t i = 0; i < werte.size(); ++i)
        if (werte[i])
            p.EsName(QLatin1String(kZeilenFelder[i].second))->vWert = *werte[i];
    // As the component's patient delete names him in its boxes.
    const QString wer = shownPatient(p);
    return QStringLiteral("\u201EPatient\u201C") + (wer.isEmpty() ? QString() : QStringLiteral(", ") + wer);
}

bool TfrPatVerw::leseTransaktionBeendet(const ZeilenWerte& zeile) {
    try {
        festschreibenOderZuruecknehmen(true);
        return true;
    } catch (const std::exception& e) {
        // It only read, so undoing it loses nothing; the delete is not made after a failure, which would
        // give a second box after the first or a delete after a box saying something went wrong.
        try {
            if (dmPat->ibtaDefault.active())
                dmPat->ibtaDefault.rollback();
        } catch (const std::exception& rollbackError) {
            debugOutput(QStringLiteral("Patientenliste: Zurücknehmen vor dem Löschen: ") +
                        messageOf(rollbackError));
        }
        debugOutput(QStringLiteral("Patientenliste: Abschließen vor dem Löschen: ") + messageOf(e));
        const auto* fe = dynamic_cast<const fb::FbError*>(&e);
        if ((fe != nullptr && fe->isConnectionLost()) || dmPat->ibdbZelkova.lost() ||
            !dmPat->ibdbZelkova.connected())
            showError(connectionLostText(DbVorgang::Loeschen, zeilenPatient(zeile)));
        else
            showError(QStringLiteral("Die Patientenliste konnte vor dem Löschen nicht abgeschlossen werden; "
                                     "es wurde nichts gelöscht. Bitte löschen Sie erneut."));
        return false;
    }
}

void TfrPatVerw::belegungsPosition(int& left, int& top) const {
    left = -999999;
    top = -999999;
    if (auto* belegung = dynamic_cast<PatVerwPositionOwner*>(owner_)) {
        left = belegung->FormLeft();
        top = belegung->FormTop();
    }
}

void TfrPatVerw::acParameterExecute(QObject*) {
    if (dmPat == nullptr)
        return;
    const QString key = AktuellerPatient();
    dmPat->ibtaDefault.startIfInactive();
    TPatient patient(awTyp, dmPat, false);
    TPatTrKDat* kenndaten = nullptr;
    bool ok = false;
    if (patientGelesen(patient, key) && (kenndaten = dynamic_cast<TPatTrKDat*>(patient.ptkdAkt.get()))) {
        belegungsPosition(kenndaten->nEditLeft, kenndaten->nEditTop);
        kenndaten->fmPatTrKDatNeu = createPatTrKDatEditor();
        if (dynamic_cast<PatVerwPositionOwner*>(owner_))
            besitzerGeben(kenndaten->fmPatTrKDatNeu.get(), dynamic_cast<QWidget*>(owner_));
        ok = kenndaten->EditAndSaveToDB(&dmPat->ibdbZelkova, &dmPat->mdPatList, &dmPat->ibtaDefault, false);
        kenndaten->fmPatTrKDatNeu.reset();
    }
    ok = festgeschrieben(ok);
    ListeSchliessen();
    if (ok) {
        if (TExtDB* edb = GetedbOwner())
            edb->TrainingsDatenChanged(key, kenndaten);
    }
    wiederOeffnen(key);
}

void TfrPatVerw::chipKarte(bool fuerHost) {
    if (dmPat == nullptr)
        return;
    const QString key = AktuellerPatient();
    // The number drawn, stored and handed to the host's card writer is one step: ended between them, a
    // card would miss the number the database keeps.
    std::optional<WriteInProgress> schreibt(std::in_place);
    dmPat->ibtaDefault.startIfInactive();
    TPatient patient(awTyp, dmPat, false);
    qint32 nummer = 0;
    // The card the patient had when read here: the number is stored only while he still has it.
    qint32 gesehen = 0;
    bool ok = false;
    if (patientGelesen(patient, key)) {
        if (auto* kenndaten = dynamic_cast<TPatTrKDat*>(patient.ptkdAkt.get())) {
            gesehen = kenndaten->EsName(QStringLiteral("ChipKartenID"))->vWert.toInt();
            // 0: the generator failed and said so. A number drawn is never drawn again, whether it
            // reaches a card or not.
            nummer = dmPat->GetNextCCID();
            if (nummer != 0 && (nummer < 1 || nummer > kHoechsteKartenNummer)) {
                // Cut to the card's 16 bits the number would be another patient's (65537 becomes 1).
                showError(LoadStr(kStrKartenNummernVerbraucht).arg(quint32(nummer)));
            } else if (nummer != 0) {
                ok = true;
            }
        }
    }
    // The list's transaction only read; it is ended before the component takes the patient's row in a
    // transaction of its own.
    ok = festgeschrieben(ok);
    if (ok && fuerHost) {
        // The host writes the card and reports nothing back: its number is stored first.
        ok = kartenNummerGespeichert(key, patient.GetasAnzeigeName(), gesehen, nummer, QString());
    }
    wiederOeffnen(key);
    if (!ok)
        return;
    int left = 0;
    int top = 0;
    belegungsPosition(left, top);
    if (fuerHost) {
        if (TExtDB* edb = GetedbOwner())
            edb->ChipKarteSchreiben(patient.GetasAnzeigeName(), key, quint32(nummer), left, top);
        return;
    }
    // Our own window waits for a card as long as staff need; the end closes it.
    schreibt.reset();
    std::unique_ptr<ChipCardWindow> fenster = createChipCardWindow(nummer, patient.GetasAnzeigeName());
    if (!fenster) {
        showError(QStringLiteral("Das Chipkarten-Fenster ist in diesem Programm nicht verfügbar."));
        return;
    }
    besitzerGeben(fenster.get(), this);
    if (dynamic_cast<PatVerwPositionOwner*>(owner_))
        fenster->SetPosition(left, top);
    fenster->ShowModal();
    // The patient's number changes only with a card that carries the new one: a window closed without
    // it leaves the card the patient has working.
    if (fenster->GeschriebeneNummer() == nummer)
        kartenNummerSpeichern(key, patient.GetasAnzeigeName(), gesehen, nummer);
}

bool TfrPatVerw::kartenNummerGespeichert(const QString& key, const QString& name, qint32 gesehen,
                                         qint32 nummer, const QString& wasNicht) {
    // The component checks, under the patient's row lock, that he still has the card seen here: while
    // the card was written another workstation may have given him one of its own, which stays valid.
    auto* edb = dynamic_cast<TExtDBKomplett*>(GetedbOwner());
    if (edb == nullptr) {
        showError(wasNicht.isEmpty() ? QStringLiteral("Die Chipkartennummer %1 wurde nicht gespeichert: Die "
                                                      "Datenbankkomponente ist nicht verfügbar.")
                                           .arg(nummer)
                                     : wasNicht);
        return false;
    }
    return edb->ChipKarteSpeichern(key, name, TExtDBKomplett::ChipKartenStand{gesehen}, nummer, wasNicht);
}

void TfrPatVerw::kartenNummerSpeichern(const QString& key, const QString& name, qint32 gesehen,
                                       qint32 nummer) {
    // The list's transaction holds nothing of the patient; it is ended so that the list shows the stored
    // number when it opens again.
    festgeschrieben(true);
    kartenNummerGespeichert(key, name, gesehen, nummer, LoadStr(kStrKarteNichtGespeichert).arg(nummer));
    wiederOeffnen(key);
}

void TfrPatVerw::acChipCardExecute(QObject*) {
    chipKarte(false);
}

void TfrPatVerw::bbtnChipCardClick(QObject*) {
    chipKarte(true);
}

void TfrPatVerw::acParamExportExecute(QObject*) {
    const QString key = AktuellerPatient();
    if (TExtDB* edb = GetedbOwner())
        edb->TrainingsDatenExport(key);
}

void TfrPatVerw::acSSCZuordnenExecute(QObject*) {
    if (dmPat == nullptr)
        return;
    dmPat->ibtaDefault.startIfInactive();
    const QString key = AktuellerPatient();
    TPatient patient(awTyp, dmPat, false);
    if (!patientGelesen(patient, key)) {
        wiederOeffnen(key);
        return;
    }
    if (TExtDB* edb = GetedbOwner()) {
        int left = -999999;
        int top = -999999;
        if (auto* belegung = dynamic_cast<PatVerwPositionOwner*>(owner_)) {
            left = belegung->FormLeft();
            top = belegung->FormTop();
        }
        edb->EKGZuordnen(patient.GetasAnzeigeName(), key, 0, left, top);
    }
}

void TfrPatVerw::dbgPatListDblClick(QObject*) {
    bearbeiten(Variante{.genExtId = false, .komponente = true, .trZuerst = true, .position = false});
}

void TfrPatVerw::bbtnEditClick(QObject*) {
    bearbeiten(Variante{.genExtId = false, .position = false});
}

void TfrPatVerw::bbtnPatNeuClick(QObject*) {
    neu(Variante{.genExtId = false, .position = false});
}

void TfrPatVerw::bbtnPatDelClick(QObject*) {
    loeschen(Variante{.genExtId = false, .komponente = true});
}

} // namespace orv
