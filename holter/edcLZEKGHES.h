#pragma once

#include "db/edcDBObject.h"

#include <QString>

namespace orv {

class TLangzeitEKG;
class THESInterpretation;

// What a HES recording keeps beside its signal blob and everything exchanged with the outside HES
// analysis: one row of tbLZEKGHES_ under its Holter examination. The outside analysis reads and writes
// plain files in a working folder, so the record turns its fifteen exchanged blobs into files named
// FileName + extension (EntkoppeleFiles), takes them back (KoppeleFiles) and writes the pacemaker file
// HES expects (ErzeugePacerSpikesFile). Exchange files hold patient data: they are created 0600 and
// live in the program's private temporary folder unless asWorkingDir names another.
class TLZEKGHES : public TDBObject {
public:
    TLZEKGHES();
    QString ClassName() const override { return QStringLiteral("TLZEKGHES"); }
    // By what each part of the analysis holds.
    QString windowLabel(const TEigenschaft& e) const override;

    // One exchanged property and the extension of its file, in the order both directions treat them.
    struct Austausch {
        const char16_t* property;
        const char16_t* extension;
    };
    static const Austausch kAustausch[15];

    // Moves the fifteen properties out to their exchange files; false when one of them failed (every
    // one is still treated) or FileName is no bare file name (then nothing is written).
    bool EntkoppeleFiles();
    bool EntkoppeleSingleFile(const QString& asProperty, const QString& asExtension);
    // Makes the fifteen exchange files the properties' contents; false when one of them failed.
    bool KoppeleFiles();
    bool KoppeleSingleFile(const QString& asProperty, const QString& asExtension);

    THESInterpretation* GethlsAnalyse();

    // Writes the pacemaker spike file asWorkingDir + FileName + ".pmf" anew (the patient id in its first
    // line of 40 characters, then one line of milliseconds per spike) and makes it the content of
    // PaceMaker. Throws when the file cannot be written or FileName is no bare file name.
    void ErzeugePacerSpikesFile(const qint32* pnPositionen, int nAnzahl, int nAbtastRate,
                                const QString& asPatientID);

    // Whether FileName may name exchange files: a bare name (no folder part, not "." or "..", no
    // control characters, not empty).
    static bool IstReinerDateiName(const QString& name);
    // The exchange file of one extension: asWorkingDir + FileName + extension.
    QString AustauschDatei(const QString& asExtension) const;

    THESInterpretation* hlsAnalyse = nullptr; // not owned
    TLangzeitEKG* lzekgOwner = nullptr;       // not owned
    // Folder of the exchange files, always with a trailing "/".
    QString asWorkingDir;

private:
    QString fileName() const;
};

} // namespace orv
