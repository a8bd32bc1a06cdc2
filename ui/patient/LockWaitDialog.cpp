#include "ui/patient/LockWaitDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orv {

LockWaitDialog::LockWaitDialog(const QString& text, int bound, QWidget* parent)
    : QDialog(parent ? parent : QApplication::activeWindow()), bound_(bound) {
    setObjectName(QStringLiteral("dlgSperreWarten"));
    setWindowTitle(QStringLiteral("Bitte warten"));
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    auto* lblText = new QLabel(text, this);
    lblText->setObjectName(QStringLiteral("lblText"));
    layout->addWidget(lblText);
    lblGewartet_ = new QLabel(this);
    lblGewartet_->setObjectName(QStringLiteral("lblGewartet"));
    layout->addWidget(lblGewartet_);
    auto* knoepfe = new QHBoxLayout;
    knoepfe->addStretch();
    btnAbbrechen_ = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnAbbrechen_->setObjectName(QStringLiteral("btnAbbrechen"));
    // The busy cursor of the wait is over the whole program; the button shows that it can be pressed.
    btnAbbrechen_->setCursor(Qt::ArrowCursor);
    knoepfe->addWidget(btnAbbrechen_);
    knoepfe->addStretch();
    layout->addLayout(knoepfe);
    // Room the window has beyond its lines (without the button) stays below them.
    layout->addStretch(1);
    connect(btnAbbrechen_, &QPushButton::clicked, this, [this] { abgebrochen_ = true; });
    Gewartet(0);
    show();
}

LockWaitDialog::~LockWaitDialog() = default;

void LockWaitDialog::Gewartet(int seconds) {
    lblGewartet_->setText(QStringLiteral("Gewartet: %1 von höchstens %2 Sekunden").arg(seconds).arg(bound_));
}

void LockWaitDialog::AbbrechenAnbieten(bool angeboten) {
    angeboten_ = angeboten;
    btnAbbrechen_->setVisible(angeboten);
    // Already shown: it takes the height of what it now holds.
    adjustSize();
}

void LockWaitDialog::reject() {
    // Nor does the close box give up a wait that cannot be given up.
    if (angeboten_)
        abgebrochen_ = true;
}

void installLockWaitDialog() {
    setLockWaitWindowFactory([](const QString& text, int bound) -> std::unique_ptr<LockWaitWindow> {
        return std::make_unique<LockWaitDialog>(text, bound);
    });
}

} // namespace orv
