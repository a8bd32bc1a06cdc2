// The outside HES analysis of a Holter recording: the run on the exchange files and the import of its
// beat, ST, event and QT tables into beats and atrial fibrillation episodes.
#include "holter/edcLZEKG.h"

#include "db/edcblob.h"
#include "ecg/HESBlocks.h"
#include "ecg/HESInterpretation.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace orv {

namespace {

// Reader of the HES result tables: white space separates words, a word holds at most 19
// characters (a longer run of characters continues as the next word), a number is what the beginning
// of its word gives (optional sign, digits; 0 when the word does not begin with one).
class HESTabelle {
public:
    static constexpr int kMaxWort = 19;
    static constexpr int kMaxZeile = 254;

    explicit HESTabelle(QIODevice* quelle) : quelle_(quelle) {}

    // The next word; false at the end of the file.
    bool wort(QByteArray& out) {
        out.clear();
        int c;
        do {
            c = zeichen();
        } while (c >= 0 && istLeer(c));
        if (c < 0)
            return false;
        while (c >= 0 && !istLeer(c)) {
            out.append(char(c));
            if (out.size() == kMaxWort)
                return true;
            c = zeichen();
        }
        if (c >= 0)
            --pos_; // the separator stays for the next read
        return true;
    }

    // n numbers in a row; false when the file ends before the n-th word.
    bool zahlen(qint32* out, int n) {
        QByteArray w;
        for (int i = 0; i < n; ++i) {
            if (!wort(w))
                return false;
            out[i] = zahl(w);
        }
        return true;
    }

    // Skips n words; false when the file ends before.
    bool ueberspringeWoerter(int n) {
        QByteArray w;
        for (int i = 0; i < n; ++i)
            if (!wort(w))
                return false;
        return true;
    }

    // One line of at most 254 characters (a longer line continues as the next one); false at the end of
    // the file.
    bool zeile() {
        int n = 0;
        int c = zeichen();
        if (c < 0)
            return false;
        while (c >= 0) {
            ++n;
            if (c == '\n' || n == kMaxZeile)
                return true;
            c = zeichen();
        }
        return true;
    }

    static qint32 zahl(const QByteArray& w) {
        int i = 0;
        bool negativ = false;
        if (i < w.size() && (w[i] == '+' || w[i] == '-'))
            negativ = w[i++] == '-';
        qint64 v = 0;
        for (; i < w.size() && w[i] >= '0' && w[i] <= '9'; ++i)
            v = std::min<qint64>(v * 10 + (w[i] - '0'), qint64(std::numeric_limits<qint32>::max()) + 1);
        if (negativ)
            v = -v;
        return qint32(
            std::clamp<qint64>(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
    }

private:
    static bool istLeer(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    int zeichen() {
        if (pos_ == puffer_.size()) {
            puffer_ = quelle_->read(64 * 1024);
            pos_ = 0;
            if (puffer_.isEmpty())
                return -1;
        }
        return static_cast<unsigned char>(puffer_[pos_++]);
    }

    QIODevice* quelle_;
    QByteArray puffer_;
    qsizetype pos_ = 0;
};

// An ST value of the table as the beat keeps it: no value (29999) 0, else the low 16 bits as a signed
// number in units of 4.8828125 µV.
qint16 stWert(qint32 wert) {
    if (wert == 29999)
        return 0;
    return qint16(std::trunc(double(qint16(quint16(quint32(wert) & 0xFFFFu))) / 4.8828125));
}

// A beat's begin and end are 16 bits; the time to a beat after a long gap does not fit.
qint16 auf16Bit(qint64 v) {
    return qint16(
        std::clamp<qint64>(v, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()));
}

// The property is held read-only while its file is read, so that the reader may open it beside it;
// afterwards it is as before (a read-only value could not take a value read from the database).
class NurLesen {
public:
    explicit NurLesen(TEigenschaft* e) : e_(e), vorher_(e->bReadOnly()) { e_->SetbReadOnly(true); }
    ~NurLesen() { e_->SetbReadOnly(vorher_); }
    NurLesen(const NurLesen&) = delete;
    NurLesen& operator=(const NurLesen&) = delete;

private:
    TEigenschaft* e_;
    bool vorher_;
};

// The result tables the exchange record had before the run, moved aside while the engine runs: a run
// that does not write all of them afresh must neither leave the old ones looking like its result nor
// lose them.
class VorigeTabellen {
public:
    // Throws Error when a table cannot be moved aside; the tables moved before are back.
    explicit VorigeTabellen(const QStringList& dateien) {
        for (const QString& datei : dateien) {
            Tabelle t{datei, datei + QStringLiteral(".alt"), false};
            QFile::remove(t.alt); // left by a run that did not end
            if (QFileInfo::exists(datei)) {
                if (std::rename(QFile::encodeName(datei).constData(), QFile::encodeName(t.alt).constData()) !=
                    0) {
                    const QString grund = QString::fromLocal8Bit(std::strerror(errno));
                    zurueck();
                    throw Error(QStringLiteral("HES-Analyse: die Ergebnisdatei %1 kann nicht beiseite gelegt "
                                               "werden: %2")
                                    .arg(datei, grund));
                }
                t.beiseite = true;
            }
            tabellen_.push_back(t);
        }
    }
    // The run wrote its tables: the old ones go.
    void verwerfen() {
        for (const Tabelle& t : tabellen_)
            if (t.beiseite)
                QFile::remove(t.alt);
        tabellen_.clear();
    }
    // The run failed: what it wrote goes, the old tables come back.
    void zurueck() {
        for (const Tabelle& t : tabellen_) {
            if (!t.beiseite) {
                QFile::remove(t.datei);
                continue;
            }
            if (std::rename(QFile::encodeName(t.alt).constData(), QFile::encodeName(t.datei).constData()) !=
                0)
                showError(QStringLiteral("HES-Analyse: die Ergebnisdatei %1 kann nicht zurückgeholt werden "
                                         "(sie liegt unter %2): %3")
                              .arg(t.datei, t.alt, QString::fromLocal8Bit(std::strerror(errno))));
        }
        tabellen_.clear();
    }

private:
    struct Tabelle {
        QString datei;
        QString alt;
        bool beiseite;
    };
    std::vector<Tabelle> tabellen_;
};

} // namespace

// ---------------------------------------------------------------------------------------------------
// The run

bool TLangzeitEKG::HESAnalyse(bool, bool) {
    THESInterpretation* hes = GethlsAnalyse();
    if (hes == nullptr) {
        showError(QStringLiteral("HES-Analyse nicht verfügbar: keine HES-Komponente vorhanden."));
        return false;
    }
    TEigenschaft* inhalt = bdSignal->Inhalt;
    try {
        (void)lzekgHES->AustauschDatei(QString()); // a name that is no bare file name: nothing is moved
        // The engine reads the recording from a file.
        if (inhalt->nStreamArt == StreamArtMemory)
            inhalt->MemToFileStream();
        if (inhalt->asFileName().isEmpty())
            throw Error(QStringLiteral("HES-Analyse: die Aufzeichnung liegt in keiner Datei."));
        hes->nLTEWert1 = 60;
        hes->nLTEWert2 = 100;
        hes->nLTEWert3 = 450;
        hes->SetasFileName(lzekgHES->EsName(QStringLiteral("FileName"))->vWert.toString());
        hes->SetasECGFile(inhalt->asFileName());
        hes->SetasPMFile(QStringLiteral("Dummy.pmf"));
        hes->nDauerSek =
            qint32(std::trunc((GetdtUntersuchungsEnde() - GetdtUntersuchungsBeginn()) * 86400.0));
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return false;
    }

    lzekgHES->EntkoppeleFiles();
    EntkoppeleRohdatenFile();

    bool ok = false;
    const THESInterpretation::ProgressEvent vorher = hes->OnHESProgress;
    try {
        // The exchange files are where setting them out put them.
        hes->SetasWorkingDir(lzekgHES->asWorkingDir);
        QStringList tabellen;
        for (const char* ext : hes::kLTEOutExt)
            tabellen << lzekgHES->AustauschDatei(QString::fromLatin1(ext));
        VorigeTabellen vorige(tabellen);
        try {
            hes->OnHESProgress = [this, vorher](THESInterpretation* sender, const QString& s1,
                                                const QString& s2, const QString& s3, int percent) {
                if (vorher)
                    vorher(sender, s1, s2, s3, percent);
                DBProgress(s1, s2, s3, percent);
            };
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max(nHESPauseMs, 0)));
            ok = hes->Execute(true, false);
        } catch (const std::exception& e) {
            showError(messageOf(e));
        } catch (...) {
            showError(QStringLiteral("HES-Analyse: unbekannter Fehler."));
        }
        hes->OnHESProgress = vorher;
        if (ok)
            vorige.verwerfen();
        else
            vorige.zurueck();
    } catch (const std::exception& e) {
        hes->OnHESProgress = vorher;
        showError(messageOf(e));
        ok = false;
    }

    KoppeleRohdatenFile();
    lzekgHES->KoppeleFiles();
    if (ok)
        HESBeatTable2KomplexListe();
    return ok;
}

// ---------------------------------------------------------------------------------------------------
// Beats

namespace {

// Whether a time in ms of a result row lies in a recording of `dauerMS` ms (0: its length is not known,
// then only a negative time lies outside).
bool inDerAufzeichnung(qint64 zeitMS, qint64 dauerMS) {
    return zeitMS >= 0 && (dauerMS <= 0 || zeitMS <= dauerMS);
}

void meldeUebersprungen(const char* tabelle, int anzahl, qint64 dauerMS) {
    if (anzahl > 0)
        debugOutput(QStringLiteral("HES-Import: %1 Zeilen der %2 außerhalb der Aufzeichnung (0 bis %3 ms) "
                                   "übersprungen")
                        .arg(anzahl)
                        .arg(QLatin1String(tabelle))
                        .arg(dauerMS));
}

// The recording's length in ms, as the run hands it to the engine (whole seconds).
qint64 aufzeichnungsDauerMS(TDateTime beginn, TDateTime ende) {
    return qint64(std::trunc((ende - beginn) * 86400.0)) * 1000;
}

} // namespace

void TLangzeitEKG::HESBeatTable2KomplexListe() {
    if (!ekgklHauptKomplexe)
        return;
    try {
        TEigenschaft* beatTable = lzekgHES->EsName(QStringLiteral("BeatTable"));
        TEigenschaft* st = lzekgHES->EsName(QStringLiteral("ST"));
        NurLesen beatsLesen(beatTable);
        NurLesen stLesen(st);
        if (beatTable->asFileName().isEmpty() || st->asFileName().isEmpty())
            return; // no table, no beats
        BlobFile beatDatei(beatTable->asFileName(), BlobFileAccess::ReadShared);
        BlobFile stDatei(st->asFileName(), BlobFileAccess::ReadShared);
        HESTabelle beats(&beatDatei);
        HESTabelle sts(&stDatei);

        for (int i = 0; i < 3; ++i)
            sts.zeile();
        if (!beats.ueberspringeWoerter(3))
            return;

        quint32 stZeit = 0;
        std::array<qint32, 3> stWerte{};
        bool stEnde = false;
        TEKGKomplex* vorher = nullptr;
        // A beat outside the recording is no beat of it (a damaged or foreign table); it is counted.
        const qint64 dauerMS = aufzeichnungsDauerMS(GetdtUntersuchungsBeginn(), GetdtUntersuchungsEnde());
        int ausserhalb = 0;
        const auto melden = qScopeGuard([&] { meldeUebersprungen("Schlagtabelle", ausserhalb, dauerMS); });
        qint32 zeile[3];
        while (beats.zahlen(zeile, 3)) {
            if (!inDerAufzeichnung(zeile[1], dauerMS)) {
                ++ausserhalb;
                continue;
            }
            const quint32 zeitMS = quint32(zeile[1]);
            while (stZeit < zeitMS && !stEnde) {
                qint32 stZeile[16];
                if (!sts.zahlen(stZeile, 16)) {
                    stEnde = true;
                    break;
                }
                stZeit = quint32(stZeile[0]);
                stWerte = {stZeile[2], stZeile[7], stZeile[12]};
            }
            std::array<qint16, 7> werte{};
            for (int k = 0; k < 3; ++k)
                werte[size_t(k + 1)] = stEnde ? 0 : stWert(stWerte[size_t(k)]);
            auto* beat =
                new TEKGKomplex(QStringLiteral("HES"), zeitMS, qint16(zeile[2]), werte, true, 10, 10, false);
            ekgklHauptKomplexe->Add(beat);

            if (vorher == nullptr) {
                beat->nBegin = 24;
            } else if (vorher->cKlasse == 'A') {
                vorher->nRR = qint32(qint64(beat->GetnBeginAbs()) - vorher->nPos);
            } else {
                const qint64 d = qint64(beat->nPos) - vorher->nPos;
                vorher->nRR = qint32(d);
                vorher->nEnd = auf16Bit(d * 3 / 5);
                beat->nBegin = auf16Bit(d * 2 / 5);
            }
            vorher = beat;
        }
    } catch (const std::exception&) {
        // A table that cannot be opened gives no (further) beats; nothing is reported.
    }
}

// ---------------------------------------------------------------------------------------------------
// Episodes

bool TLangzeitEKG::HESEreignisse2EreignisListe(TEKGEreignisArten arten) {
    try {
        TEKGEreignisList* alle = EreignisListe(ekgeAlle);

        struct Art {
            _TEKGEreignisArt art;
            int code;
        };
        std::vector<Art> gesucht;
        auto nimm = [&](int k) {
            const auto art = _TEKGEreignisArt(k);
            const int code = TEKGEreignis::GetHESEreignisCode(art);
            if (code >= 0 && arten.Contains(art))
                gesucht.push_back({art, code});
        };
        for (int k = ekgeMinRR; k <= ekgeVorhofFlimmernFlattern; ++k)
            nimm(k);
        nimm(ekgeSchrittmacher);
        nimm(ekgeManuell);
        if (gesucht.empty() || alle == nullptr)
            return false;

        TEigenschaft* eventTable = lzekgHES->EsName(QStringLiteral("EventTable"));
        TEigenschaft* qtInt = lzekgHES->EsName(QStringLiteral("QTInt"));
        NurLesen eventsLesen(eventTable);
        NurLesen qtLesen(qtInt);
        BlobFile eventDatei(lzekgHES->AustauschDatei(QStringLiteral(".etf")), BlobFileAccess::ReadShared);
        BlobFile qtDatei(lzekgHES->AustauschDatei(QStringLiteral(".qtf")), BlobFileAccess::ReadShared);
        HESTabelle events(&eventDatei);
        HESTabelle qts(&qtDatei);
        events.ueberspringeWoerter(4);
        qts.ueberspringeWoerter(4);

        qint32 qtZeit = -1;
        qint32 qtWert = 0;
        bool qtEnde = false;
        qint64 letztesEnde = -1;
        TEKGEreignis* letztes = nullptr;
        int n = 0; // QT values in the last event's mean

        const qint64 dauerMS = aufzeichnungsDauerMS(GetdtUntersuchungsBeginn(), GetdtUntersuchungsEnde());
        int ausserhalb = 0;
        const auto melden = qScopeGuard([&] { meldeUebersprungen("Ereignistabelle", ausserhalb, dauerMS); });
        qint32 zeile[4];
        while (events.zahlen(zeile, 4)) {
            const qint32 start = zeile[1];
            const qint32 code = zeile[2];
            const qint32 dauer = zeile[3];
            // An episode begins and ends inside the recording.
            if (dauer < 0 || !inDerAufzeichnung(start, dauerMS) ||
                !inDerAufzeichnung(qint64(start) + dauer, dauerMS)) {
                ++ausserhalb;
                continue;
            }
            for (const Art& a : gesucht) {
                if (code != a.code || start < 10000)
                    continue;
                while (qtZeit < start && !qtEnde) {
                    qint32 qtZeile[4];
                    if (!qts.zahlen(qtZeile, 4)) {
                        qtEnde = true;
                        qtWert = -1;
                        break;
                    }
                    qtZeit = qtZeile[0];
                    qtWert = qtZeile[3];
                }
                const qint32 qt = qtWert == 29999 ? -1 : qtWert;
                const qint64 ende = qint64(start) + dauer;
                const qint32 endePos = qint32(-(ende / 5));

                if (start == letztesEnde) {
                    if (letztes != nullptr) {
                        letztes->nAnzahl += dauer;
                        letztes->nEnde = endePos;
                        if (qt > 0) {
                            letztes->nHF = qint32((qint64(letztes->nHF) * n + qt) / (n + 1));
                            ++n;
                        }
                    }
                } else {
                    letztes = nullptr;
                    n = 1;
                    if (TEKGEreignisList* liste = EreignisListe(a.art)) {
                        auto* e = new TEKGEreignis(a.art, QString(), -(start / 5), endePos, dauer, qt, -1,
                                                   true, false, 0);
                        liste->AddEKGEreignis(e);
                        if (liste->IndexOf(e) >= 0) { // a capped list may have dropped (and freed) it
                            alle->AddEKGEreignis(e);
                            letztes = e;
                        }
                    }
                }
                letztesEnde = ende;
            }
        }

        for (const Art& a : gesucht)
            if (TEKGEreignisList* liste = EreignisListe(a.art)) {
                liste->fnVergleich = VergleicheEreignisBetragStart;
                liste->Sort(VergleicheEreignisBetragStart);
            }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TLangzeitEKG::HESChangeCVFF2VFF(int index) {
    try {
        TEKGEreignisList* verdacht = EreignisListe(ekgeVerdachtVorhofFlimmernFlattern);
        TEKGEreignisList* sicher = EreignisListe(ekgeVorhofFlimmernFlattern);
        if (verdacht == nullptr || sicher == nullptr || index < 0 || index >= verdacht->Count())
            return false;
        TEKGEreignis* e = verdacht->GetEKGEreignisse(index);
        if (e == nullptr)
            return false;
        e->eaTyp = ekgeVorhofFlimmernFlattern;
        verdacht->Delete(index);
        sicher->Add(e);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace orv
