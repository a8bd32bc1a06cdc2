/*
 * Lets the user assemble a text from stored text modules and maintain those modules in the same
 * modal window. TextBausteinDataSet wraps the query model for the grid and the navigator, posting
 * a pending edit before the position changes and turning exceptions from its guarded calls into a
 * message. showEvent binds the controls and opens the modules; from then on dataset events run
 * KontrollgitterAnzeigen, which lays the two edits over the current module's row. Insert copies
 * what those edits hold into the chosen list, and the list buttons rebuild asErgebnis_ from it.
 * Typed changes reach the fields through the beforePost hook, and done closes the modules.
 */
#include "ui/patient/edfmTextBausteine.h"

#include "controls/extdbgrid.h"
#include "controls/ExtDBNavigator.h"
#include "controls/ShellLook.h"
#include "controls/StringGrid.h"
#include "controls/SuperButtonKomp.h"
#include "db/eddmPatient.h"
#include "db/FbQueryModel.h"
#include "platform/Error.h"
#include "platform/MessageService.h"
#include "platform/Win1252.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>

namespace orv {

namespace {

constexpr int kTextBausteineClientWidth = 475;
constexpr int kTextBausteineClientHeight = 372;
// Modules shown at once on the edit page. The arrays zeilen_, zeilenNamen_ and zeilenTexte_ are
// indexed up to this count, so they need at least as many elements.
constexpr int kZeilen = 4;
// The tab pane's style sheet repeats this colour as #333333; change both together.
const QColor kTextBausteineWindowColour(0x33, 0x33, 0x33); // 3355443
const QString kName = QStringLiteral("VCKEY3_");
const QString kText = QStringLiteral("BLINHALT_");

// A module's text as stored (Windows line breaks) and as an edit shows it.
QString alsAnzeige(const QVariant& value) {
    // A byte array is decoded from Windows-1252; other types go through toString, which gives an
    // empty string for a null value.
    QString text =
        value.typeId() == QMetaType::QByteArray ? fromWin1252(value.toByteArray()) : value.toString();
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// Turns line breaks back into the stored form. Existing pairs are first reduced to a single line
// feed, since otherwise "\r\n" would become "\r\r\n"; so "a\r\nb\nc" gives "a\r\nb\r\nc", and
// applying it twice changes nothing more.
QString alsGespeichert(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// The dataset as the window's controls use it

TextBausteinDataSet::TextBausteinDataSet(FbQueryModel& dataSet) : ds_(dataSet) {
    // Passes the model's events on to this wrapper's own watchers, except Destroyed. The model is
    // held by reference and must outlive the wrapper, whose destructor still calls it.
    watchId_ = ds_.watch([this](Event e) {
        if (e != Destroyed)
            notify(e);
    });
}

TextBausteinDataSet::~TextBausteinDataSet() {
    // The watcher captured this wrapper, so it must not stay registered once the wrapper is gone.
    ds_.unwatch(watchId_);
}

// Runs an action, shows a std::exception as a message instead of passing it on, and keeps the
// outcome in ok_. The void methods have no result of their own, so leaveEditing reads ok_ to learn
// how post went.
bool TextBausteinDataSet::guarded(const std::function<void()>& action) {
    try {
        action();
        ok_ = true;
    } catch (const std::exception& e) {
        ok_ = false;
        showError(messageOf(e));
    }
    return ok_;
}

// Asks whether the current record may be left. A pending edit is posted first; if that fails the
// answer is false and the caller skips its move, so next() then shows the message without
// advancing.
bool TextBausteinDataSet::leaveEditing() {
    if (!ds_.editing())
        return true;
    post();
    return ok_;
}

QAbstractItemModel* TextBausteinDataSet::model() const {
    return ds_.model();
}
QStringList TextBausteinDataSet::fieldNames() const {
    return ds_.fieldNames();
}
bool TextBausteinDataSet::active() const {
    return ds_.active();
}
void TextBausteinDataSet::setActive(bool value) {
    guarded([&] { ds_.setActive(value); });
}
TDataSetState TextBausteinDataSet::state() const {
    return ds_.state();
}
bool TextBausteinDataSet::canModify() const {
    return ds_.canModify();
}
int TextBausteinDataSet::recNo() const {
    return ds_.recNo();
}
void TextBausteinDataSet::setRecNo(int row) {
    // Choosing the row that is already current does nothing, so it does not post an edit in
    // progress.
    if (row != ds_.recNo() && leaveEditing())
        guarded([&] { ds_.setRecNo(row); });
}
bool TextBausteinDataSet::bof() const {
    return ds_.bof();
}
bool TextBausteinDataSet::eof() const {
    return ds_.eof();
}
void TextBausteinDataSet::first() {
    if (leaveEditing())
        guarded([&] { ds_.first(); });
}
void TextBausteinDataSet::prior() {
    if (leaveEditing())
        guarded([&] { ds_.prior(); });
}
void TextBausteinDataSet::next() {
    if (leaveEditing())
        guarded([&] { ds_.next(); });
}
void TextBausteinDataSet::last() {
    if (leaveEditing())
        guarded([&] { ds_.last(); });
}
void TextBausteinDataSet::insert() {
    if (leaveEditing())
        guarded([&] { ds_.insert(); });
}
// Unlike the moves and insert, this does not post first: changes to a record about to be deleted
// need not be stored.
void TextBausteinDataSet::remove() {
    guarded([&] { ds_.remove(); });
}
void TextBausteinDataSet::edit() {
    guarded([&] { ds_.edit(); });
}
void TextBausteinDataSet::post() {
    guarded([&] {
        // Returns from the lambda only, so posting without a pending edit counts as success in
        // ok_.
        if (!ds_.editing())
            return;
        // The window's edits are plain Qt controls without a link to the fields, so the hook has
        // to copy their text before the post. It runs inside guarded: if it throws, nothing is
        // posted.
        if (beforePost)
            beforePost();
        ds_.post();
    });
}
void TextBausteinDataSet::cancel() {
    guarded([&] { ds_.cancel(); });
}
void TextBausteinDataSet::refresh() {
    if (leaveEditing())
        guarded([&] { ds_.refresh(); });
}

// ---------------------------------------------------------------------------------------------------
// Window

TfmTextBausteine::TfmTextBausteine(TExtDB* owner, const QString& sprache, TdmPat* dm, QWidget* parent)
    : QDialog(parent), asSprache(sprache), dmPat(dm), owner_(owner) {
    setObjectName(QStringLiteral("fmTextBausteine"));
    setWindowTitle(QStringLiteral("Textbausteine"));
    setFixedSize(kTextBausteineClientWidth, kTextBausteineClientHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kTextBausteineWindowColour);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(8, 8, kTextBausteineClientWidth - 16, kTextBausteineClientHeight - 64);
    PageControl1->setStyleSheet(
        QStringLiteral("QTabWidget::pane { background: #333333; border: 1px solid #595959; }"
                       "QTabBar::tab { background: %1; color: black; padding: 3px 12px; }"
                       "QTabBar::tab:selected { background: %2; color: maroon; font-weight: bold; }")
            .arg(shellTabColour(false).name(), shellTabColour(true).name()));

    // "Auswählen": the stored modules on the left, the chosen list and the result on the right.
    auto* tsAuswaehlen = new QWidget;
    tsAuswaehlen->setObjectName(QStringLiteral("tsAuswaehlen"));
    tsAuswaehlen->setAutoFillBackground(true);
    tsAuswaehlen->setPalette(pal);
    PageControl1->addTab(tsAuswaehlen, QStringLiteral("Auswählen"));
    dbgNamen = new TExtDBGrid(tsAuswaehlen);
    dbgNamen->setObjectName(QStringLiteral("dbgNamen"));
    dbgNamen->setGeometry(6, 6, 160, 274);
    dbgNamen->SetOptions(dgTitles | dgColumnResize | dgColLines | dgRowLines | dgRowSelect |
                         dgAlwaysShowSelection);
    connect(dbgNamen, &QAbstractItemView::doubleClicked, this, [this] { bbtnInsertClick(); });

    // Builds a button on the given page and ties it to a member function. The handler is captured
    // by value because the parameter no longer exists when a click arrives.
    auto button = [this](QWidget* seite, const char* name, const char* caption, const QRect& r,
                         void (TfmTextBausteine::*handler)()) {
        auto* b = new TSuperButton(seite);
        b->setObjectName(QLatin1String(name));
        b->SetCaption(QString::fromUtf8(caption));
        b->setGeometry(r);
        b->SetOnClick([this, handler](QObject*) {
            // Exceptions must not travel through Qt's event handling, so they end here as a
            // message.
            try {
                (this->*handler)();
            } catch (const std::exception& e) {
                showError(messageOf(e));
            }
        });
        b->Loaded();
        return b;
    };
    bbtnInsert = button(tsAuswaehlen, "bbtnInsert", "&Ein&fügen", QRect(172, 6, 90, 26),
                        &TfmTextBausteine::bbtnInsertClick);
    bbtnDelete = button(tsAuswaehlen, "bbtnDelete", "&Entfernen", QRect(172, 38, 90, 26),
                        &TfmTextBausteine::bbtnDeleteClick);
    bbtnUp =
        button(tsAuswaehlen, "bbtnUp", "A&ufwärts", QRect(172, 70, 90, 26), &TfmTextBausteine::bbtnUpClick);
    bbtnDown = button(tsAuswaehlen, "bbtnDown", "A&bwärts", QRect(172, 102, 90, 26),
                      &TfmTextBausteine::bbtnDownClick);

    sgNamen = new TStringGrid(tsAuswaehlen);
    sgNamen->setObjectName(QStringLiteral("sgNamen"));
    sgNamen->setGeometry(268, 6, 184, 134);
    // Column 0 shows the name; column 1, with width 0, carries the module's text. The grid is thus
    // the only store of the chosen list, and name and text move together.
    sgNamen->SetColCount(2);
    sgNamen->SetFixedCols(0);
    sgNamen->SetFixedRows(0);
    // The single row at the start is the empty end row that Auswahl leaves out and SetRows always
    // restores.
    sgNamen->SetRowCount(1);
    sgNamen->SetOptions(goRowSelect);
    sgNamen->SetColWidth(0, 180);
    sgNamen->SetColWidth(1, 0);
    sgNamen->SetCurrentCell(0, 0);
    connect(sgNamen, &QAbstractItemView::doubleClicked, this, [this] { bbtnDeleteClick(); });

    memResult = new QPlainTextEdit(tsAuswaehlen);
    memResult->setObjectName(QStringLiteral("memResult"));
    memResult->setGeometry(172, 146, 280, 134);
    memResult->setReadOnly(true);

    // "Bearbeiten": the navigator over four modules at a time; the current one takes the edits.
    auto* tsBearbeiten = new QWidget;
    tsBearbeiten->setObjectName(QStringLiteral("tsBearbeiten"));
    tsBearbeiten->setAutoFillBackground(true);
    tsBearbeiten->setPalette(pal);
    PageControl1->addTab(tsBearbeiten, QStringLiteral("Bearbeiten"));
    dbnavTBSt = TextBausteinNavigator(tsBearbeiten, "dbnavTBSt", QPoint(6, 6));

    dbcgTextBausteine = new QWidget(tsBearbeiten);
    dbcgTextBausteine->setObjectName(QStringLiteral("dbcgTextBausteine"));
    dbcgTextBausteine->setGeometry(6, 36, 446, 244);
    // 244 / 4 gives rows of 61 pixels, which leaves 31 for the text label.
    const int zeilenHoehe = 244 / kZeilen;
    for (int i = 0; i < kZeilen; ++i) {
        auto* zeile = new QWidget(dbcgTextBausteine);
        zeile->setObjectName(QStringLiteral("dbcgZeile%1").arg(i));
        zeile->setGeometry(0, i * zeilenHoehe, 446, zeilenHoehe);
        auto* lbName = new QLabel(QStringLiteral("Name"), zeile);
        lbName->setGeometry(4, 4, 40, 20);
        auto* lbText = new QLabel(QStringLiteral("Text"), zeile);
        lbText->setGeometry(4, 28, 40, 20);
        zeilenNamen_[size_t(i)] = new QLabel(zeile);
        zeilenNamen_[size_t(i)]->setGeometry(48, 4, 390, 20);
        zeilenTexte_[size_t(i)] = new QLabel(zeile);
        zeilenTexte_[size_t(i)]->setGeometry(48, 26, 390, zeilenHoehe - 30);
        zeilenTexte_[size_t(i)]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The labels do not take mouse presses, so a click on them also arrives at the row and its
        // filter.
        zeile->installEventFilter(this);
        zeilen_[size_t(i)] = zeile;
    }
    // One pair of edits serves all four rows. They are children of the container, not of a row, so
    // that KontrollgitterAnzeigen can move them to the current module.
    dbedTBName = new QLineEdit(dbcgTextBausteine);
    dbedTBName->setObjectName(QStringLiteral("dbedTBName"));
    // The name column holds 30 characters.
    dbedTBName->setMaxLength(30);
    dbmemTBText = new QPlainTextEdit(dbcgTextBausteine);
    dbmemTBText->setObjectName(QStringLiteral("dbmemTBText"));

    BitBtn1 = button(this, "BitBtn1", "&OK",
                     QRect(kTextBausteineClientWidth - 250, kTextBausteineClientHeight - 46, 113, 30),
                     &TfmTextBausteine::BitBtn1Click);
    BitBtn2 = button(this, "BitBtn2", "&Abbrechen",
                     QRect(kTextBausteineClientWidth - 125, kTextBausteineClientHeight - 46, 113, 30),
                     &TfmTextBausteine::BitBtn2Click);

    // Without a data module dataSet_ stays null; the window then opens empty and inserting does
    // nothing.
    if (dmPat) {
        dataSet_ = std::make_unique<TextBausteinDataSet>(dmPat->ibdsTextBausteine);
        dataSet_->beforePost = [this] { EditorenSchreiben(); };
        watchId_ = dataSet_->watch([this](DataSet::Event e) {
            if (e != DataSet::Destroyed)
                KontrollgitterAnzeigen();
        });
    }
    // No dataset is open yet, so this shows just the first row with empty, read-only edits.
    KontrollgitterAnzeigen();
}

TfmTextBausteine::~TfmTextBausteine() {
    // Unwatched first, so that no dataset event can call KontrollgitterAnzeigen while the window
    // is being taken down. The detaching below is needed because members are destroyed before
    // QDialog's base deletes the child controls.
    if (dataSet_)
        dataSet_->unwatch(watchId_);
    // The controls go before the dataset they show.
    dbgNamen->SetDataSource(nullptr);
    dbnavTBSt->SetDataSource(nullptr);
}

// Presets the result without touching the chosen list. The next rebuild from the list replaces
// this text.
void TfmTextBausteine::SetErgebnis(const QString& asText) {
    asErgebnis_ = asText;
    memResult->setPlainText(asText);
}

// Centres the window on the primary screen's free area and returns the code given to done. With a
// free area of 1920 x 1040 at the origin the window goes to 959 - 237 = 722, 519 - 185 = 334.
int TfmTextBausteine::ShowModal() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    return exec();
}

void TfmTextBausteine::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show event can come more than once; with the modules already open there is nothing to bind
    // or load again.
    if (!dmPat || dataSet_->active())
        return;
    dbnavTBSt->SetDataSource(dataSet_.get());
    dbgNamen->SetDataSource(dataSet_.get());
    try {
        dmPat->OpenTextBausteine(asSprache);
    } catch (const std::exception& e) {
        // After a failed open the window stays up, and KontrollgitterAnzeigen copes with an
        // inactive dataset.
        showError(messageOf(e));
    }
    dbgNamen->ClearColumns();
    dbgNamen->AddColumn(kName, QStringLiteral("Name"))->Width = 140;
    sgNamen->SetColWidth(1, 0);
    KontrollgitterAnzeigen();
}

// The common end of OK, Abbrechen, Escape and the close box. A failure to close the modules is
// reported but does not keep the window open.
void TfmTextBausteine::done(int result) {
    // Posted module edits stay whatever closes the window; an edit not posted is dropped.
    if (dmPat) {
        try {
            dmPat->CloseTextBausteine();
        } catch (const std::exception& e) {
            showError(messageOf(e));
        }
    }
    QDialog::done(result);
}

// Reopens the module list, starting the transaction if needed, and moves to the last record. Works
// on the query directly instead of through dataSet_, so it catches errors itself. Grid painting is
// off meanwhile and must be switched on again on both the success and the error path.
bool TfmTextBausteine::ListeOeffnen() {
    FbQueryModel* ds = dmPat ? &dmPat->ibdsTextBausteine : nullptr;
    if (!ds)
        return false;
    try {
        ds->close();
        dmPat->ibtaTextBausteine.startIfInactive();
        dbgNamen->setUpdatesEnabled(false);
        ds->open();
        ds->last();
        dbgNamen->setUpdatesEnabled(true);
        return true;
    } catch (const std::exception& e) {
        dbgNamen->setUpdatesEnabled(true);
        showError(messageOf(e));
        return false;
    }
}

// Closes the query before committing, and commits only a transaction that is active. False means
// no data module or an error already shown.
bool TfmTextBausteine::ListeSchliessen() {
    if (!dmPat)
        return false;
    try {
        dmPat->ibdsTextBausteine.close();
        if (dmPat->ibtaTextBausteine.active())
            dmPat->ibtaTextBausteine.commit();
        return true;
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return false;
    }
}

// Reads a field by row number, not from the current record. Rows outside those fetched so far give
// an empty string.
QString TfmTextBausteine::feldText(int row, const QString& field) const {
    if (!dmPat || row < 0 || row >= dmPat->ibdsTextBausteine.fetchedCount())
        return QString();
    return alsAnzeige(dmPat->ibdsTextBausteine.value(row, field));
}

// ---- The chosen list -----------------------------------------------------------------------------------

QList<QPair<QString, QString>> TfmTextBausteine::Auswahl() const {
    QList<QPair<QString, QString>> rows;
    // Stops before the empty end row: a grid of one row gives an empty list, a grid of three gives
    // rows 0 and 1.
    for (int r = 0; r + 1 < sgNamen->RowCount(); ++r)
        rows.append({sgNamen->Cell(0, r), sgNamen->Cell(1, r)});
    return rows;
}

void TfmTextBausteine::SetRows(const QList<QPair<QString, QString>>& rows, int current) {
    // The list always ends with the empty row where the next module goes.
    sgNamen->SetRowCount(int(rows.size()) + 1);
    for (int r = 0; r < int(rows.size()); ++r) {
        sgNamen->SetCell(0, r, rows[r].first);
        sgNamen->SetCell(1, r, rows[r].second);
    }
    // Cleared explicitly because the row may have held a module before: when three modules shrink
    // to two, row 2 becomes the end row.
    sgNamen->SetCell(0, int(rows.size()), QString());
    sgNamen->SetCell(1, int(rows.size()), QString());
    // The end row is a valid position, hence the upper limit size and not size - 1.
    sgNamen->SetCurrentCell(0, qBound(0, current, int(rows.size())));
}

void TfmTextBausteine::ErgebnisNeuAufbauen() {
    // Each module's text as lines added to a memo: followed by a line break.
    QString ergebnis;
    // Modules "a" and "b" give "a\r\nb\r\n". asErgebnis_ keeps the Windows line breaks, while the
    // memo gets single line feeds.
    for (const auto& row : Auswahl())
        ergebnis += alsGespeichert(row.second) + QLatin1String("\r\n");
    asErgebnis_ = ergebnis;
    memResult->setPlainText(alsAnzeige(ergebnis));
}

void TfmTextBausteine::bbtnInsertClick() {
    // The module as the view shows it; without a current module there is nothing to take.
    if (!dataSet_ || !dataSet_->active() || dataSet_->recNo() < 0)
        return;
    QList<QPair<QString, QString>> rows = Auswahl();
    // The new module goes before the selected row, or at the end when the end row is selected. In
    // A, B with row 1 selected, N gives A, N, B.
    const int y = qBound(0, sgNamen->Row(), int(rows.size()));
    rows.insert(y, {dbedTBName->text(), alsGespeichert(dbmemTBText->toPlainText())});
    // Selects the row after the new module, so that repeated inserts line up in the order they
    // were made.
    SetRows(rows, y + 1);
    ErgebnisNeuAufbauen();
}

void TfmTextBausteine::bbtnDeleteClick() {
    QList<QPair<QString, QString>> rows = Auswahl();
    const int y = sgNamen->Row();
    // The end row is not a module and cannot be deleted.
    if (y < 0 || y >= int(rows.size()))
        return;
    rows.removeAt(y);
    // Moves the selection to the module before the deleted one, or keeps row 0 when the first was
    // deleted.
    SetRows(rows, y > 0 ? y - 1 : 0);
    ErgebnisNeuAufbauen();
}

void TfmTextBausteine::bbtnUpClick() {
    QList<QPair<QString, QString>> rows = Auswahl();
    int y = sgNamen->Row();
    // The first row and the end row stay where they are. In A, B, C with row 2 selected the result
    // is A, C, B with row 1 selected, so the selection follows the module.
    if (y > 0 && y < int(rows.size())) {
        rows.swapItemsAt(y, y - 1);
        --y;
    }
    SetRows(rows, y);
    ErgebnisNeuAufbauen();
}

void TfmTextBausteine::bbtnDownClick() {
    QList<QPair<QString, QString>> rows = Auswahl();
    int y = sgNamen->Row();
    // The limit size - 1 keeps the last module from being swapped with the end row: of three
    // modules, rows 0 and 1 can move down, row 2 cannot.
    if (y >= 0 && y < int(rows.size()) - 1) {
        rows.swapItemsAt(y, y + 1);
        ++y;
    }
    SetRows(rows, y);
    ErgebnisNeuAufbauen();
}

// QDialog calls this for Escape and the close box. The override makes them return IDCANCEL like
// the button, not QDialog's own code.
void TfmTextBausteine::reject() {
    done(IDCANCEL);
}

void TfmTextBausteine::BitBtn1Click() {
    // Nothing to gather here: asErgebnis_ was already rebuilt with each change to the list.
    done(IDOK);
}

void TfmTextBausteine::BitBtn2Click() {
    done(IDCANCEL);
}

// ---- The view of four modules --------------------------------------------------------------------------

void TfmTextBausteine::KontrollgitterAnzeigen() {
    const bool offen = dataSet_ && dataSet_->active();
    const int anzahl = offen ? dmPat->ibdsTextBausteine.fetchedCount() : 0;
    const int aktuell = offen ? dataSet_->recNo() : -1;
    // Scrolls no further than needed to show the current module: with top row 0 and current row 5,
    // the top becomes 5 - 4 + 1 = 2 and rows 2 to 5 show.
    if (aktuell >= 0) {
        if (aktuell < kontrollgitterOben_)
            kontrollgitterOben_ = aktuell;
        else if (aktuell >= kontrollgitterOben_ + kZeilen)
            kontrollgitterOben_ = aktuell - kZeilen + 1;
    }
    // Pulls the view back when there are fewer modules than before: with ten the top is at most 6,
    // with four or fewer it is 0.
    kontrollgitterOben_ = qBound(0, kontrollgitterOben_, qMax(0, anzahl - kZeilen));
    for (int i = 0; i < kZeilen; ++i) {
        const int row = kontrollgitterOben_ + i;
        const bool belegt = row < anzahl;
        // Without a current module the first row stays visible, as the edits are placed on it.
        zeilen_[size_t(i)]->setVisible(belegt || (i == 0 && aktuell < 0));
        zeilenNamen_[size_t(i)]->setText(belegt ? feldText(row, kName) : QString());
        zeilenTexte_[size_t(i)]->setText(belegt ? feldText(row, kText) : QString());
        // The current row's labels would lie under the edits, so they are hidden.
        zeilenNamen_[size_t(i)]->setVisible(row != aktuell);
        zeilenTexte_[size_t(i)]->setVisible(row != aktuell);
    }
    // The edits lie over the current module's row.
    const int zeile = aktuell >= 0 ? aktuell - kontrollgitterOben_ : 0;
    // The row's geometry is relative to the container, which is also the edits' parent, so it
    // serves directly. Current row 5 with top row 2 is view row 3 at y = 183, putting the name
    // edit at 187.
    const QRect r = zeilen_[size_t(zeile)]->geometry();
    dbedTBName->setGeometry(r.left() + 48, r.top() + 4, 390, 20);
    dbmemTBText->setGeometry(r.left() + 48, r.top() + 26, 390, r.height() - 28);
    dbedTBName->raise();
    dbmemTBText->raise();

    const TDataSetState zustand = offen ? dataSet_->state() : dsInactive;
    const bool editing = zustand == dsEdit || zustand == dsInsert;
    // Only the navigator's edit and insert make the module editable.
    dbedTBName->setReadOnly(!editing);
    dbmemTBText->setReadOnly(!editing);
    const bool wasEditing = letzterZustand_ == dsEdit || letzterZustand_ == dsInsert;
    // Loads the edits except while an edit goes on. An event arriving then would otherwise
    // overwrite typed text with the field values, which receive it only at the post. The
    // comparison needs the previous state, so letzterZustand_ is updated afterwards.
    if (!editing || !wasEditing)
        EditorenLaden();
    letzterZustand_ = zustand;
}

void TfmTextBausteine::EditorenLaden() {
    const bool offen = dataSet_ && dataSet_->active() && dataSet_->recNo() >= 0;
    const QString name = offen ? alsAnzeige(dmPat->ibdsTextBausteine.fieldValue(kName)) : QString();
    const QString text = offen ? alsAnzeige(dmPat->ibdsTextBausteine.fieldValue(kText)) : QString();
    // Setting the same text again would reset the cursor and the undo history, so only differences
    // are written.
    if (dbedTBName->text() != name)
        dbedTBName->setText(name);
    if (dbmemTBText->toPlainText() != text)
        dbmemTBText->setPlainText(text);
}

// Runs as the beforePost hook, which is installed only with a data module, so dmPat is not null
// here. An exception from a field stops the post.
void TfmTextBausteine::EditorenSchreiben() {
    FbQueryModel& ds = dmPat->ibdsTextBausteine;
    ds.setFieldValue(kName, dbedTBName->text());
    ds.setFieldValue(kText, alsGespeichert(dbmemTBText->toPlainText()));
}

bool TfmTextBausteine::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && dataSet_ && dataSet_->active()) {
        for (int i = 0; i < kZeilen; ++i) {
            const int row = kontrollgitterOben_ + i;
            // The same top row as in the display maps the click to a record. The check on the
            // fetched count leaves out the first row when it is shown without a module.
            if (watched == zeilen_[size_t(i)] && row < dmPat->ibdsTextBausteine.fetchedCount()) {
                // Posts a pending edit first; if that fails the record stays current. The click
                // counts as handled either way.
                dataSet_->setRecNo(row);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Registers how the window is created. Must run before the window is first requested; each request
// gets a new window, owned by the caller.
void installTextBausteineWindow() {
    setTextBausteineWindowFactory([](TExtDB* owner, const QString& asSprache, TdmPat* dmPat) {
        return std::make_unique<TfmTextBausteine>(owner, asSprache, dmPat);
    });
}

} // namespace orv
