/*
 * Training zones held as number, name, percent bounds, colour and description, and a list that
 * keeps pointers to them. FormatBeschreibung borrows a display control through the layout service
 * to split a zone's description into lines for a column of a given width. The list keeps the order
 * of adding until Sort is called, and deletes its zones at the end of its life only if it was
 * created as their owner.
 */
#include "training/edcTrainingsBereich.h"

#include <QObject>

#include <algorithm>

namespace orv {

TTrainingsBereich::TTrainingsBereich(int nummer, const QString& bezeichnung, int von, int bis,
                                     const QString& beschreibung, quint32 farbe)
    : nNummer(nummer), asBezeichnung(bezeichnung), nVonProzent(von), nBisProzent(bis),
      asBeschreibung(beschreibung), colFarbe(farbe) {}

void TTrainingsBereich::FormatBeschreibung(QObject* red, int width) {
    TextLayoutService* layout = textLayoutService();
    if (!red || !layout)
        return;
    try {
        const int previous = layout->width(red);
        // The control is measured at the column's width and always gets its own width back, also when
        // the measuring fails, so the window it belongs to keeps its layout.
        struct WidthBack {
            TextLayoutService* layout;
            QObject* control;
            int width;
            ~WidthBack() {
                try {
                    layout->setWidth(control, width);
                } catch (...) {
                }
            }
        } widthBack{layout, red, previous};
        layout->setWidth(red, width);
        layout->setText(red, asBeschreibung);
        // Cleared only after the width and text are set, so a failure before this point leaves the
        // lines of an earlier call in place.
        slZeilen.clear();
        for (const QString& line : layout->displayLines(red))
            slZeilen.append(line);
    } catch (...) {
        // The lines gathered so far stay; the caller shows what there is.
    }
}

int TrainingsBereichVergleich(const void* a, const void* b) {
    const auto* za = static_cast<const TTrainingsBereich*>(a);
    const auto* zb = static_cast<const TTrainingsBereich*>(b);
    if (!za && !zb)
        return 0;
    if (!za)
        return -1;
    if (!zb)
        return 1;
    // Numbers are compared, not subtracted, so extreme values cannot overflow.
    if (za->nNummer < zb->nNummer)
        return -1;
    return za->nNummer == zb->nNummer ? 0 : 1;
}

TTrainingsBereichsList::TTrainingsBereichsList(bool bOwnsItems) : bOwnsItems_(bOwnsItems) {}

TTrainingsBereichsList::~TTrainingsBereichsList() {
    if (!bOwnsItems_)
        return;
    // Running from the end means that removing an entry moves no other: with three zones the
    // indexes go 2, 1, 0.
    for (qsizetype i = items_.size() - 1; i >= 0; --i) {
        delete items_[i];
        items_.removeAt(i);
    }
}

TTrainingsBereich* TTrainingsBereichsList::GetTrainingsBereiche(int index) const {
    if (index < 0 || index >= items_.size())
        return nullptr;
    return items_[index];
}

void TTrainingsBereichsList::Sort() {
    std::sort(items_.begin(), items_.end(), [](const TTrainingsBereich* a, const TTrainingsBereich* b) {
        return TrainingsBereichVergleich(a, b) < 0;
    });
}

} // namespace orv
