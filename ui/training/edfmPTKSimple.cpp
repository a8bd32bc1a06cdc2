/*
 * Builds the chooser's buttons from one constant table and, whenever the window is shown, enables
 * the ones whose test kind is in ErlaubteButtons. A click runs the handler of the button's table
 * row, which ends the dialog with its own result number. The allowed set has to be in place before
 * the window is shown, because FormShow reads it at that moment.
 */
#include "ui/training/edfmPTKSimple.h"

#include "controls/SuperButtonKomp.h"

#include <QShowEvent>

namespace orv {

namespace {

struct Knopf {
    const char* name;
    const char* caption;
    int left;
    int top;
    int element; // -1: always enabled
    void (TfmPatTrKDatSimple::*handler)();
};
// Two columns at 8 and 164 with rows 31 apart: 164 + 150 leaves a margin of 8 in the width of 322,
// so a new row or column also needs a new fixed size.
const Knopf kKnoepfe[] = {
    {"mlbtnPSSFR", "Puls-Steady-State(Fahrrad)", 8, 8, ptksPSSFR, &TfmPatTrKDatSimple::mlbtnPSSFRClick},
    {"mlbtnPSSLB", "Puls-Steady-State(Laufband)", 8, 39, ptksPSSLB, &TfmPatTrKDatSimple::mlbtnPSSLBClick},
    {"mlbtnLTFR", "Laktat-Test(Fahrrad)", 164, 8, ptksLTFR, &TfmPatTrKDatSimple::mlbtnLTFRClick},
    {"mlbtnLTLB", "Laktat-Test(Laufband)", 164, 39, ptksLTLB, &TfmPatTrKDatSimple::mlbtnLTLBClick},
    {"mlbtnIPN", "Fitness-Test", 8, 70, ptksIPN, &TfmPatTrKDatSimple::mlbtnIPNClick},
    {"mlbtnCancel", "Abbrechen", 164, 70, -1, &TfmPatTrKDatSimple::mlbtnCancelClick},
};

} // namespace

TfmPatTrKDatSimple::TfmPatTrKDatSimple(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmPatTrKDatSimple"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(322, 102);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(51, 51, 51));
    setPalette(pal);
    for (const Knopf& k : kKnoepfe) {
        auto* b = new TSuperButton(this);
        b->setObjectName(QLatin1String(k.name));
        b->SetCaption(QLatin1String(k.caption));
        b->setGeometry(k.left, k.top, 150, 25);
        // One line each, in a font that holds the longest caption within the button.
        b->SetWordWrap(false);
        for (auto [get, set] : {std::pair{&TSuperButton::fntUp, &TSuperButton::SetfntUp},
                                std::pair{&TSuperButton::fntDown, &TSuperButton::SetfntDown},
                                std::pair{&TSuperButton::fntDisabled, &TSuperButton::SetfntDisabled}}) {
            // Changing a copy and setting it back keeps the font's other attributes.
            TFont f = (b->*get)();
            f.Height = -9;
            (b->*set)(f);
        }
        b->SetOnClick([this, handler = k.handler](QObject*) { (this->*handler)(); });
    }
}

void TfmPatTrKDatSimple::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TfmPatTrKDatSimple::FormShow() {
    // The test for a negative element comes first, so the -1 of "Abbrechen" is never cast to a
    // test kind.
    for (const Knopf& k : kKnoepfe)
        if (auto* b = findChild<TSuperButton*>(QLatin1String(k.name)))
            b->SetEnabled(k.element < 0 || ErlaubteButtons.contains(static_cast<_TPTKSButton>(k.element)));
}

} // namespace orv
