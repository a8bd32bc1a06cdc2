/*
 * Builds and fills the parameter form of a training evaluation: patient name, period, and check
 * boxes for the kinds of training. buildRTAuswParControls puts the controls on a given widget, and
 * the other code finds them again by object name, type or property instead of keeping pointers.
 * RTAuswParFelder resets the fields to defaults or has them filled from a record, and the dialog
 * adds the buttons and closes with OK only if the record's check passes. installRTAuswWindows
 * registers the factories through which these windows are made.
 */
#include "ui/training/edfmRTAuswPar.h"

#include "controls/SuperButtonKomp.h"
#include "training/edcRTAuswPar.h"
#include "ui/training/DialogKeys.h"
#include "ui/training/edfmRTAusw.h"
#include "ui/training/edfrRTAuswPar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

namespace orv {

namespace {

const QColor kFensterFarbe(0x33, 0x33, 0x33); // 3355443
// Name of the dynamic property that marks a line edit as a date field; EditFelderLeeren gives
// marked fields a default date instead of clearing them.
const char* const kDatumsFeld = "datumsFeld";

struct RTAuswParGruppe {
    const char* caption;
    std::initializer_list<std::pair<const char*, const char*>> boxes; // object name, caption
};

// Captions repeat between groups, as with "Impuls" for cbxPImpuls and cbxLImpuls, so only the
// object name identifies a box and it must stay unique within the window.
const RTAuswParGruppe kRTAuswParGruppen[] = {
    {"Pulsgeregelt",
     {{"cbxPSS", "Puls Steady State"},
      {"cbxPImpuls", "Impuls"},
      {"cbxPRampenIntervall", "Rampen-Intervall"}}},
    {"Lastgesteuert",
     {{"cbxLKonstant", "Konstantlast"},
      {"cbxLImpuls", "Impuls"},
      {"cbxLRampenIntervall", "Rampen-Intervall"},
      {"cbxFLP", "Freies Lastprofil"}}},
    {"Laufband", {{"cbxLBKonstant", "Konstantprogramm"}, {"cbxLBPSS", "Puls Steady State"}}},
    {"IDE", {{"cbxIDEA", "IDE A"}, {"cbxIDEB", "IDE B"}}},
    {"Stair", {{"cbxStairKG", "Konstantgang"}}},
};

QLineEdit* datumsFeld(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    // With this mask an untouched field reads as "..", not as an empty text, so a test for
    // emptiness has to allow for the dots.
    e->setInputMask(QStringLiteral("99.99.9999;_"));
    e->setProperty(kDatumsFeld, true);
    e->setFixedWidth(100);
    return e;
}

QLabel* beschriftung(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color: white"));
    return l;
}

} // namespace

void buildRTAuswParControls(QWidget* parent) {
    parent->setAutoFillBackground(true);
    QPalette pal = parent->palette();
    pal.setColor(QPalette::Window, kFensterFarbe);
    pal.setColor(QPalette::WindowText, Qt::white);
    parent->setPalette(pal);

    // The widget must not have a layout yet, since Qt does not replace an existing one; call this
    // once per widget.
    auto* layout = new QVBoxLayout(parent);
    auto* kopf = new QHBoxLayout;
    kopf->addWidget(beschriftung(QStringLiteral("Patient:"), parent));
    auto* name = beschriftung(QString(), parent);
    name->setObjectName(QStringLiteral("lbPatName"));
    QFont fett = name->font();
    fett.setBold(true);
    name->setFont(fett);
    kopf->addWidget(name, 1);
    layout->addLayout(kopf);

    auto* zeitraum = new QGroupBox(QStringLiteral("Zeitraum"), parent);
    zeitraum->setObjectName(QStringLiteral("gbZeitraum"));
    auto* zeile = new QHBoxLayout(zeitraum);
    zeile->addWidget(beschriftung(QStringLiteral("Beginn"), zeitraum));
    zeile->addWidget(datumsFeld("dedBeginn", zeitraum));
    zeile->addSpacing(20);
    zeile->addWidget(beschriftung(QStringLiteral("Ende"), zeitraum));
    zeile->addWidget(datumsFeld("dedEnde", zeitraum));
    zeile->addStretch();
    layout->addWidget(zeitraum);

    auto* gruppen = new QGridLayout;
    int i = 0;
    for (const RTAuswParGruppe& g : kRTAuswParGruppen) {
        auto* box = new QGroupBox(QString::fromUtf8(g.caption), parent);
        auto* inner = new QVBoxLayout(box);
        for (const auto& [objectName, caption] : g.boxes) {
            auto* c = new QCheckBox(QString::fromUtf8(caption), box);
            c->setObjectName(QLatin1String(objectName));
            // The caption takes the window's white text from the palette; a style sheet colour would
            // also paint the tick white on the box's white.
            inner->addWidget(c);
        }
        // The stretch keeps the boxes at the top when a neighbouring group in the same grid row is
        // taller.
        inner->addStretch();
        // Three groups to a row: "IDE" with i = 3 lands in row 1, column 0, and "Stair" with i = 4
        // in row 1, column 1.
        gruppen->addWidget(box, i / 3, i % 3);
        ++i;
    }
    layout->addLayout(gruppen);
}

// Offsets count days back from today, so an offset of 7 on the 20th gives the 13th, and a negative
// one gives a later day. A date field not named dedBeginn takes the end offset.
void RTAuswParFelder::EditFelderLeeren() {
    const TRTAuswPar::Vorgaben v = TRTAuswPar::LeseVorgaben();
    const QDate heute = fnHeute();
    // The search also finds the inner line edits of spin boxes and combo boxes. Those are skipped
    // here, as the loops below reset their owners through the value or the index.
    for (QLineEdit* e : host_->findChildren<QLineEdit*>()) {
        if (e->property(kDatumsFeld).toBool())
            e->setText(heute
                           .addDays(-(e->objectName() == QLatin1String("dedBeginn") ? v.nBeginnOffset
                                                                                    : v.nEndeOffset))
                           .toString(QStringLiteral("dd.MM.yyyy")));
        else if (!qobject_cast<QAbstractSpinBox*>(e->parent()) && !qobject_cast<QComboBox*>(e->parent()))
            e->clear();
    }
    for (QSpinBox* s : host_->findChildren<QSpinBox*>())
        s->setValue(s->minimum());
    for (QPlainTextEdit* m : host_->findChildren<QPlainTextEdit*>())
        m->clear();
    // Index -1 means no choice, which differs from choosing the first entry.
    for (QComboBox* c : host_->findChildren<QComboBox*>())
        c->setCurrentIndex(-1);
    for (QCheckBox* c : host_->findChildren<QCheckBox*>())
        c->setChecked(false);
}

// A missing or new record has no stored values to return to, so the defaults are restored;
// otherwise the fields are filled from the record again, which discards what was typed.
void RTAuswParFelder::Rueckgaengig(TRTAuswPar* record) {
    if (!record || record->bNeu)
        EditFelderLeeren();
    else
        FelderAusRecord(*record);
}

TfmRTAuswParForm::TfmRTAuswParForm(QWidget* owner) : QDialog(owner), RTAuswParFelder(this) {
    setObjectName(QStringLiteral("fmRTAuswPar"));
    setWindowTitle(QStringLiteral("Neue Reha-Trainings-Auswertung"));
    // Has to run before the buttons are added, because it creates the layout that takes the button
    // row below.
    buildRTAuswParControls(this);
    auto* knoepfe = new QHBoxLayout;
    const auto knopf = [&](const char* name, const char* caption, std::function<void()> handler) {
        auto* b = new TSuperButton(this);
        b->setObjectName(QLatin1String(name));
        b->SetCaption(QString::fromUtf8(caption));
        b->setFixedSize(100, 28);
        if (handler)
            b->SetOnClick([handler](QObject*) { handler(); });
        b->Loaded();
        knoepfe->addWidget(b);
        return b;
    };
    knopf("bbtnUndo", "&Rückgängig", [this] { bbtnUndoClick(); });
    knoepfe->addStretch();
    knopf("bbtnHelp", "&Hilfe", nullptr)->setVisible(false);
    bbtnOK = knopf("bbtnOK", "&OK", [this] { bbtnOKClick(); });
    bbtnCancel = knopf("bbtnCancel", "&Abbrechen", [this] { bbtnCancelClick(); });
    // The cast holds only as long as buildRTAuswParControls installs a QVBoxLayout on the dialog.
    static_cast<QVBoxLayout*>(layout())->addLayout(knoepfe);
    new DialogKeyPreview(
        this, [this] { bbtnOK->Click(); }, [this] { bbtnCancel->Click(); });
}

// Searches all levels of child objects and gives null when no object has that name.
QObject* TfmRTAuswParForm::control(const QString& name) {
    return findChild<QObject*>(name);
}

int TfmRTAuswParForm::ShowModal() {
    // The size has to be settled before centring, which works from the window's current rectangle.
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    return exec();
}

void TfmRTAuswParForm::bbtnOKClick() {
    // The record's own check names a missing field; without a record the dialog closes freely.
    if (rtaPar && !rtaPar->MussFelderChecken())
        return;
    done(1);
}

// The record does the filling and gets this form as its target, so the assignment of values to
// fields is kept there and not in the dialog.
void TfmRTAuswParForm::FelderAusRecord(TRTAuswPar& record) {
    record.FelderFuellen(*this);
}

// Has to run before one of these windows is requested. The two dialogs are handed over as
// unique_ptr and belong to the receiver, while the frame is a plain pointer made without a parent
// here, so its receiver has to see to its lifetime.
void installRTAuswWindows() {
    setTfmRTAuswParFactory([] { return std::make_unique<TfmRTAuswParForm>(); });
    setTfrRTAuswParFactory([](TExtDB*, TRTAuswPar* record) { return new TfrRTAuswParFrame(record); });
    setTfmRTAuswFactory([] { return std::make_unique<TfmRTAuswForm>(); });
}

} // namespace orv
