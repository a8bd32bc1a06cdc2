/*
 * Maps an archived examination, made of two parameter records and a PDF document, to the database.
 * Art() describes the parts, their order and the hooks around a read; insert, update, read and
 * delete hand this description to the pattern routines. During a read the hooks note whether the
 * document's row was found, and at the end AfterRead2 copies the document into a temporary file,
 * which the next read replaces and the destructor removes. Findings are edited in a window where
 * the archived texts are locked and are not read back.
 */
#include "records/edcArchivUntersuchung.h"

#include "db/eddmPatient.h"
#include "platform/DateTime.h"
#include "platform/TempFile.h"
#include "records/edcUParAusw.h"
#include "records/SubRecordColumns.h"

#include <QDateTime>
#include <QFile>

#include <utility>
#include <vector>

namespace orv {

namespace {

constexpr int kStrArchivUntersuchung = 15327;
// Position of the document in the teile list of Art(); the read hooks compare the part number with
// it, so it must move along when that list is reordered.
constexpr int kTeilDokument = 2;

QDateTime noDateArchivUntersuchung() {
    return wallClock(tDateTimeEpoch());
}

} // namespace

TArchivParAufn::TArchivParAufn() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbArchivParAufn_");
    const QVariant text = QString();
    using C = ColumnDecl;
    // The trailing flags are mandatory, then blob: "text, true" is a mandatory text, while
    // "QVariant(), false, true" is an optional blob.
    declareColumns(*this, {
                              {C::ForeignKey, u"FKUEreignis", u"vcUEreignisSur_", text},
                              {C::ForeignKey, u"FKPatEreignis", u"vcPatEreignisSur_", text},
                              {C::ForeignKey, u"FKPatient", u"vcPatSur_", text},
                              {C::Property, u"SWName", u"vcSoftwareName_", text, true},
                              {C::Property, u"SWVersion", u"vcSoftwareVersion_", text, true},
                              {C::Property, u"Ereignis", u"vcEreignis_", text, true},
                              {C::Property, u"OrgUSur", u"vcOrgPatEreignisSur_", text, true},
                              {C::Property, u"UBeginn", u"dtUBeginn_", noDateArchivUntersuchung()},
                              {C::Property, u"UEnde", u"dtUEnde_", noDateArchivUntersuchung()},
                              {C::Property, u"Frei", u"blFrei_", QVariant(), false, true},
                          });
    // Table name and columns are complete before this call; a new column belongs in the table
    // above it.
    BuildQuerySQL();
}

TArchivParAusw::TArchivParAusw() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbArchivParAusw_");
    const QVariant text = QString();
    // Default of the two boolean flags. Befundet starts with an integer 0 instead, so its variant
    // holds another type.
    const QVariant no = false;
    using C = ColumnDecl;
    declareColumns(*this, {
                              {C::ForeignKey, u"FKUEreignis", u"vcUEreignisSur_", text},
                              {C::ForeignKey, u"FKPatEreignis", u"vcPatEreignisSur_", text},
                              {C::ForeignKey, u"FKPatient", u"vcPatSur_", text},
                              {C::ForeignKey, u"FKTherapeut", u"vcTherapeutSur_", text},
                              {C::Property, u"Ereignis", u"vcEreignis_", text, true},
                              {C::Property, u"SWName", u"vcSoftwareName_", text, true},
                              {C::Property, u"SWVersion", u"vcSoftwareVersion_", text, true},
                              {C::Property, u"Frei", u"blFrei_", QVariant(), false, true},
                              {C::Property, u"Befund", u"blBefund_", QVariant(), false, true},
                              {C::Property, u"Diagnose", u"blDiagnose_", QVariant(), false, true},
                              {C::Property, u"Medikation", u"blMedikation_", QVariant(), false, true},
                              {C::Property, u"Kommentar", u"blKommentar_", QVariant(), false, true},
                              {C::Property, u"BefundetDurch", u"vcBefundetDurch_", text},
                              {C::Property, u"BefundetAm", u"dtBefundZeit_", noDateArchivUntersuchung()},
                              {C::Property, u"Befundet", u"bBefundet_", qint32(0)},
                              {C::Property, u"XDTExport", u"bXDTExp_", no},
                              {C::Property, u"Pathologisch", u"bPathologisch_", no},
                              {C::Property, u"DarstellungsParameter", u"blDarstellungsParameter_", QVariant(),
                               false, true},
                          });
    // EsName can find the property only once declareColumns has added it.
    EsName(QStringLiteral("BefundetAm"))->asFormat = QStringLiteral("dd.MM.yyyy hh:mm");
    BuildQuerySQL();
}

TArchivParAusw::~TArchivParAusw() = default;

namespace {
// The properties the window shows read-only or disabled for archived findings.
constexpr const char16_t* kGesperrt[] = {u"Befund",    u"Diagnose",      u"Medikation",
                                         u"Kommentar", u"BefundetDurch", u"Befundet"};
} // namespace

int TArchivParAusw::Edit() {
    // The findings are shown as archived: only the pathological flag (and the date) can change.
    return editFindingsInWindow(*this, fmParAusw, [](ParAuswWindow& w) {
        for (const char* name :
             {"redBefund", "redDiagnose", "redMedikation", "redKommentar", "edBefundetDurch"})
            w.setReadOnly(QLatin1String(name), true);
        // The check boxes are switched by enabling or disabling, the text edits above by their
        // read-only state.
        w.setEnabled(QStringLiteral("cbxBefundet"), false);
        w.setEnabled(QStringLiteral("cbxPathologisch"), true);
    });
}

void TArchivParAusw::EditFelderFuellen() {
    // The base class fills the controls first; the date has its own helper, the counterpart of
    // readBefundetAm in EditFelderLesen.
    TDBObject::EditFelderFuellen();
    fillBefundetAm(*this, fmParAusw.get());
}

bool TArchivParAusw::EditFelderLesen() {
    // A refused date ends the read here, before any control is detached or any other property is
    // read.
    if (!readBefundetAm(*this, fmParAusw.get()))
        return false;
    // What the window does not let the user change is not read back: the rich edits would store the
    // archived texts anew in their own format, so the archive would no longer hold what was archived.
    std::vector<std::pair<TEigenschaft*, QObject*>> gesperrt;
    for (const char16_t* name : kGesperrt) {
        TEigenschaft* e = EsName(QString::fromUtf16(name));
        // Without its control the property is passed over by the base class's read and keeps its
        // value. The old pointer is remembered for the loop below.
        gesperrt.emplace_back(e, std::exchange(e->ctlEdit, nullptr));
    }
    const bool ok = TDBObject::EditFelderLesen();
    // The controls are attached again whatever the result, so another attempt after a refused read
    // finds them in place.
    for (auto& [e, control] : gesperrt)
        e->ctlEdit = control;
    return ok;
}

// The description is built once, on the first call, and shared by all objects, so it must hold
// nothing that belongs to one of them. The hooks get the object through s.u and cast it to this
// class, so the description may be used with objects of this class alone.
const UntersuchungsArt& TArchivUntersuchung::Art() {
    static const UntersuchungsArt art = [] {
        UntersuchungsArt a;
        a.asEreignis = QStringLiteral("UARCHIV");
        a.nArtText = kStrArchivUntersuchung;
        // A shared description cannot refer to the procedure of one data module, so it picks the
        // procedure from the module it is given.
        a.keyProcedure = [](TdmPat& dm) -> fb::StoredProcedure& { return dm.ibspGetArchivSur; };
        // The position in this list is the part number: the constructor, leseReihenfolge,
        // updateMenge and kTeilDokument all rely on it.
        a.teile = {
            {QStringLiteral("UARCHIVPARAUFN"), QStringLiteral("VCARCHIVPARAUFNSUR_"), false, 30},
            {QStringLiteral("UARCHIVPARAUSW"), QStringLiteral("VCARCHIVPARAUSWSUR_"), false, 50},
            {QStringLiteral("UARCHIVPDF"), QStringLiteral("VCARCHIVPDFSUR_"), true, 90},
        };
        a.bReportVorDBCheck = true;
        a.bOhneFehlerbox = true;
        a.nInsertStartProzent = 15;
        a.bInsertStartProzentImmer = true;
        a.nInsertCommitProzent = -1;
        a.nLeseKeysProzent = 10;
        // Each entry starts with a part number, so the document (2) is read between parts 0 and 1.
        a.leseReihenfolge = {{0, 30, 60}, {kTeilDokument, 70}, {1, 95}};
        a.bLeseBlobNachrichten = false;
        // The document is read into a file and is read-only afterwards. It counts as read only when its
        // row was found: a missing row leaves the record new (and the content as it was).
        a.vorTeilLesen = [](UntersuchungsSchritt& s, int teil) {
            if (teil != kTeilDokument)
                return;
            TBlobDaten* pdf = static_cast<TArchivUntersuchung&>(s.u).blobPDF;
            // Set before the read, so that the value nachTeilLesen finds comes from this read and
            // not from an earlier one.
            pdf->bNeu = true;
            // An earlier read has left the content read-only; that must be lifted before new
            // content can go in.
            pdf->Inhalt->SetbReadOnly(false);
            pdf->Inhalt->SetbForceFileStream(true);
        };
        a.nachTeilLesen = [](UntersuchungsSchritt& s, int teil) {
            if (teil != kTeilDokument)
                return;
            auto& au = static_cast<TArchivUntersuchung&>(s.u);
            au.blobPDF->Inhalt->SetbReadOnly(true);
            au.bDokumentGelesen_ = !au.blobPDF->bNeu;
        };
        a.leseAbschluss = [](UntersuchungsSchritt& s, bool ok) {
            auto& au = static_cast<TArchivUntersuchung&>(s.u);
            // The document counts only when the read as a whole succeeded, even if its own row was
            // found.
            au.bDokumentGelesen_ = au.bDokumentGelesen_ && ok;
            // This also runs after a failed read, where it removes the copy left by an earlier one
            // and makes no new one.
            au.AfterRead2();
        };
        a.nUpdateStartProzent = 5;
        // Parts 0 and 1 are listed; the document is left out, in keeping with its read-only state
        // after a read.
        a.updateMenge = {{0, 50}, {1, 90}};
        return a;
    }();
    return art;
}

TArchivUntersuchung::TArchivUntersuchung(const QString& asPatSur, TdmPat* dmPat, const QString& asEreignis)
    : TUntersuchung(asPatSur, dmPat) {
    const UntersuchungsArt& art = Art();
    // An empty event name falls back to "UARCHIV"; any other is taken as given.
    Ereignis->vWert = asEreignis.isEmpty() ? art.asEreignis : asEreignis;
    // AddTeil receives ownership, and the members keep the pointers it returns. The parts are
    // added in the order of teile, so that part numbers and objects agree.
    archivParAufn = AddTeil(std::make_unique<TArchivParAufn>(), art.teile[0].asEreignis);
    archivParAufn->untAkt = this;
    archivParAusw = AddTeil(std::make_unique<TArchivParAusw>(), art.teile[1].asEreignis);
    archivParAusw->untAkt = this;
    blobPDF = AddTeil(std::make_unique<TBlobDaten>(), art.teile[2].asEreignis);
    blobPDF->untAkt = this;
    // Set here as well as in vorTeilLesen, so that it also holds for an object that has not been
    // read from the database.
    blobPDF->Inhalt->SetbForceFileStream(true);
}

TArchivUntersuchung::~TArchivUntersuchung() {
    removeCopy();
}

void TArchivUntersuchung::removeCopy() {
    // An empty name means there is no copy. Clearing it afterwards makes a second call do nothing.
    if (!asPDFFileName.isEmpty())
        QFile::remove(asPDFFileName);
    asPDFFileName.clear();
}

// Gives true when a complete copy exists, and asPDFFileName is set in that case alone. The old
// copy goes first, so a failure leaves the name empty and not pointing at an outdated document.
bool TArchivUntersuchung::AfterRead2() {
    removeCopy();
    if (!bDokumentGelesen_)
        return false;
    // Declared outside the try block so that the handler can delete a file that was already
    // created.
    QString name;
    try {
        TEigenschaft* inhalt = blobPDF->Inhalt;
        if (inhalt->stAkt == nullptr)
            return false;
        std::unique_ptr<QFile> copy = createTempFile(QStringLiteral("AUP"), QStringLiteral(".PDF"));
        name = copy->fileName();
        QIODevice* source = inhalt->stAkt;
        // The stream belongs to the property, so its position is saved here and restored after the
        // copy, which has to start at the first byte.
        const qint64 position = source->pos();
        bool ok = source->seek(0);
        QByteArray chunk;
        while (ok && !source->atEnd()) {
            // Reading at most 1 MiB at a time keeps a large document out of memory: 2.5 MiB take
            // three rounds of 1, 1 and 0.5 MiB.
            chunk = source->read(1 << 20);
            // An empty chunk before the end means a failed read; without this test the loop would
            // never finish. A short write ends it too.
            ok = !chunk.isEmpty() && copy->write(chunk) == chunk.size();
        }
        source->seek(position);
        // Written data may still sit in the buffer, so a full disk can show up as late as here or
        // on closing; hence the error check after close.
        ok = ok && copy->flush();
        copy->close();
        if (!ok || copy->error() != QFileDevice::NoError) {
            QFile::remove(name);
            return false;
        }
        // The name is published last, when the file is complete and closed. The QFile object does
        // not delete the file when it goes, so removeCopy has to.
        asPDFFileName = name;
        return true;
    } catch (...) {
        // A copy that cannot be made leaves none behind; the read itself stands.
        if (!name.isEmpty())
            QFile::remove(name);
        return false;
    }
}

bool TArchivUntersuchung::InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets,
                                       fb::Transaction* tr) {
    // An insert counts as successful when it yields a non-empty key.
    return !InsertIntoDBSur(db, datasets, tr).isEmpty();
}
QString TArchivUntersuchung::InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets,
                                             fb::Transaction* tr) {
    return PatternInsert(Art(), db, datasets, tr);
}
bool TArchivUntersuchung::UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternUpdate(Art(), db, datasets, tr);
}
bool TArchivUntersuchung::ReadFromDB(fb::Attachment* db, fb::Transaction* tr) {
    // Cleared first, so that a read which ends before reaching the document does not keep the
    // result of an earlier one.
    bDokumentGelesen_ = false;
    return PatternRead(Art(), db, tr);
}
bool TArchivUntersuchung::DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets,
                                       fb::Transaction* tr) {
    return PatternDelete(Art(), db, datasets, tr);
}
bool TArchivUntersuchung::DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) {
    return PatternDelete(Art(), db, dataset, tr);
}
bool TArchivUntersuchung::ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) {
    return PatternChangeCreateUserDate(db, tr);
}

} // namespace orv
