/*
 * Shows a patient's examinations or, for awReha, the training list in a grid with sort boxes, text
 * previews and actions to edit or delete the current row. SetawTyp sets up the queries and titles
 * for one kind, ListeOeffnen binds and watches the matching dataset, and its record changes run
 * ListeAfterScroll, which updates the edit button and the previews. Sorting, editing and deleting
 * work on dmPat's default transaction and close and reopen the list around their work. A host
 * therefore sets dmPat before SetawTyp and ListeOeffnen; without it no list opens.
 */
#include "ui/patient/edfruauswahl.h"

#include "controls/extdbgrid.h"
#include "controls/QtRichText.h"
#include "controls/SuperButtonKomp.h"
#include "db/edcSysPar.h"
#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "db/FbQueryModel.h"
#include "db/SchemaScripts.h"
#include "platform/DateTime.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "records/edcUntersuchung.h"
#include "storage/extdbKomplett.h"

#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <memory>
#include <utility>

namespace orv {

namespace {

const QColor kFrameColour(51, 51, 51);
constexpr int kBreiteNormal = 790;
constexpr int kBreiteDetails = 1020;
constexpr int kHoehe = 300;

const QString kDlg = QStringLiteral("Dlg");
const QString kUAuswahl = QStringLiteral("UAuswahl");
const QString kSortierung = QStringLiteral("Sortierung");
const QString kErweitert = QStringLiteral("Erweitert");

// The grid's columns in their order, with the widths of the visible ones.
struct RuAuswahlSpalte {
    const char* field;
    int width; // 0: hidden
};
// The position in this table is the column number used by the methods below: 0 is the row key, 2
// the code that decides about editing, 5 the first visible column, where the grid cursor is put,
// and 7 to 9 the flags hidden for awReha. Inserting or moving an entry shifts all of these and the
// titles set in SetawTyp.
constexpr RuAuswahlSpalte kRuAuswahlSpalten[] = {
    {"VCSURROGAT_", 0},     {"VCPATSUR_", 0},        {"VCEREIGNIS_", 0},   {"VCSTATUS_", 0},
    {"VCTEXTLANG_", 0},     {"DTCREATEDATUM_", 122}, {"VCTEXTKURZ_", 202}, {"BBEFUNDET_", 36},
    {"BPATHOLOGISCH_", 30}, {"BXDTEXP_", 35},
};

// Dates and booleans get a fixed form that does not depend on the locale, so true reads "1" and
// false "0". Other values use their own string conversion; an invalid variant gives an empty text.
QString anzeigeText(const QVariant& v) {
    if (v.metaType().id() == QMetaType::QDateTime)
        return wallClockFromVariant(v).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return v.toString();
}

bool istUntersuchungsArt(TAnwendung aw) {
    return aw == awEKG || aw == awVetEKG || aw == awEKGHL7;
}

} // namespace

// Names the workstation under which the sort keys and the Details state are stored. A missing
// registry key or an unreadable value gives an empty name; saving and loading both ask here, so
// they agree on it.
QString UAuswWorkstationKey() {
    Registry reg;
    if (!reg.openKeyReadOnly(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB")))
        return QString();
    QString value;
    if (reg.readSetting(QStringLiteral("SysPar"), &value) != SettingRead::Read)
        return QString();
    return value;
}

TfrUAusw::TfrUAusw(QObject* owner, QWidget* parent) : QFrame(parent), owner_(owner), ownerGuard_(owner) {
    setObjectName(QStringLiteral("frUAusw"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kFrameColour);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    resize(kBreiteNormal, kHoehe);

    dbgUList = new TExtDBGrid(this);
    dbgUList->setObjectName(QStringLiteral("dbgUList"));
    dbgUList->SetOptions(dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs |
                         dgRowSelect | dgAlwaysShowSelection | dgConfirmDelete | dgCancelOnExit);
    for (const RuAuswahlSpalte& s : kRuAuswahlSpalten) {
        TColumn* c = dbgUList->AddColumn(QLatin1String(s.field));
        c->Visible = s.width > 0;
        if (s.width > 0)
            c->Width = s.width;
    }
    dbgUList->setGeometry(5, 5, 480, 235);
    connect(dbgUList, &QAbstractItemView::doubleClicked, this, [this] {
        if (OnGridDblClick)
            OnGridDblClick(dbgUList);
    });

    gbSortierung = new QGroupBox(QStringLiteral("Sortierung"), this);
    gbSortierung->setObjectName(QStringLiteral("gbSortierung"));
    gbSortierung->setGeometry(5, 245, 780, 50);
    const QStringList items = {QStringLiteral("<keine>"),          QStringLiteral("Datum"),
                               QStringLiteral("Untersuchungsart"), QStringLiteral("Befundet"),
                               QStringLiteral("Pathologisch"),     QStringLiteral("xDTExport")};
    QComboBox** combos[] = {&cbxSortierung1, &cbxSortierung2, &cbxSortierung3, &cbxSortierung4};
    for (int i = 0; i < 4; ++i) {
        auto* c = new QComboBox(gbSortierung);
        c->setObjectName(QStringLiteral("cbxSortierung%1").arg(i + 1));
        c->addItems(items);
        c->setGeometry(8 + i * 150, 18, 140, 22);
        // activated is emitted for a choice by the user, not for setCurrentIndex. Code that fills
        // the boxes can therefore set all four and then call cbxSortierungChange once, instead of
        // rebuilding the list for every box.
        connect(c, &QComboBox::activated, this, [this] { cbxSortierungChange(); });
        *combos[i] = c;
    }
    auto button = [](QWidget* box, const char* name, const QString& caption, int x, int y, int w) {
        auto* b = new TSuperButton(box);
        b->setObjectName(QLatin1String(name));
        b->SetCaption(caption);
        b->setGeometry(x, y, w, 25);
        b->Loaded();
        return b;
    };
    bbtnSortDefault =
        button(gbSortierung, "bbtnSortDefault", QStringLiteral("Standards&ortierung"), 610, 17, 150);
    bbtnSortDefault->SetOnClick([this](QObject*) { bbtnSortDefaultClick(); });

    auto vorschau = [this](const char* name, const QString& caption, int x, int y) {
        auto* box = new QGroupBox(caption, this);
        // The box takes its name from the editor without the first four letters: "dbreDiagnose"
        // gives "gbDiagnose".
        box->setObjectName(QStringLiteral("gb") + QLatin1String(name).mid(4));
        box->setGeometry(x, y, 245, 115);
        auto* e = new QTextEdit(box);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(true);
        e->setGeometry(5, 15, 235, 95);
        return e;
    };
    dbreDiagnose = vorschau("dbreDiagnose", QStringLiteral("Diagnose"), 490, 5);
    dbreMedikation = vorschau("dbreMedikation", QStringLiteral("Medikation"), 490, 125);
    dbreBefund = vorschau("dbreBefund", QStringLiteral("Befund"), 740, 5);
    dbreKommentar = vorschau("dbreKommentar", QStringLiteral("Kommentar"), 740, 125);

    bbtnEdit = button(this, "bbtnEdit", QStringLiteral("&Editieren"), 5, 300, 100);
    bbtnEdit->setVisible(false);
    bbtnEdit->SetOnClick([this](QObject*) { bbtnEditClick(); });
    bbtnTestDel = button(this, "bbtnTestDel", QString::fromUtf8("&Löschen"), 110, 300, 100);
    bbtnTestDel->SetOnClick([this](QObject*) { bbtnTestDelClick(); });
    bbtnHilfe = button(this, "bbtnHilfe", QStringLiteral("&Hilfe"), 215, 300, 100);
    // There is no help to show: disabled, not a button that does nothing.
    bbtnHilfe->SetEnabled(false);
    sbtnErweitert = button(this, "sbtnErweitert", QStringLiteral("Details"), 685, 300, 100);
    sbtnErweitert->SetAllowAllUp(true);
    sbtnErweitert->SetOnClick([this](QObject*) {
        // The state is flipped first, because sbtnErweitertClick reads it to choose the width and
        // to store it.
        sbtnErweitert->SetDown(!sbtnErweitert->GetDown());
        sbtnErweitertClick();
    });
    resize(kBreiteNormal, 330);
}

// The watch callback captures this frame, so it has to be removed before the frame goes; a dataset
// that lives longer would otherwise call into a destroyed object.
TfrUAusw::~TfrUAusw() {
    unwatch();
}

// An exception derived from std::exception ends here in a message box, so code after a guarded
// block still runs. The edit and delete handlers rely on that to put back the progress handler or
// reopen the list. Calls that guard themselves, such as SortierungSpeichern, do not stop the
// guarded block around them when they fail.
void TfrUAusw::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
}

QComboBox* TfrUAusw::combo(int index) const {
    switch (index) {
    case 0:
        return cbxSortierung1;
    case 1:
        return cbxSortierung2;
    case 2:
        return cbxSortierung3;
    default:
        return cbxSortierung4;
    }
}

DataSet* TfrUAusw::Liste() const {
    return gebunden_;
}

void TfrUAusw::unwatch() {
    if (gebunden_ && watchId_)
        gebunden_->unwatch(watchId_);
    watchId_ = 0;
}

void TfrUAusw::SetawTyp(TAnwendung kind) {
    awTyp = kind;
    if (dmPat) {
        // All four queries join the one transaction that the handlers below commit and restart, so
        // ending it there covers lists and counts alike.
        dmPat->mdUList.query().setTransaction(&dmPat->ibtaDefault);
        dmPat->ibquTrList.query().setTransaction(&dmPat->ibtaDefault);
        dmPat->ibquUCount.setTransaction(&dmPat->ibtaDefault);
        dmPat->ibquTrCount.setTransaction(&dmPat->ibtaDefault);
        // The date column in German form whatever the locale.
        dmPat->mdUList.setDisplayFormat(QStringLiteral("DTCREATEDATUM_"),
                                        QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        dmPat->ibquTrList.setDisplayFormat(QStringLiteral("DTCREATEDATUM_"),
                                           QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    auto titel = [this](int column, const QString& text) { dbgUList->Column(column)->Title.Caption = text; };
    // The findings, pathological and export flags belong to examinations; the training list has no such
    // fields, and their columns would show nothing but the field names as titles.
    for (int c = 7; c < 10; ++c)
        dbgUList->Column(c)->Visible = kind != awReha;
    if (istUntersuchungsArt(kind)) {
        quListe = dmPat ? &dmPat->mdUList : nullptr;
        titel(5, LoadStr(15118));
        titel(6, LoadStr(15119));
        titel(7, LoadStr(15129));
        titel(8, LoadStr(15130));
        titel(9, LoadStr(15131));
        // Entry 2 of the sort boxes names the same thing as column 6, so both take string 15119.
        // The training branch does the same with 15121, but for the first two boxes, since its
        // sort reads no others.
        for (int i = 0; i < 4; ++i)
            combo(i)->setItemText(2, LoadStr(15119));
    } else if (kind == awReha) {
        quListe = dmPat ? &dmPat->ibquTrList : nullptr;
        titel(5, LoadStr(15120));
        titel(6, LoadStr(15121));
        cbxSortierung1->setItemText(2, LoadStr(15121));
        cbxSortierung2->setItemText(2, LoadStr(15121));
    } else {
        titel(5, QStringLiteral("*#*"));
        titel(6, QStringLiteral("*#*"));
    }
    dbgUList->viewport()->update();
    dbgUList->horizontalHeader()->viewport()->update();
}

TExtDB* TfrUAusw::GetedbOwner() {
    return extDBAmongOwnersOrError(Owner(), "TfrUAusw");
}

// Reads the dataset's current row through the column's field name, so hidden columns such as the
// key work too. The result is empty when no list is bound, the list is closed or has no current
// row, or the column or field is unknown. Callers take an empty key to mean that there is no row
// to work on.
QString TfrUAusw::SpaltenText(int column) const {
    if (!gebunden_ || !gebunden_->active() || gebunden_->recNo() < 0 || column < 0 ||
        column >= dbgUList->ColumnCount())
        return QString();
    const int col = gebunden_->fieldIndex(dbgUList->Column(column)->FieldName);
    if (col < 0)
        return QString();
    QAbstractItemModel* m = gebunden_->model();
    return anzeigeText(m->data(m->index(gebunden_->recNo(), col), Qt::EditRole));
}

// Unbinding empties the previews at once, since VorschauFuellen returns early from then on and
// would leave an examination's texts standing beside the training list.
void TfrUAusw::bindeVorschau(bool bound) {
    vorschauGebunden_ = bound;
    if (!bound)
        VorschauLeeren();
}

void TfrUAusw::VorschauLeeren() {
    for (QTextEdit* e : {dbreDiagnose, dbreMedikation, dbreBefund, dbreKommentar})
        e->clear();
}

void TfrUAusw::VorschauFuellen() {
    if (!vorschauGebunden_ || !gebunden_)
        return;
    // Row -1 stands for a closed list. As with a missing field, bytes then stays empty below and
    // the preview is cleared, so no text of an earlier record remains.
    const int row = gebunden_->active() ? gebunden_->recNo() : -1;
    QAbstractItemModel* m = gebunden_->model();
    const std::pair<QTextEdit*, const char*> felder[] = {{dbreDiagnose, "BLDIAGNOSE_"},
                                                         {dbreMedikation, "BLMEDIKATION_"},
                                                         {dbreBefund, "BLBEFUND_"},
                                                         {dbreKommentar, "BLKOMMENTAR_"}};
    for (const auto& [edit, field] : felder) {
        const int col = gebunden_->fieldIndex(QLatin1String(field));
        QByteArray bytes;
        if (row >= 0 && col >= 0) {
            const QVariant v = m->data(m->index(row, col), Qt::EditRole);
            // Byte arrays reach the rich text loader unchanged; a detour through QString could
            // alter bytes that are not valid text. Other types are passed as UTF-8.
            bytes = v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
        }
        if (bytes.isEmpty())
            edit->clear();
        else
            loadRichTextDocument(bytes, *edit->document());
    }
}

// Binds, opens and positions the list for the current kind; other kinds and a missing dataset
// leave everything as it is. The default sort click leads through cbxSortierungChange back into
// this method with false, so the list is rebuilt before the search for asUSur starts. That search
// walks the rows from the first and stops at the end when the key is not there.
void TfrUAusw::ListeOeffnen(bool bStandardSortierung, const QString& asUSur) {
    if (!dmPat)
        return;
    guarded([&] {
        DataSet* liste = nullptr;
        if (istUntersuchungsArt(awTyp)) {
            liste = dmPat->dsUList.dataSet();
            bindeVorschau(true);
        } else if (awTyp == awReha) {
            liste = dmPat->dsTrList.dataSet();
            bindeVorschau(false);
        } else {
            return;
        }
        if (!liste)
            return;
        // The old watch is removed while gebunden_ still points to the dataset that issued its id;
        // after the assignment below, the id would be given to the wrong dataset.
        unwatch();
        gebunden_ = liste;
        dbgUList->SetDataSource(liste);
        watchId_ = liste->watch([this, liste](DataSet::Event event) {
            if (event == DataSet::Destroyed) {
                // The comparison makes sure that the end of this dataset does not clear a binding
                // to another one.
                if (gebunden_ == liste) {
                    gebunden_ = nullptr;
                    watchId_ = 0;
                }
                return;
            }
            if (event == DataSet::RecordChanged)
                ListeAfterScroll();
        });
        liste->setActive(true);
        // Called directly as well, so that the edit button and the previews fit the opened list
        // even if opening reports no record change.
        ListeAfterScroll();
        if (bStandardSortierung)
            bbtnSortDefault->Click();
        if (!asUSur.isEmpty() && gebunden_) {
            gebunden_->first();
            while (!gebunden_->eof() && SpaltenText(0) != asUSur)
                gebunden_->next();
        }
    });
}

// The watch is removed first, so that closing does not run ListeAfterScroll on a list that is
// going away. Errors of every type are dropped here, and callers go on to end or restart the
// transaction. Afterwards SpaltenText gives empty texts, so a key needed for reopening must be
// read before this call.
void TfrUAusw::ListeSchliessen() {
    try {
        if (gebunden_) {
            unwatch();
            gebunden_->setActive(false);
        }
    } catch (...) {
    }
    VorschauLeeren();
}

void TfrUAusw::ListeAfterScroll() {
    // The grid's cursor stays in a visible column: a cursor left in the hidden key column would be moved
    // to the first row when the grid gets the focus.
    if (gebunden_ && gebunden_->active() && dbgUList->model() && dbgUList->selectionModel()) {
        const int row = gebunden_->recNo();
        const QModelIndex cur = dbgUList->currentIndex();
        // The grid cursor moves only when it is on another row or in a hidden column. A position
        // that already fits is left alone, so a repeated call for the same record changes nothing.
        if (row >= 0 && row < dbgUList->model()->rowCount() &&
            (cur.row() != row || dbgUList->isColumnHidden(cur.column())))
            dbgUList->selectionModel()->setCurrentIndex(dbgUList->model()->index(row, 5),
                                                        QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
    }
    const QString code = SpaltenText(2);
    // Editing needs a row whose code does not begin with "UA": "UA1" disables the button, and so
    // does the empty code of a list without a current row.
    bbtnEdit->SetEnabled(!code.isEmpty() && !code.startsWith(QLatin1String("UA")));
    VorschauFuellen();
}

// Rebuilds the list after a change of the sort boxes: store the choice, remember the row, close,
// set the new SQL, and reopen on the same row. The transaction is committed once after closing and
// again after the SQL is set, so the reopened list reads in a newly started one.
void TfrUAusw::cbxSortierungChange() {
    // A box without a choice has index -1, which would go into the sort enum and the stored
    // settings. It becomes 0, the "<keine>" entry. This also catches a stored number beyond the
    // six entries, for which setCurrentIndex leaves the box without a choice.
    for (int i = 0; i < 4; ++i)
        if (combo(i)->currentIndex() < 0)
            combo(i)->setCurrentIndex(0);
    if (!dmPat)
        return;
    fb::Transaction& tr = dmPat->ibtaDefault;
    guarded([&] {
        tr.startIfInactive();
        SortierungSpeichern();
        // The key has to be read while the list is still open; after ListeSchliessen it would be
        // empty and the user's row would be lost.
        const QString key = SpaltenText(0);
        ListeSchliessen();
        if (tr.active())
            tr.commit();
        tr.startIfInactive();
        if (istUntersuchungsArt(awTyp)) {
            QList<TUListSort> sort;
            // The box index is cast straight to the sort enum, so the order of the entries added
            // in the constructor must match the order of TUListSort, and for the training list
            // that of TTrListSort.
            for (int i = 0; i < 4; ++i)
                sort << TUListSort(combo(i)->currentIndex());
            dmPat->SetUListSQL(sort);
        } else if (awTyp == awReha) {
            dmPat->SetTrListSQL(
                {TTrListSort(cbxSortierung1->currentIndex()), TTrListSort(cbxSortierung2->currentIndex())});
        }
        if (tr.active())
            tr.commit();
        tr.startIfInactive();
        ListeOeffnen(false, key);
    });
}

// The boxes get the entries 1 to 4: date, kind, findings and pathological. This differs from the
// values SortierungLaden uses when nothing is stored, where the fourth key is none.
void TfrUAusw::bbtnSortDefaultClick() {
    for (int i = 0; i < 4; ++i)
        combo(i)->setCurrentIndex(i + 1);
    cbxSortierungChange();
}

void TfrUAusw::SortierungSpeichern() {
    TExtDB* edb = GetedbOwner();
    if (!edb)
        return;
    guarded([&] {
        const QString w = UAuswWorkstationKey();
        for (int i = 0; i < 4; ++i)
            edb->SetSysParInt(kDlg, kUAuswahl, kSortierung, QString::number(i + 1), w,
                              combo(i)->currentIndex());
        // The Details row has the workstation where the sort rows have the key number, and its
        // last key is empty. SortierungLaden builds the same keys; a change on one side alone
        // would make it miss the stored values.
        edb->SetSysParInt(kDlg, kUAuswahl, kErweitert, w, QString(), sbtnErweitert->GetDown() ? 1 : 0);
    });
}

void TfrUAusw::SortierungLaden() {
    TExtDB* edb = GetedbOwner();
    if (!edb)
        return;
    guarded([&] {
        const QString w = UAuswWorkstationKey();
        // The fourth key's default is none, as on first use.
        QList<SysParKeys> zeilen;
        for (int i = 0; i < 4; ++i)
            zeilen.append({kDlg, kUAuswahl, kSortierung, QString::number(i + 1), w});
        zeilen.append({kDlg, kUAuswahl, kErweitert, w, QString()});
        // The five rows in one go: one transaction instead of one connection each.
        const QList<int> werte = GetSysParInts(*edb, zeilen, {1, 2, 3, 0, 0});
        for (int i = 0; i < 4; ++i)
            combo(i)->setCurrentIndex(werte.value(i));
        // The button is set before cbxSortierungChange, because that call stores the sort keys
        // together with the Details state. In the other order the value just loaded would be
        // overwritten with the button's old state.
        sbtnErweitert->SetDown(werte.value(4) != 0);
        cbxSortierungChange();
        BreiteAnpassen();
    });
}

void TfrUAusw::sbtnErweitertClick() {
    BreiteAnpassen();
    SortierungSpeichern();
}

// Changes the width and keeps the height, then puts the Details button 5 pixels from the right
// edge: with its width of 100 it stands at 685 in the normal form and at 915 in the wide one.
void TfrUAusw::BreiteAnpassen() {
    if (sbtnErweitert->GetDown()) {
        resize(kBreiteDetails, height());
    } else {
        resize(kBreiteNormal, height());
    }
    // The previews right of the grid show only in the wide form.
    sbtnErweitert->move(width() - sbtnErweitert->width() - 5, sbtnErweitert->y());
}

void TfrUAusw::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The four previews share the room right of the grid in two columns, so that "Befund" and
    // "Kommentar" stay readable in the narrow form as well as in the wide one.
    const int links = dbgUList->geometry().right() + 5;
    // With the grid at 5 and 480 wide, its right edge is 484 and links is 489. A width of 790 then
    // gives columns of (790 - 489 - 10) / 2 = 145 pixels, and 1020 gives 260. The lower limit of
    // 60 keeps the sizes positive when a host makes the frame very narrow.
    const int spalte = std::max(60, (width() - links - 10) / 2);
    const std::pair<QTextEdit*, QPoint> lage[] = {
        {dbreDiagnose, {0, 0}}, {dbreMedikation, {0, 1}}, {dbreBefund, {1, 0}}, {dbreKommentar, {1, 1}}};
    for (const auto& [e, zelle] : lage) {
        QWidget* box = e->parentWidget();
        box->setGeometry(links + zelle.x() * (spalte + 5), 5 + zelle.y() * 120, spalte, 115);
        e->setGeometry(5, 15, spalte - 10, 95);
    }
    if (OnFrameResize)
        OnFrameResize(this);
}

void TfrUAusw::bbtnEditClick() {
    TExtDB* edb = GetedbOwner();
    if (!edb || !dmPat)
        return;
    const QString key = SpaltenText(0);
    // Without a current row there is nothing to edit.
    if (key.isEmpty())
        return;
    // The progress handler is taken away while the examination is loaded and edited, and kept in
    // gemerkt until the end.
    TDBProgressEvent gemerkt = std::exchange(edb->OnDBProgress, TDBProgressEvent());
    guarded([&] {
        const QString code = SpaltenText(2);
        fb::Transaction& tr = dmPat->ibtaDefault;
        tr.startIfInactive();
        bool ok = false;
        std::unique_ptr<TUntersuchung> u(edb->UntersuchungDirektLaden(key, code, true));
        // If nothing could be loaded, ok stays false and the transaction is rolled back below.
        if (u)
            ok = edb->UntersuchungKommentieren(u.get(), &tr, false);
        // The record is released before the list closes and the transaction it was edited in ends.
        u.reset();
        ListeSchliessen();
        if (tr.active()) {
            if (ok)
                tr.commit();
            else
                tr.rollback();
        }
        tr.startIfInactive();
        ListeOeffnen(false, key);
    });
    // Reached after a caught error too. The handler goes back only if none was installed
    // meanwhile, so a newer one is not overwritten.
    if (!edb->OnDBProgress)
        edb->OnDBProgress = std::move(gemerkt);
}

// Deletes the current examination or training after a confirmation. The key is read before the
// question, so the row that was current at the click is the one deleted, whatever the list does
// while the box is open.
void TfrUAusw::bbtnTestDelClick() {
    const QString key = SpaltenText(0);
    // An empty list names no row: nothing is asked and nothing deleted.
    if (key.isEmpty() || !dmPat)
        return;
    if (showMessage(LoadStr(15117), QString::fromUtf8("Bestätigung"),
                    MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL) != IDYES)
        return;
    TExtDB* edb = GetedbOwner();
    guarded([&] {
        auto u = std::make_unique<TUntersuchung>(QString(), nullptr);
        if (edb)
            u->SetedbAkt(edb);
        u->esPK->vWert = key;
        fb::Transaction& tr = dmPat->ibtaDefault;
        tr.startIfInactive();
        bool ok = false;
        try {
            ok = u->DeleteFromDB(&dmPat->ibdbZelkova, quListe, &tr);
        } catch (...) {
            // The rollback comes before the error travels on to the message box. Otherwise the
            // transaction would stay active, and the startIfInactive below would carry on with a
            // half-done delete.
            if (tr.active())
                tr.rollback();
            throw;
        }
        if (tr.active()) {
            if (ok)
                tr.commit();
            else
                tr.rollback();
        }
        // The recordings of the deleted rows go once the delete is committed.
        if (ok) {
            // Files cannot be brought back by a rollback, so they wait for the commit. The cast
            // gives null without a database component or with one of another type, and the queue
            // is then left alone.
            if (auto* komplett = dynamic_cast<TExtDBKomplett*>(edb)) {
                const QString folder = komplett->RohdatenOrdner();
                try {
                    // Without a folder, or in one that is not the database's (an empty mount point), the
                    // queue stays: emptying it would forget files that exist.
                    if (!folder.isEmpty() && komplett->rawFolderReadRefusal(folder).isEmpty())
                        schema::deleteQueuedRawFiles(dmPat->ibdbZelkova, folder);
                } catch (const std::exception&) {
                    // The queue stays; the next committed delete removes them.
                }
            }
        }
    });
    // Runs after success, refusal and error alike, so the list shows what the database now holds.
    // Starting the transaction has a guard of its own, so its failure is shown and the reopening
    // is still tried; no key is passed, as the deleted row cannot be found again.
    ListeSchliessen();
    guarded([&] { dmPat->ibtaDefault.startIfInactive(); });
    ListeOeffnen(false, QString());
}

} // namespace orv
