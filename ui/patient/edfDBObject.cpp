/*
 * Gives record-edit dialogs their common frame and a single way out. Buttons and keys end in done
 * with result 1 for OK or 2 for cancel, and done lets a 1 through only after the record's own
 * check. A derived dialog adds its controls and sets dboObject before the user can act; without a
 * record, OK closes unchecked and undo does nothing.
 */
#include "ui/patient/edfDBObject.h"

#include "controls/SuperButtonKomp.h"
#include "db/edcDBObject.h"
#include "platform/MessageService.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>

namespace orv {

namespace {

// Runs fn and shows an Error or std::exception as a message box instead of letting it reach Qt's
// event loop. Whatever fn had left to do after the throw is skipped.
template <typename Fn> void geschuetzt(Fn&& fn) {
    try {
        fn();
    } catch (const Error& e) {
        showError(e.message());
    } catch (const std::exception& e) {
        showError(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace

TfmDBOObject::TfmDBOObject(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmDBOObject"));
    setWindowTitle(QStringLiteral("fmDBOObject"));
    resize(690, 441);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(51, 51, 51));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setGeometry(0, 0, 690, 393);
    ScrollBox1->setWidgetResizable(true);
    auto* inhalt = new QWidget;
    inhalt->setObjectName(QStringLiteral("ScrollBox1Inhalt"));
    // The scroll area takes ownership of the content widget and, being resizable, stretches it to
    // the visible area.
    ScrollBox1->setWidget(inhalt);

    auto knopf = [this](const char* name, const char* caption, int x) {
        auto* b = new TSuperButton(this);
        b->setObjectName(QLatin1String(name));
        b->SetCaption(QString::fromUtf8(caption));
        b->setGeometry(x, 404, 120, 27);
        return b;
    };
    bbtnOK = knopf("bbtnOK", "&OK", 8);
    bbtnCancel = knopf("bbtnCancel", "&Abbrechen", 136);
    bbtnUndo = knopf("bbtnUndo", "&Rückgängig", 264);
    bbtnHelp = knopf("bbtnHelp", "&Hilfe", 562);
    bbtnOK->SetOnClick([this](QObject* s) { geschuetzt([&] { bbtnOKClick(s); }); });
    bbtnCancel->SetOnClick([this](QObject* s) { geschuetzt([&] { bbtnCancelClick(s); }); });
    bbtnUndo->SetOnClick([this](QObject* s) { geschuetzt([&] { bbtnUndoClick(s); }); });
}

TfmDBOObject::~TfmDBOObject() = default;

void TfmDBOObject::SetawTyp(TAnwendung a) {
    awTyp = a;
}

void TfmDBOObject::EditFelderLeeren() {
    for (QComboBox* c : findChildren<QComboBox*>()) {
        c->setCurrentIndex(-1);
        if (c->isEditable())
            c->clearEditText();
    }
    for (QLineEdit* e : findChildren<QLineEdit*>()) {
        // The edits inside spin and combo boxes belong to those.
        if (qobject_cast<QAbstractSpinBox*>(e->parent()) == nullptr &&
            qobject_cast<QComboBox*>(e->parent()) == nullptr)
            e->clear();
    }
    // Clearing a spin box empties its text but leaves a prefix or suffix standing.
    for (QAbstractSpinBox* s : findChildren<QAbstractSpinBox*>())
        s->clear();
    // QPlainTextEdit and QTextEdit do not derive from each other, so each kind of memo needs its
    // own search.
    for (QPlainTextEdit* m : findChildren<QPlainTextEdit*>())
        m->clear();
    for (QTextEdit* m : findChildren<QTextEdit*>())
        m->clear();
}

void TfmDBOObject::bbtnOKClick(QObject*) {
    done(1);
}

void TfmDBOObject::bbtnCancelClick(QObject*) {
    done(2);
}

void TfmDBOObject::bbtnUndoClick(QObject*) {
    if (dboObject == nullptr)
        return;
    if (dboObject->bNeu)
        EditFelderLeeren();
    else
        dboObject->EditFelderFuellen();
}

// ok starts as false, so a check that throws shows its message and keeps the dialog open just like
// a failed one. Result 2 skips the check, so cancelling works with empty mandatory fields.
void TfmDBOObject::done(int result) {
    if (result == 1 && dboObject != nullptr) {
        bool ok = false;
        geschuetzt([&] { ok = dboObject->MussFelderChecken(); });
        if (!ok)
            return;
    }
    QDialog::done(result);
}

// QDialog sends Escape and the title bar's close button here; passing 2 gives them the same result
// as the cancel button instead of QDialog's 0.
void TfmDBOObject::reject() {
    done(2);
}

void TfmDBOObject::showEvent(QShowEvent* event) {
    // Key preview over the controls the derived dialog has added by now.
    for (QWidget* w : findChildren<QWidget*>()) {
        w->removeEventFilter(this);
        w->installEventFilter(this);
    }
    QDialog::showEvent(event);
}

// Returning true swallows the key before the focused control sees it: Enter adds no line to a memo
// and confirms even while another button has the focus.
bool TfmDBOObject::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            geschuetzt([&] { bbtnOK->Click(); });
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            geschuetzt([&] { bbtnCancel->Click(); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orv
