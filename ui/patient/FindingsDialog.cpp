/*
 * Builds the shared part of the findings windows and runs it from filling to closing. The
 * constructor makes the texts and the report row; a deriving window then adds the buttons with
 * KnoepfeAnlegen, which must happen before a key or click is handled, since the button pointers
 * are null until then. Typing, clicks and inserted text modules set bGeaendert, and
 * KnoepfeAktualisieren turns that flag and the texts into button states. Print and undo pass
 * through the record in dboAkt, while OK and cancel end the modal loop with a result for the
 * caller of ShowModal.
 */
#include "ui/patient/FindingsDialog.h"

#include "controls/SuperButtonKomp.h"
#include "db/edcDBObject.h"
#include "db/edcEigenschaft.h"
#include "db/extdb.h"
#include "platform/Error.h"
#include "platform/MessageService.h"
#include "records/edcUntersuchung.h"
#include "ui/patient/edfmParAusw.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTextEdit>

namespace orv {

namespace {

// The results of ShowModal. 1 equals QDialog::Accepted, but 2 differs from QDialog::Rejected,
// which is 0; reject is overridden for that reason.
constexpr int kModalOK = 1;
constexpr int kModalCancel = 2;
const QColor kFindingsDialogWindowColour(0x33, 0x33, 0x33); // 3355443
const QString kFindingsDialogDatumZeit = QStringLiteral("dd.MM.yyyy hh:mm");

} // namespace

FindingsDialog::FindingsDialog(QWidget* owner, const QString& objectName, const QString& caption,
                               bool enterIsOK)
    : QDialog(owner), enterIsOK_(enterIsOK) {
    setObjectName(objectName);
    setWindowTitle(caption);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kFindingsDialogWindowColour);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    // Made without a parent because setWidget below hands it to the scroll area. The area is not
    // told to resize its content, so the deriving window has to give this widget its size.
    ScrollBox1Inhalt = new QWidget;
    ScrollBox1Inhalt->setObjectName(QStringLiteral("ScrollBox1Inhalt"));
    ScrollBox1Inhalt->setAutoFillBackground(true);
    ScrollBox1Inhalt->setPalette(pal);
    ScrollBox1->setWidget(ScrollBox1Inhalt);

    redKommentar = richEdit(gbKommentar, "gbKommentar", "redKommentar", QStringLiteral("Kommentar"));
    redBefund = richEdit(gbBefund, "gbBefund", "redBefund", QStringLiteral("Befund"));
    redMedikation = richEdit(gbMedikation, "gbMedikation", "redMedikation", QStringLiteral("Medikation"));
    redDiagnose = richEdit(gbDiagnose, "gbDiagnose", "redDiagnose", QStringLiteral("Diagnose"));

    cbxBefundet = new QCheckBox(QStringLiteral("Befundet"), ScrollBox1Inhalt);
    cbxBefundet->setObjectName(QStringLiteral("cbxBefundet"));
    lbAm = new QLabel(QStringLiteral("am"), ScrollBox1Inhalt);
    lbAm->setObjectName(QStringLiteral("lbAm"));
    edBefundetAm = new QLineEdit(ScrollBox1Inhalt);
    edBefundetAm->setObjectName(QStringLiteral("edBefundetAm"));
    lbDurch = new QLabel(QStringLiteral("durch"), ScrollBox1Inhalt);
    lbDurch->setObjectName(QStringLiteral("lbDurch"));
    edBefundetDurch = new QLineEdit(ScrollBox1Inhalt);
    edBefundetDurch->setObjectName(QStringLiteral("edBefundetDurch"));
    // The reporter's column holds 60 characters.
    edBefundetDurch->setMaxLength(60);
    cbxPathologisch = new QCheckBox(QStringLiteral("Pathologisch"), ScrollBox1Inhalt);
    cbxPathologisch->setObjectName(QStringLiteral("cbxPathologisch"));

    // One menu serves all four rich edits; redAktiv tells which of them it was opened on.
    pmTextbausteine = new TParAuswPopupMenu(this);
    pmTextbausteine->setObjectName(QStringLiteral("pmTextbausteine"));
    miTextBausteine = pmTextbausteine->addAction(QStringLiteral("Textbausteine"));
    miTextBausteine->setObjectName(QStringLiteral("miTextBausteine"));
    connect(miTextBausteine, &QAction::triggered, this,
            [this] { guarded([this] { miTextBausteineClick(); }); });

    // A click is the user's: filling the window sets the boxes without these handlers.
    connect(cbxBefundet, &QCheckBox::clicked, this, [this] { guarded([this] { cbxBefundetClick(); }); });
    connect(cbxPathologisch, &QCheckBox::clicked, this,
            [this] { guarded([this] { cbxPathologischClick(); }); });
}

FindingsDialog::~FindingsDialog() = default;

// Sets the group box member through the reference and returns the edit inside it. The object names
// matter: control, setReadOnly and setEnabled find their targets by them.
QTextEdit* FindingsDialog::richEdit(QGroupBox*& box, const char* boxName, const char* name,
                                    const QString& caption) {
    box = new QGroupBox(caption, ScrollBox1Inhalt);
    box->setObjectName(QLatin1String(boxName));
    auto* red = new QTextEdit(box);
    red->setObjectName(QLatin1String(name));
    red->setAcceptRichText(true);
    // Scroll bars only when the text needs them.
    red->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    red->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Replaces the edit's standard context menu by the signal, which redContextPopup answers with
    // the text-module menu.
    red->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(red, &QTextEdit::customContextMenuRequested, this,
            [this, red](const QPoint& pos) { redContextPopup(red, pos); });
    return red;
}

// The x values leave 8 pixels between neighbours (10 + 113 = 123, next at 131) and a wider gap of
// 78 before bbtnHelp (131 + 113 = 244, next at 322). A null handler leaves the button without a
// click action.
void FindingsDialog::KnoepfeAnlegen(QWidget* parent, int top) {
    auto button = [this, parent, top](const char* name, const char* caption, int x,
                                      void (FindingsDialog::*handler)()) {
        auto* b = new TSuperButton(parent);
        b->setObjectName(QLatin1String(name));
        b->SetCaption(QString::fromUtf8(caption));
        b->setGeometry(x, top, 113, 30);
        if (handler)
            b->SetOnClick([this, handler](QObject*) { guarded([this, handler] { (this->*handler)(); }); });
        b->Loaded();
        return b;
    };
    bbtnPrint = button("bbtnPrint", "&Drucken", 10, &FindingsDialog::bbtnPrintClick);
    bbtnUndo = button("bbtnUndo", "&Rückgängig", 131, &FindingsDialog::bbtnUndoClick);
    bbtnHelp = button("bbtnHelp", "&Hilfe", 322, nullptr);
    // There is no help to show: disabled, not a button that does nothing.
    bbtnHelp->SetEnabled(false);
    bbtnOK = button("bbtnOK", "&OK", 443, &FindingsDialog::bbtnOKClick);
    bbtnCancel = button("bbtnCancel", "&Abbrechen", 564, &FindingsDialog::bbtnCancelClick);
}

// The search covers nested children too, including the viewports of the rich edits. A control made
// after this call is not filtered, so Enter and Escape are not handled here while it has the
// focus.
void FindingsDialog::TastenVorschau() {
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

QObject* FindingsDialog::control(const QString& name) {
    return findChild<QObject*>(name);
}

// Centres the window in the screen area left free by task bars: with an area of 1920 by 1040 and a
// window of 700 by 500 it moves to 959 - 349 = 610 and 519 - 249 = 270. Without a screen the
// position stays.
int FindingsDialog::ShowModal() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    return exec();
}

// Applies to single-line and rich edits only; a name that matches neither is ignored. Unlike a
// disabled field, a read-only one can still be scrolled and its text selected.
void FindingsDialog::setReadOnly(const QString& controlName, bool readOnly) {
    if (auto* e = findChild<QLineEdit*>(controlName))
        e->setReadOnly(readOnly);
    else if (auto* r = findChild<QTextEdit*>(controlName))
        r->setReadOnly(readOnly);
}

void FindingsDialog::setEnabled(const QString& controlName, bool enabled) {
    if (auto* w = findChild<QWidget*>(controlName))
        w->setEnabled(enabled);
}

// Event handlers go through here because Qt does not support exceptions leaving them. False means
// the handler stopped early and its message was shown.
bool FindingsDialog::guarded(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
    return false;
}

// Unticking greys the fields but keeps their contents, so ticking again brings back the same date.
// A date field holding only spaces counts as empty.
void FindingsDialog::BefundetZustand() {
    const bool befundet = cbxBefundet->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(lbAm), static_cast<QWidget*>(lbDurch),
                       static_cast<QWidget*>(edBefundetAm), static_cast<QWidget*>(edBefundetDurch)})
        w->setEnabled(befundet);
    // A stored findings date stays: looking at an old report again must not change when it was made.
    if (befundet && edBefundetAm->text().trimmed().isEmpty())
        edBefundetAm->setText(QDateTime::currentDateTime().toString(kFindingsDialogDatumZeit));
}

// Formatting alone does not count as text, but a single space or line break does and enables
// bbtnPrint.
void FindingsDialog::KnoepfeAktualisieren() {
    bbtnUndo->SetEnabled(bGeaendert);
    bool text = false;
    for (QTextEdit* r : {redKommentar, redMedikation, redBefund, redDiagnose})
        text = text || !r->document()->isEmpty();
    bbtnPrint->SetEnabled(text);
}

void FindingsDialog::cbxPathologischClick() {
    bGeaendert = true;
    KnoepfeAktualisieren();
}

// Null as soon as one link is missing: the examination, its edbAkt or the component behind that.
TExtDB* FindingsDialog::GetedbUntersuchung() const {
    TUntersuchung* u = GetUntersuchung();
    return u && u->edbAkt ? u->edbAkt->extDB() : nullptr;
}

void FindingsDialog::bbtnPrintClick() {
    // What is printed is what the window shows: a read that fails has said why and prints nothing.
    if (!dboAkt || !dboAkt->EditFelderLesen())
        return;
    TExtDB* edb = GetedbUntersuchung();
    // Checked in addition to edb because GetedbUntersuchung is virtual and an override may find a
    // component without an examination.
    TUntersuchung* u = GetUntersuchung();
    if (edb && u)
        edb->BefundDrucken(u->FKPatient->vWert.toString(), u);
}

// A stored record fills the window again; a new one, or none at all, has nothing to go back to and
// is emptied. The flag is cleared last, so changes signalled while filling do not leave bbtnUndo
// enabled.
void FindingsDialog::bbtnUndoClick() {
    if (!dboAkt || dboAkt->bNeu)
        NeuenRecordLeeren();
    else
        dboAkt->EditFelderFuellen();
    bGeaendert = false;
    KnoepfeAktualisieren();
}

void FindingsDialog::EinfacheFelderLeeren() {
    for (QLineEdit* e : findChildren<QLineEdit*>()) {
        // The combo box's own line edit goes with its choice.
        if (!qobject_cast<QComboBox*>(e->parent()))
            e->clear();
    }
    for (QPlainTextEdit* m : findChildren<QPlainTextEdit*>())
        m->clear();
    for (QSpinBox* s : findChildren<QSpinBox*>())
        s->setValue(s->minimum());
    for (QComboBox* c : findChildren<QComboBox*>())
        c->setCurrentIndex(-1);
}

// A failed check keeps the window open with the input intact.
void FindingsDialog::bbtnOKClick() {
    // The record's own check names the missing field.
    if (dboAkt && !dboAkt->MussFelderChecken())
        return;
    done(kModalOK);
}

void FindingsDialog::bbtnCancelClick() {
    done(kModalCancel);
}

// QDialog calls this when the window is closed by its frame; the override makes that return 2 like
// the cancel button instead of 0.
void FindingsDialog::reject() {
    done(kModalCancel);
}

// The position comes in viewport coordinates, hence the mapping through the viewport. The target
// is set first because popup returns at once and the menu item fires later.
void FindingsDialog::redContextPopup(QTextEdit* edit, const QPoint& pos) {
    redAktiv = edit;
    pmTextbausteine->popup(edit->viewport()->mapToGlobal(pos));
}

void FindingsDialog::insertAtCaret(const QString& text) {
    // A cancelled choice or an empty text leaves the field and its selection as they are.
    if (!redAktiv || text.isEmpty())
        return;
    QString zeilen = text;
    zeilen.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // textCursor returns a copy, but the insertion goes to the document itself and replaces
    // selected text. No key event is involved, so the change is recorded by hand below.
    redAktiv->textCursor().insertText(zeilen);
    bGeaendert = true;
    KnoepfeAktualisieren();
}

// Without a component the text is empty, and insertAtCaret then does nothing.
void FindingsDialog::miTextBausteineClick() {
    TExtDB* edb = GetedbUntersuchung();
    insertAtCaret(edb ? edb->GetTextBausteine(QString(), QString()) : QString());
}

// Sees each key before the control does. Enter (if it means OK) and Escape are consumed and
// clicked through the buttons, so they take the same path as the mouse; other keys travel on.
bool FindingsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (enterIsOK_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        // Consumed: a rich edit gets no new line, Enter is OK.
        bbtnOK->Click();
        return true;
    }
    if (key->key() == Qt::Key_Escape) {
        bbtnCancel->Click();
        return true;
    }
    bool textControl = watched == edBefundetAm || watched == edBefundetDurch;
    // The viewports are compared as well, since TastenVorschau put the filter on them too. Keys in
    // other controls do not touch bGeaendert here, so a window that adds its own has to track
    // their changes.
    for (QTextEdit* r : {redBefund, redDiagnose, redMedikation, redKommentar})
        textControl = textControl || watched == r || watched == r->viewport();
    if (textControl) {
        const bool result = QDialog::eventFilter(watched, event);
        bGeaendert = true;
        // The key reaches the control first, so "&Drucken" follows the text it produces.
        QMetaObject::invokeMethod(
            this, [this] { KnoepfeAktualisieren(); }, Qt::QueuedConnection);
        return result;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orv
