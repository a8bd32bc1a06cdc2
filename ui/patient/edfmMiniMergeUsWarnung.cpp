#include "ui/patient/edfmMiniMergeUsWarnung.h"

#include "controls/SuperButtonKomp.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>

namespace orv {

namespace {

QLabel* zeile(QWidget* parent, const char* name, const QString& text, int x, int y, int height = 17) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(x, y, 472 - x - 12, height);
    l->setWordWrap(height > 17);
    return l;
}

QRadioButton* auswahl(QWidget* parent, const char* name, const QString& text, int y) {
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(QLatin1String(name));
    r->setGeometry(16, y, 440, 19);
    QPalette p = r->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    r->setPalette(p);
    return r;
}

} // namespace

TfmMiniMergeUsWarnung::TfmMiniMergeUsWarnung(TExtDB*) : QDialog(nullptr) {
    setObjectName(QStringLiteral("fmMiniMergeUsWarnung"));
    setWindowTitle(QStringLiteral("Hinweis"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(472, 175);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(51, 51, 51));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    zeile(this, "Label1",
          QStringLiteral("Diese Untersuchung wurde bereits in die zentrale Datenbank übertragen. "), 16, 10);
    zeile(this, "Label6", QStringLiteral("Was möchten Sie tun?"), 16, 34);
    rbtnExport_ =
        auswahl(this, "rbtnExport",
                QStringLiteral("Die Untersuchung erneut in die zentrale Datenbank übertragen. "), 56);
    zeile(this, "Label2",
          QStringLiteral(
              "Die Untersuchung ist dann möglicherweise mehrfach in der zentralen Datenbank vorhanden."),
          34, 76, 30);
    rbtnNoExport_ =
        auswahl(this, "rbtnNoExport", QStringLiteral("Die Untersuchung nicht übertragen (empfohlen!)"), 108);
    auto* gruppe = new QButtonGroup(this);
    gruppe->addButton(rbtnExport_);
    gruppe->addButton(rbtnNoExport_);
    // A user's choice answers at once; the selection made on show does not.
    connect(rbtnExport_, &QRadioButton::clicked, this, [this] { bbtnOKClick(); });
    connect(rbtnNoExport_, &QRadioButton::clicked, this, [this] { bbtnOKClick(); });

    bbtnOK_ = new TSuperButton(this);
    bbtnOK_->setObjectName(QStringLiteral("bbtnOK"));
    bbtnOK_->SetCaption(QStringLiteral("OK"));
    bbtnOK_->setGeometry(180, 138, 113, 25);
    bbtnOK_->SetOnClick([this](QObject*) { bbtnOKClick(); });

    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

TfmMiniMergeUsWarnung::~TfmMiniMergeUsWarnung() = default;

void TfmMiniMergeUsWarnung::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfmMiniMergeUsWarnung::FormShow() {
    rbtnNoExport_->setChecked(true);
    bbtnOK_->setFocus();
}

void TfmMiniMergeUsWarnung::bbtnOKClick() {
    if (rbtnExport_->isChecked())
        done(1);
    else if (rbtnNoExport_->isChecked())
        done(2);
}

void TfmMiniMergeUsWarnung::reject() {
    done(2);
}

bool TfmMiniMergeUsWarnung::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            bbtnOK_->Click();
            return true;
        }
        // Only the close box leaves the question without a choice.
        if (key->key() == Qt::Key_Escape)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void installMiniMergeUsWarnung() {
    setMiniMergeUsWarnungFactory(
        [](TExtDB* owner) { return std::make_unique<TfmMiniMergeUsWarnung>(owner); });
}

} // namespace orv
