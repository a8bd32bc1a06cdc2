#pragma once

#include "platform/TextLayout.h"

#include <QList>
#include <QString>
#include <QStringList>

class QObject;

namespace orv {

// One training zone: a named intensity band with its bounds in percent, its colour and a description.
class TTrainingsBereich {
public:
    TTrainingsBereich() = default;
    TTrainingsBereich(int nummer, const QString& bezeichnung, int von, int bis, const QString& beschreibung,
                      quint32 farbe);
    virtual ~TTrainingsBereich() = default;

    // Wraps the description into slZeilen as the control shows it at `width` pixels. Without a control
    // (or without the layout service) nothing happens. The control gets its width back on every way out;
    // after a failure slZeilen keeps the lines gathered until then.
    virtual void FormatBeschreibung(QObject* red, int width);

    int nNummer = 0;
    QString asBezeichnung;
    int nVonProzent = 0;
    int nBisProzent = 0;
    QString asBeschreibung;
    quint32 colFarbe = 0; // the window colour value (blue in the high byte, red in the low)
    QStringList slZeilen;
};

// The sort compare of zones: null entries first, then by ascending number.
int TrainingsBereichVergleich(const void* a, const void* b);

// A list of zones, sorted by number by whoever builds it; owns its zones when asked to.
class TTrainingsBereichsList {
public:
    explicit TTrainingsBereichsList(bool bOwnsItems);
    virtual ~TTrainingsBereichsList();
    TTrainingsBereichsList(const TTrainingsBereichsList&) = delete;
    TTrainingsBereichsList& operator=(const TTrainingsBereichsList&) = delete;

    // The zone at index; null below 0 or from the count on.
    TTrainingsBereich* GetTrainingsBereiche(int index) const;
    int Count() const { return static_cast<int>(items_.size()); }
    void Add(TTrainingsBereich* zone) { items_.append(zone); }
    // Sorts with TrainingsBereichVergleich (zones of equal number in no particular order).
    void Sort();
    bool GetbOwnsItems() const { return bOwnsItems_; }

private:
    QList<TTrainingsBereich*> items_;
    bool bOwnsItems_;
};

} // namespace orv
