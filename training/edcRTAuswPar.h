#pragma once

#include "db/edcDBObject.h"

#include <QString>

namespace orv {

class TRTAuswertung;

// The parameters of a training evaluation: the period it covers and the training kinds it collects, a
// row of tbURTAPar_ under the evaluation. A new record starts from the defaults of the training
// settings (period offsets in days before today, the kind codes).
class TRTAuswPar : public TDBObject {
public:
    // The owning record (the evaluation) and the patient's display name.
    TRTAuswPar(TDBObject* owner, const QString& asPatName);
    ~TRTAuswPar() override;

    QString ClassName() const override { return QStringLiteral("TRTAuswPar"); }

    TDBObject* tdbOwner = nullptr;
    QString asPatName;
    // The owning evaluation (not owned).
    TRTAuswertung* rtaAuswertung = nullptr;

    // The defaults read from the training settings; offsets 0 and no kinds when the settings key cannot
    // be opened.
    struct Vorgaben {
        qint32 nBeginnOffset = 0;
        qint32 nEndeOffset = 0;
        QString asArten;
    };
    static Vorgaben LeseVorgaben();
};

} // namespace orv
