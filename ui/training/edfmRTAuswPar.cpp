#include "ui/training/edfmRTAuswPar.h"

#include "training/edcRTAuswPar.h"

#include <QCheckBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace orv {

namespace {

struct Gruppe {
    const char* caption;
    std::initializer_list<std::pair<const char*, const char*>> boxes; // object name, caption
};

const Gruppe kGruppen[] = {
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
    {"Stair", {{"cbxStairKG", "Konstantgang"}}},
    {"IDE", {{"cbxIDEA", "IDE A"}, {"cbxIDEB", "IDE B"}}},
};

QLineEdit* datumsFeld(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setInputMask(QStringLiteral("99.99.9999;_"));
    e->setFixedWidth(100);
    return e;
}

} // namespace

void buildRTAuswParControls(QWidget* parent) {
    auto* layout = new QVBoxLayout(parent);
    auto* kopf = new QGridLayout;
    kopf->addWidget(new QLabel(QStringLiteral("Patient:"), parent), 0, 0);
    auto* name = new QLabel(parent);
    name->setObjectName(QStringLiteral("lbPatName"));
    kopf->addWidget(name, 0, 1, 1, 3);
    kopf->addWidget(new QLabel(QStringLiteral("Beginn:"), parent), 1, 0);
    kopf->addWidget(datumsFeld("dedBeginn", parent), 1, 1);
    kopf->addWidget(new QLabel(QStringLiteral("Ende:"), parent), 1, 2);
    kopf->addWidget(datumsFeld("dedEnde", parent), 1, 3);
    kopf->setColumnStretch(4, 1);
    layout->addLayout(kopf);
    auto* gruppen = new QGridLayout;
    int i = 0;
    for (const Gruppe& g : kGruppen) {
        auto* box = new QGroupBox(QLatin1String(g.caption), parent);
        auto* inner = new QVBoxLayout(box);
        for (const auto& [objectName, caption] : g.boxes) {
            auto* c = new QCheckBox(QString::fromUtf8(caption), box);
            c->setObjectName(QLatin1String(objectName));
            inner->addWidget(c);
        }
        inner->addStretch();
        gruppen->addWidget(box, i / 3, i % 3);
        ++i;
    }
    layout->addLayout(gruppen);
}

TfmRTAuswParForm::TfmRTAuswParForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmRTAuswPar"));
    setWindowTitle(QStringLiteral("Neue Reha-Trainings-Auswertung"));
    auto* inhalt = new QWidget(this);
    buildRTAuswParControls(inhalt);
    auto* knoepfe = new QDialogButtonBox(this);
    auto* ok = knoepfe->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("bbtnOK"));
    ok->setDefault(true);
    auto* abbrechen = knoepfe->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    abbrechen->setObjectName(QStringLiteral("bbtnCancel"));
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    connect(abbrechen, &QPushButton::clicked, this, [this] { done(2); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(inhalt);
    layout->addWidget(knoepfe);
}

QObject* TfmRTAuswParForm::control(const QString& name) {
    return findChild<QObject*>(name);
}

TfrRTAuswParFrame::TfrRTAuswParFrame(TRTAuswPar* record) : rtaPar(record) {
    setObjectName(QStringLiteral("frRTAuswPar"));
    setFrameShape(QFrame::StyledPanel);
    auto* inhalt = new QWidget(this);
    buildRTAuswParControls(inhalt);
    auto* knoepfe = new QHBoxLayout;
    const auto knopf = [&](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        knoepfe->addWidget(b);
        return b;
    };
    knoepfe->addStretch();
    connect(knopf("btnOK", QStringLiteral("OK")), &QPushButton::clicked, this, [this] {
        if (OnOKClick)
            OnOKClick(this);
    });
    connect(knopf("btnCancel", QStringLiteral("Abbrechen")), &QPushButton::clicked, this, [this] {
        if (OnCancelClick)
            OnCancelClick(this);
    });
    connect(knopf("btnUndo", QStringLiteral("Rückgängig")), &QPushButton::clicked, this,
            [this] { btnUndoClick(); });
    connect(knopf("btnHelp", QStringLiteral("Hilfe")), &QPushButton::clicked, this, [this] {
        if (OnHelpClick)
            OnHelpClick(this);
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(inhalt);
    layout->addLayout(knoepfe);
}

QObject* TfrRTAuswParFrame::control(const QString& name) {
    return findChild<QObject*>(name);
}

void TfrRTAuswParFrame::setParent(QObject* parent) {
    QFrame::setParent(qobject_cast<QWidget*>(parent));
    show();
}

void TfrRTAuswParFrame::btnUndoClick() {
    if (!rtaPar)
        return;
    // A new record shows the defaults again, a stored one what the record holds; the record itself is
    // not changed.
    TRTAuswPar vorgaben(nullptr, rtaPar->asPatName);
    TRTAuswPar& quelle = rtaPar->bNeu ? vorgaben : *rtaPar;
    TfrRTAuswPar* frameBefore = quelle.frEdit;
    const bool frameEditBefore = quelle.bFrameEdit;
    quelle.frEdit = this;
    quelle.bFrameEdit = true;
    quelle.EditFelderFuellen();
    quelle.frEdit = frameBefore;
    quelle.bFrameEdit = frameEditBefore;
}

TfmRTAuswForm::TfmRTAuswForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmRTAusw"));
    setWindowTitle(QStringLiteral("Reha-Trainings-Auswertung Trainingsauswahl"));
    jvmdRTA = new QStandardItemModel(0, 6, this);
    jvmdRTA->setObjectName(QStringLiteral("jvmdRTA"));
    jvmdRTA->setHorizontalHeaderLabels({QStringLiteral("Nummer"), QStringLiteral("Datum"),
                                        QStringLiteral("Uhrzeit"), QStringLiteral("Trainingsphasendauer"),
                                        QStringLiteral("Trainingsart"), QStringLiteral("Aktiv")});
    dbgRTA = new QTableView(this);
    dbgRTA->setObjectName(QStringLiteral("dbgRTA"));
    dbgRTA->setModel(jvmdRTA);
    dbgRTA->verticalHeader()->hide();
    dbgRTA->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto* knoepfe = new QDialogButtonBox(this);
    auto* ok = knoepfe->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("bbtnOK"));
    auto* abbrechen = knoepfe->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    abbrechen->setObjectName(QStringLiteral("bbtnCancel"));
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    connect(abbrechen, &QPushButton::clicked, this, [this] { done(2); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dbgRTA);
    layout->addWidget(knoepfe);
    resize(640, 400);
}

void TfmRTAuswForm::clear() {
    jvmdRTA->removeRows(0, jvmdRTA->rowCount());
}

void TfmRTAuswForm::append(const Zeile& z) {
    QList<QStandardItem*> row;
    for (const QString& text : {z.nummer, z.datum, z.uhrzeit, z.phasenDauer, z.trainingsArt}) {
        auto* item = new QStandardItem(text);
        item->setEditable(false);
        row << item;
    }
    auto* aktiv = new QStandardItem;
    aktiv->setCheckable(true);
    aktiv->setEditable(false);
    aktiv->setCheckState(z.aktiv ? Qt::Checked : Qt::Unchecked);
    row << aktiv;
    jvmdRTA->appendRow(row);
}

void installRTAuswWindows() {
    setTfmRTAuswParFactory([] { return std::make_unique<TfmRTAuswParForm>(); });
    setTfrRTAuswParFactory([](TExtDB*, TRTAuswPar* record) { return new TfrRTAuswParFrame(record); });
    setTfmRTAuswFactory([] { return std::make_unique<TfmRTAuswForm>(); });
}

} // namespace orv
