// Long-term ECG examinations in the complete component: save, update, the copy into the destination
// with its raw-data file, and the creation from a recorder file.
#include "storage/extdbKomplett.h"

#include "db/edcEigenschaft.h"
#include "db/eddmPatient.h"
#include "db/ExtDBScopes.h"
#include "db/SchemaScripts.h"
#include "fb/Transaction.h"
#include "holter/edcLZEKG.h"
#include "holter/LZEKGImportDaten.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "platform/Win1252.h"
#include "platform/WriteInProgress.h"
#include "records/edcPatient.h"
#include "storage/StorageInternal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace orv {

namespace {

constexpr int kStrRohdatenNichtKopiert = 15339;
constexpr int kStrKopiereRohdaten = 15400;
const QString kLangzeitEKGNewSur = QStringLiteral("NEWSUR");

// The text with its first "%s" replaced by a, the next by b.
QString zweiNamen(QString text, const QString& a, const QString& b) {
    qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at >= 0) {
        text.replace(at, 2, a);
        at = text.indexOf(QLatin1String("%s"), at + a.size());
        if (at >= 0)
            text.replace(at, 2, b);
    }
    return text;
}

QString mitSchraegstrich(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The same folder: the same canonical path, compared case-sensitively (on Linux two names that differ
// in letter case are two folders).
bool gleicherOrdner(const QString& a, const QString& b) {
    auto pfad = [](const QString& f) {
        const QFileInfo info(f);
        const QString c = info.canonicalFilePath();
        return c.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : c;
    };
    return pfad(a) == pfad(b);
}

bool gleicherInhalt(const QString& a, const QString& b) {
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    constexpr qint64 kBlock = 1 << 20;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(kBlock);
        const QByteArray y = fb.read(kBlock);
        if (x.isEmpty() && fa.error() != QFileDevice::NoError)
            return false;
        if (x != y)
            return false;
    }
    return true;
}

bool syncOrdner(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Copies source to a new file target (never over an existing one) and puts it on the disk together
// with its folder entry. False when anything failed; a target this call created is removed again.
bool kopiereNeu(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    bool ok = true;
    constexpr qint64 kBlock = 4 << 20;
    QByteArray puffer;
    while (ok && !in.atEnd()) {
        puffer = in.read(kBlock);
        if (puffer.isEmpty() && in.error() != QFileDevice::NoError)
            ok = false;
        else
            ok = out.write(puffer) == puffer.size();
    }
    ok = ok && in.error() == QFileDevice::NoError && out.flush() && ::fsync(out.handle()) == 0;
    out.close();
    ok = ok && out.error() == QFileDevice::NoError && syncOrdner(QFileInfo(target).absolutePath());
    if (!ok)
        QFile::remove(target);
    return ok;
}

} // namespace

void kopiereLZEKGFlags(const TExtDB& ext, TLangzeitEKG& lzekg, bool bMitKanInv) {
    lzekg.bLZEKGStatOrgSave = ext.bLZEKGStatOrgSave;
    lzekg.bLZEKGEStatOrgSave = ext.bLZEKGEStatOrgSave;
    lzekg.bLZEKGCKSave = ext.bLZEKGCKSave;
    if (bMitKanInv)
        lzekg.bLZEKGKanInvSave = ext.bLZEKGKanInvSave;
    lzekg.bLZEKGAIVR = ext.bLZEKGAIVR;
}

// ---------------------------------------------------------------------------------------------------
// Save and update

QString TExtDBKomplett::SpeichereLangzeitEKG(TLangzeitEKG* lbdmDaten, TPatient* patDaten) {
    // Up to the raw-data copy's mark removed after the commit.
    WriteInProgress schreibt;
    SaveSteps steps;
    // The findings text reads the examination's patient; both references name the one saved for.
    steps.nachKomponente = [lbdmDaten, patDaten] {
        lbdmDaten->patAkt = patDaten;
        lbdmDaten->patPatient = patDaten;
    };
    steps.stempel = [this, lbdmDaten](const QString& pat) {
        Stempel(lbdmDaten->lzekgParAufn, pat, QStringLiteral("ULZEKGPARAUFN"));
        Stempel(lbdmDaten->lzekgParAusw, pat, QStringLiteral("ULZEKGPARAUSW"));
        Stempel(lbdmDaten->bdSignal, pat, QStringLiteral("ULZEKGSIGNAL"));
        Stempel(lbdmDaten->bdAnalyse, pat, QStringLiteral("ULZEKGANAL"));
        Stempel(lbdmDaten->lzekgHES, pat, QStringLiteral("ULZEKGHES"));
    };
    steps.nachInsert = [lbdmDaten](fb::Transaction& tr) {
        lbdmDaten->RohdatenZuordnen(tr);
        return true;
    };
    const QString key =
        Speichere({"SpeichereLangzeitEKG", "lbdmDaten", SaveGuard::BQuiet}, lbdmDaten, patDaten, steps);
    // Committed: a raw-data copy the import made is referred to now and no longer unfinished.
    if (!key.isEmpty() && lbdmDaten != nullptr)
        lbdmDaten->RohdatenFertig();
    return key;
}

bool TExtDBKomplett::UpdateLangzeitEKG(TLangzeitEKG* lzekgDaten) {
    if (lzekgDaten == nullptr)
        return false;
    return Aktualisiere("UpdateLangzeitEKG", lzekgDaten,
                        {{lzekgDaten->lzekgParAufn, "ULZEKGPARAUFN"},
                         {lzekgDaten->lzekgParAusw, "ULZEKGPARAUSW"},
                         {lzekgDaten->bdSignal, "ULZEKGSIGNAL"},
                         {lzekgDaten->bdAnalyse, "ULZEKGANAL"}});
}

// ---------------------------------------------------------------------------------------------------
// The copy into the destination

QString TExtDBKomplett::SpeichereDestLangzeitEKG(TLangzeitEKG* lbdmDaten, TPatient* patAkt) {
    static const DestKind kind{
        "SpeichereDestLangzeitEKG", "lbdmDaten",
        [](TUntersuchung* u) -> std::vector<std::pair<TDBObject*, QString>> {
            auto* x = static_cast<TLangzeitEKG*>(u);
            return {{x->lzekgParAufn, QStringLiteral("ULZEKGPARAUFN")},
                    {x->lzekgParAusw, QStringLiteral("ULZEKGPARAUSW")},
                    {x->bdSignal, QStringLiteral("ULZEKGSIGNAL")},
                    {x->bdAnalyse, QStringLiteral("ULZEKGANAL")},
                    {x->lzekgHES, QStringLiteral("ULZEKGHES")}};
        },
        [](TExtDBKomplett& ext, const QString& key, TUntersuchung* into) -> TUntersuchung* {
            return ext.LadeLangzeitEKG(key, static_cast<TLangzeitEKG*>(into));
        },
        [](TExtDBKomplett& ext, TUntersuchung* u, std::function<void()>& rueckgaengig) {
            return ext.LZEKGRohdatenKopieren(static_cast<TLangzeitEKG*>(u), rueckgaengig);
        },
        // The record writes its examination row's creator only; the sub-records follow one by one.
        [](TUntersuchung* u, fb::Attachment* db, fb::Transaction* tr) {
            auto* x = static_cast<TLangzeitEKG*>(u);
            if (!x->ChangeCreateUserDate(db, tr))
                return false;
            for (TDBObject* teil :
                 {static_cast<TDBObject*>(x->lzekgParAufn), static_cast<TDBObject*>(x->lzekgParAusw),
                  static_cast<TDBObject*>(x->bdSignal), static_cast<TDBObject*>(x->bdAnalyse),
                  static_cast<TDBObject*>(x->lzekgHES)})
                if (teil != nullptr && !teil->ChangeCreateUserDate(db, tr))
                    return false;
            return true;
        }};
    return KopiereInZiel(kind, lbdmDaten, patAkt);
}

// The examination is committed in the destination only with its raw-data file there: a Holter whose
// recording never reached the central raw-data folder would be a day of ECG lost once the source is
// marked as transferred. No file is needed when either folder is not set, the signal is held in the
// database, or both folders are the same.
bool TExtDBKomplett::LZEKGRohdatenKopieren(TLangzeitEKG* lzekgDaten, std::function<void()>& rueckgaengig) {
    TEigenschaft* inhalt = lzekgDaten->bdSignal != nullptr ? lzekgDaten->bdSignal->Inhalt : nullptr;
    QString quellOrdner = RohdatenOrdner();
    if (quellOrdner.isEmpty() || asDestRawFilePath.isEmpty())
        return true;
    quellOrdner = mitSchraegstrich(quellOrdner);
    asDestRawFilePath = mitSchraegstrich(asDestRawFilePath);
    if (inhalt == nullptr || !inhalt->bRawFile() || gleicherOrdner(quellOrdner, asDestRawFilePath))
        return true;

    // Name and extension only: the reference never leads out of the folders.
    const QString name = QFileInfo(inhalt->asRawFileName).fileName();
    const QString quelle = quellOrdner + name;
    const QString ziel = asDestRawFilePath + name;
    const QString meldung = zweiNamen(LoadStr(kStrRohdatenNichtKopiert), quelle, ziel);
    try {
        DBProgress(LoadStr(kStrKopiereRohdaten), QString(), QString(), -1);
        bool ok = false;
        if (!name.isEmpty() && QFileInfo(quelle).isFile()) {
            if (QFileInfo::exists(ziel)) {
                // Left by a copy whose commit did not happen: the same recording counts as copied.
                ok = gleicherInhalt(quelle, ziel);
            } else {
                ok = kopiereNeu(quelle, ziel);
                if (ok)
                    rueckgaengig = [ziel] { QFile::remove(ziel); };
            }
        }
        if (!ok)
            showError(meldung);
        return ok;
    } catch (const std::exception& e) {
        showError(meldung + QLatin1Char('\n') + messageOf(e));
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------
// Creation from a recorder file

void TExtDBKomplett::UnfertigeRohdatenEntfernen() {
    const QString folder = RohdatenOrdner();
    if (folder.isEmpty() || !dmPat)
        return;
    try {
        OnDemand verbindung(*this);
        if (!verbindung.connected())
            return;
        const int n = schema::removeUnfinishedRawFiles(dmPat->ibdbZelkova, folder);
        if (n > 0)
            debugOutput(QStringLiteral("Rohdaten: %1 unfertige Kopien entfernt").arg(n));
    } catch (const std::exception& e) {
        // The marks stay; the next start or creation tries again.
        debugOutput(QStringLiteral("Rohdaten: ") + messageOf(e));
    }
}

TLangzeitEKG* TExtDBKomplett::ErzeugeLangzeitEKG(TPatient* patDaten, const TLZEKGImportDaten& d) {
    // Taken before anything is built: a file that cannot be opened raises to the caller.
    qint64 nFileSize = 0;
    {
        QFile f(d.asFileName);
        if (!f.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Die Datei %1 kann nicht geöffnet werden: %2")
                            .arg(d.asFileName, f.errorString()));
        nFileSize = f.size();
    }
    // Both divide the sample count.
    if (d.nKanaele < 1 || d.nBytesProPunkt < 1) {
        showError(
            QStringLiteral("Das Langzeit-EKG %1 kann nicht übernommen werden: %2 Kanäle mit %3 Bytes je "
                           "Abtastwert.")
                .arg(d.asFileName)
                .arg(d.nKanaele)
                .arg(d.nBytesProPunkt));
        return nullptr;
    }
    if (d.nMedZeiten > static_cast<int>(d.dMedZeiten.size())) {
        showError(QStringLiteral("Das Langzeit-EKG %1 kann nicht übernommen werden: %2 Medikationszeiten "
                                 "angegeben, %3 übergeben.")
                      .arg(d.asFileName)
                      .arg(d.nMedZeiten)
                      .arg(d.dMedZeiten.size()));
        return nullptr;
    }

    const QString asPatSur = patDaten != nullptr ? keyText(patDaten->esPK.get()) : QString();
    auto lzekg = std::make_unique<TLangzeitEKG>(asPatSur, dmPat.get(), patDaten, d.bHESAnalyse);
    if (d.nMinMaxHFQuelle == 1 || d.nMinMaxHFQuelle == 2) {
        lzekg->bEKGEMinMaxHFAusTrend = d.nMinMaxHFQuelle == 2;
        lzekg->bStatGesamtHFMinMaxAusTrend = d.nMinMaxHFQuelle == 2;
    }
    lzekg->edbUntersuchung = this;
    lzekg->SetedbAkt(this);
    kopiereLZEKGFlags(*this, *lzekg, true);

    if (d.bRohdatenFile) {
        // The folder the import copies the samples into, as the signal finds it. One this workstation
        // does not reach (the share of a server database not mounted) refuses the creation before
        // anything is stored: the raw data would otherwise stay on this computer, out of every other
        // workstation's reach.
        QString ordner;
        try {
            ordner = lzekg->bdSignal->Inhalt->GetasRawFilePath();
        } catch (const std::exception& e) {
            showError(messageOf(e));
            return nullptr;
        }
        // A configured folder that is missing is made where its parent is there; the folder beside the
        // database file only where that file is reached, which the signal has tried already.
        if (!QFileInfo(ordner).isDir() &&
            QDir::cleanPath(ordner) != QDir::cleanPath(defaultRawFolder(GetasUNCFileName())))
            makeRawFolder(ordner);
        if (!QFileInfo(ordner).isDir()) {
            showError(
                QStringLiteral("Das Langzeit-EKG %1 kann nicht übernommen werden: Der Rohdatenordner %2 "
                               "ist von diesem Computer aus nicht erreichbar. Bitte das Laufwerk der "
                               "Datenbank verbinden oder in der Datenbankauswahl einen erreichbaren "
                               "Rohdatenordner wählen; die Aufzeichnung bleibt in ihrer Datei.")
                    .arg(d.asFileName, ordner));
            return nullptr;
        }
        // Copies of creations cut short before their commit go before a new one is made.
        UnfertigeRohdatenEntfernen();
    }

    const QStringList* texte = d.bPatEventTexte ? &d.slPatEventTexte : nullptr;
    const int nEvents = static_cast<int>(d.nPatEvents.size());
    // The text table: its length word and the lines with CR LF. The event table writes the length word
    // also without texts, so it gets its room whenever there are events (else it would overwrite the
    // first samples).
    int nTextBytes = 0;
    if (texte != nullptr || nEvents > 0) {
        if (texte != nullptr)
            for (const QString& zeile : *texte)
                nTextBytes += static_cast<int>(toWin1252(zeile).size()) + 2;
        nTextBytes += 4;
    }
    const int nSpikes = static_cast<int>(d.nPacerSpikes.size());
    lzekg->SetzeHeaderSonderDatenAufnPar(d.asGeraet, d.nRekorderTyp, nFileSize, d.dtBeginn, d.dtEnde,
                                         d.nKanaele, d.nBytesProPunkt, d.nAbtastRate, d.dMVPerDigit,
                                         d.nPatEvents.data(), nEvents, d.nPacerSpikes.data(), nSpikes,
                                         d.bHESAnalyse, nTextBytes, d.nMedZeiten);
    lzekg->SetzeAuswerteParameter(d.nAnalyseKanal, d.nReferenzKanal, d.dSVorzeit);
    const int nBytes = lzekg->LoadFromFile(d.asFileName, 0, d.bRohdatenFile);
    // A failed import (its box shown) stores nothing: the recorder file stays for another try.
    if (nBytes < 0)
        return lzekg.release();

    lzekg->SetzePatEventData(d.nPatEvents.data(), nEvents, texte);
    lzekg->SetzeTCMedZeitData(d.dMedZeiten.data(), d.nMedZeiten);
    lzekg->SetzePacerData(d.nPacerSpikes.data(), nSpikes);
    const int nSamples = nBytes / d.nKanaele / d.nBytesProPunkt;
    int nEnde = nSamples - 1 - std::abs(d.nEndeAuslassen);
    if (d.nEndeAuslassen < 0)
        nEnde = -nEnde;
    lzekg->SetzeAnalyseParameter(nBytes, d.nTachykardieSchlaege, d.nBradykardieSchlaege, d.nTachykardieHF,
                                 d.nBradykardieHF, d.nVTachHFWert, d.nSTachHF, d.dPause1, d.dPause2,
                                 d.dPause3, d.bKeineSAusw, d.nKanaele, d.nAnalyseKanal, d.nReferenzKanal,
                                 d.dVVorzeit, d.dSVorzeit, d.ereignisArten, d.nStrMax, d.nStrMaxST,
                                 d.nStrMaxProInt, d.nStrMaxGlBezProInt, d.nStrMaxGlBez, d.nStrMinAbstGlBez,
                                 d.nBytesProPunkt, d.nStart, nEnde);
    lzekg->SetzeMedIndArzt(d.asMedikation, d.asIndikation, d.asArzt);
    lzekg->SetpciAkt(d.pciAkt);
    lzekg->bKanal1Invertiert = d.bKanal1Invertiert;
    lzekg->bKanal2Invertiert = d.bKanal2Invertiert;
    lzekg->bKanal3Invertiert = d.bKanal3Invertiert;
    lzekg->StartAnalyse();

    // The recording exists only in the recorder file until the examination is stored: the file goes
    // only then. A record not stored keeps "NEWSUR", so the host can tell.
    WriteInProgress schreibt;
    const QString key = SpeichereLangzeitEKG(lzekg.get(), patDaten);
    if (key.isEmpty()) {
        lzekg->MakeNew();
        return lzekg.release();
    }
    if (QFileInfo::exists(d.asFileName))
        QFile::remove(d.asFileName);
    return lzekg.release();
}

} // namespace orv
