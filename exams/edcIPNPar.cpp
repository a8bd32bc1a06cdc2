/*
 * Translates two database records of named, variant-typed properties to and from flat C
 * structures, and supplies their captions and edit-window hooks. Each constructor declares its
 * columns with typed defaults; the caller then either reads the record into a structure with
 * FillStruct or writes a structure back with FillFields. The file-local helpers carry the
 * conversion rules: what a missing value becomes, when text raises an error, and how blobs are
 * laid out in little-endian order. Most measured values exist twice, as recorded and as an edited
 * twin whose name ends in "Ed", and RestoreOrgWerte copies the first over the second. FillStruct
 * may also change the record, because some values are normalised in place while they are read.
 */
#include "exams/edcIPNPar.h"

#include "db/edcEigenschaftsliste.h"
#include "db/VariantType.h"
#include "fb/FbError.h"
#include "platform/DateTime.h"
#include "platform/Win1252.h"
#include "records/edcUParAusw.h"
#include "records/SubRecordColumns.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>

namespace orv {

// The blob helpers convert byte order explicitly, but the structures are filled field by field in
// native order, so this check covers them.
static_assert(std::endian::native == std::endian::little, "the host structures are little-endian");

namespace {

// Looks at the stored variant type, not at whether the content could be converted. The text "12",
// a boolean, an empty and a null value therefore all count as not numeric.
bool numerisch(const QVariant& v) {
    const int t = varType(v);
    return t == varSmallint || t == varInteger || t == varSingle || t == varDouble;
}

// Accepts numbers as well, so normiertBool keeps a flag that arrived as 0 or 1 instead of
// resetting it to false.
bool numerischOderBool(const QVariant& v) {
    return numerisch(v) || varType(v) == varBoolean;
}

// The value as its record names it to staff (TDBObject::captionOf); its name only without a record.
QString caption(const TEigenschaft* e) {
    // The cast yields null when the list has no owner or the owner is not a TDBObject; both cases
    // end in the plain property name, as does a property without a list.
    const auto* record =
        e->elListe != nullptr ? dynamic_cast<const TDBObject*>(e->elListe->dboOwner) : nullptr;
    return record != nullptr ? record->captionOf(*e) : e->asName;
}

// Callers rely on this not returning: they use the converted number right after the failed check.
// The message quotes the value and the caption staff know, not the column name.
[[noreturn]] void keineZahl(const TEigenschaft* e) {
    throw VariantConvertError(QStringLiteral("Der Wert \u201E%1\u201C von \u201E%2\u201C ist keine Zahl.")
                                  .arg(e->vWert.toString(), caption(e)));
}

// A value as a number; a column without a value counts as 0.
qint32 alsInt(const TEigenschaft* e) {
    // Tested before the conversion, because an empty variant does not convert to a number and
    // would otherwise end in keineZahl.
    if (varIsEmptyOrNull(e->vWert))
        return 0;
    bool ok = false;
    const double d = e->vWert.toDouble(&ok);
    if (!ok)
        keineZahl(e);
    // Rounds to the nearest whole number with halves away from zero, so 2.5 gives 3 and -2.5 gives
    // -3. A plain cast would cut the fraction off.
    return static_cast<qint32>(std::llround(d));
}

// Follows the same rules as alsInt but keeps the fraction: no value gives 0, numeric text such as
// "12.5" is accepted, other text throws.
double alsDouble(const TEigenschaft* e) {
    if (varIsEmptyOrNull(e->vWert))
        return 0;
    bool ok = false;
    const double d = e->vWert.toDouble(&ok);
    if (!ok)
        keineZahl(e);
    return d;
}

// No value counts as false and a real boolean is taken as it is. Everything else goes through
// alsDouble rather than alsInt, so 0.4 is true and not rounded down to false; text that is no
// number throws.
bool alsBool(const TEigenschaft* e) {
    if (varIsEmptyOrNull(e->vWert))
        return false;
    if (varType(e->vWert) == varBoolean)
        return e->vWert.toBool();
    return alsDouble(e) != 0;
}

// The first byte of a text (WIN1252), 0 for the empty text.
char erstesZeichen(const TEigenschaft* e) {
    // No value and empty text are treated alike, so callers see 0 in both cases.
    const QString text = varIsEmptyOrNull(e->vWert) ? QString() : e->vWert.toString();
    if (text.isEmpty())
        return 0;
    // Only the first character is converted, since the structures hold a single byte. The second
    // check keeps at(0) from running on an empty array.
    const QByteArray bytes = toWin1252(text.left(1));
    return bytes.isEmpty() ? 0 : bytes.at(0);
}

// Counterpart of erstesZeichen. The arguments are a length and a fill byte, so a zero character
// also makes an array of one byte, not an empty one.
QString zeichenText(char c) {
    return fromWin1252(QByteArray(1, c));
}

// "Not numeric" gives the property `ersatz` first; then its value.
qint32 normiertInt(TEigenschaft* e, qint32 ersatz = 0) {
    // The replacement is stored in the record itself, not just returned, so reading changes the
    // property. Text is replaced even if it looks like a number: "12" with ersatz 0 gives 0 here,
    // while alsInt alone would give 12. After this step alsInt cannot throw.
    if (!numerisch(e->vWert))
        e->vWert = ersatz;
    return alsInt(e);
}

// Changes the record in the same way as normiertInt. A number stays in the property as a number,
// and only the result is a boolean: 2 remains 2 and returns true.
bool normiertBool(TEigenschaft* e) {
    if (!numerischOderBool(e->vWert))
        e->vWert = false;
    return alsBool(e);
}

// The property's current content stream, or null if there is none; each caller has to test for
// null.
QIODevice* inhalt(TEigenschaft* e) {
    return e->stAkt;
}

// On a short read `value` stays as it was. merkerLesen and the Frei block depend on this, since
// they set their default first and ignore or only test the result.
bool leseInt32(QIODevice* st, qint32& value) {
    char b[4];
    if (st->read(b, 4) != 4)
        return false;
    value = qFromLittleEndian<qint32>(b);
    return true;
}

// Takes the four bytes as the bit pattern of a float, with no numeric conversion. As with
// leseInt32, a short read leaves `value` untouched.
bool leseFloat(QIODevice* st, float& value) {
    qint32 raw = 0;
    if (!leseInt32(st, raw))
        return false;
    value = std::bit_cast<float>(raw);
    return true;
}

// Appends exactly four bytes, low byte first, whatever the machine's own order: 3 becomes 03 00 00
// 00.
void schreibeInt32(QByteArray& out, qint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// Stores the bit pattern, so leseFloat gets back exactly the same value without rounding.
void schreibeFloat(QByteArray& out, float v) {
    schreibeInt32(out, std::bit_cast<qint32>(v));
}

// The blob's content becomes exactly `bytes` (nothing of an older, longer content stays behind).
void blobSchreiben(TEigenschaft* e, const QByteArray& bytes) {
    // Clear comes before the write because a shorter content would otherwise leave the tail of the
    // old one. The stream pointer is fetched only afterwards, so nothing depends on it surviving
    // Clear.
    e->Clear();
    QIODevice* st = e->stAkt;
    if (st == nullptr)
        return;
    st->seek(0);
    // A partial write counts as a failure too. By then the old content is already cleared, so the
    // exception must reach whoever is saving.
    if (st->write(bytes) != bytes.size())
        throw BlobError(QStringLiteral("\u201E%1\u201C kann nicht geschrieben werden: %2")
                            .arg(caption(e), st->errorString()));
    // Leaves the stream at its start for whoever reads the content next.
    st->seek(0);
}

// Heart-rate marks: int32 n, then n int32 marks; at most 100 are taken. Without a content stream the
// structure keeps 0; an empty blob gives -1 and no marks.
void merkerLesen(TEigenschaft* e, std::int32_t& anzahl, std::int32_t* merker) {
    QIODevice* st = inhalt(e);
    if (st == nullptr)
        return;
    st->seek(0);
    // The start value is what an empty or too short blob leaves behind, since leseInt32 does not
    // touch it on failure.
    qint32 n = -1;
    leseInt32(st, n);
    // The count comes from the blob and the target array has a fixed size, so this limit must
    // precede the loop. A stored count of 250 becomes 100 and the first 100 marks are read.
    // Negative counts pass through and the loop does not run.
    n = std::min(n, TIPNAuswStruct::kMaxMerker);
    anzahl = n;
    for (qint32 i = 0; i < n; ++i)
        if (!leseInt32(st, merker[i]))
            break; // a shorter blob leaves the remaining marks 0
    st->seek(0);
}

// Writes the layout merkerLesen reads. The count is passed by reference because the limit is
// applied to the caller's structure as well: 120 marks become 100 both in the blob and in the
// structure.
void merkerSchreiben(TEigenschaft* e, std::int32_t& anzahl, const std::int32_t* merker) {
    if (inhalt(e) == nullptr)
        return;
    if (anzahl > TIPNAuswStruct::kMaxMerker)
        anzahl = TIPNAuswStruct::kMaxMerker;
    QByteArray bytes;
    // A negative count is written as it stands with no marks after it, so -1 yields a blob of four
    // bytes that reads back as -1.
    schreibeInt32(bytes, anzahl);
    for (qint32 i = 0; i < anzahl; ++i)
        schreibeInt32(bytes, merker[i]);
    blobSchreiben(e, bytes);
}

// The setters look the property up by its declared name, not by its database column, and use the
// result directly, so the name must be one the constructor declared.
void setzeInt(TDBObject& r, const char16_t* name, std::int32_t v) {
    r.EsName(QString::fromUtf16(name))->vWert = static_cast<int>(v);
}
// The variant keeps single precision here, matching the float defaults of these columns;
// setzeDouble is for the double column.
void setzeFloat(TDBObject& r, const char16_t* name, float v) {
    r.EsName(QString::fromUtf16(name))->vWert = v;
}
void setzeDouble(TDBObject& r, const char16_t* name, double v) {
    r.EsName(QString::fromUtf16(name))->vWert = v;
}
void setzeBool(TDBObject& r, const char16_t* name, bool v) {
    r.EsName(QString::fromUtf16(name))->vWert = v;
}

// Strict reading: no value gives 0, but text that is no number throws. normiertInt is the tolerant
// form, which replaces such a value in the record.
std::int32_t holInt(TDBObject& r, const char16_t* name) {
    return alsInt(r.EsName(QString::fromUtf16(name)));
}
// Reads as double and narrows afterwards, since the structure fields are floats.
float holFloat(TDBObject& r, const char16_t* name) {
    return static_cast<float>(alsDouble(r.EsName(QString::fromUtf16(name))));
}
double holDouble(TDBObject& r, const char16_t* name) {
    return alsDouble(r.EsName(QString::fromUtf16(name)));
}
bool holBool(TDBObject& r, const char16_t* name) {
    return alsBool(r.EsName(QString::fromUtf16(name)));
}

// Copies in one direction, from the recorded value to its edited twin: "PatAlter" overwrites
// "PatAlterEd". Both names must be declared. Only the variant is copied, not a content stream.
void restore(TDBObject& r, std::initializer_list<const char16_t*> namen) {
    for (const char16_t* n : namen) {
        const QString name = QString::fromUtf16(n);
        r.EsName(name + QStringLiteral("Ed"))->vWert = r.EsName(name)->vWert;
    }
}

// Shared column defaults. The type matters as much as the value: an int, float or double default
// passes the numerisch check, and a boolean one passes numerischOderBool only.
const QVariant kText = QString();
const QVariant kNull = 0;
const QVariant kNullF = 0.0f;
const QVariant kNullD = 0.0;
const QVariant kNein = false;

// The fitness test's values as its report names them; each edited twin ("...Ed") is named by its recorded
// value's caption, "von Hand geändert".
constexpr PropertyCaption kIPNParAufnCaptions[] = {
    {u"UntersuchungsBeginn", u"Beginn der Untersuchung"},
    {u"UntersuchungsEnde", u"Ende der Untersuchung"},
    {u"PatAlter", u"Alter"},
    {u"PatGewicht", u"Gewicht"},
    {u"PatGroesse", u"Größe"},
    {u"PatBMI", u"Body-Mass-Index"},
    {u"PatGeschlecht", u"Geschlecht"},
    {u"Typ", u"Testart"},
    {u"RuheHF", u"Ruheherzfrequenz"},
    {u"ZielHF", u"Zielherzfrequenz"},
    {u"Frei", u"Weitere Angaben"},
    {u"ZielHFAuto", u"Zielherzfrequenz, automatisch bestimmt"},
    {u"BBHFOffset", u"Abzug der Herzfrequenz unter Betablocker"},
    {u"Sys", u"Blutdruck systolisch"},
    {u"Dia", u"Blutdruck diastolisch"},
    {u"BetaBlocker", u"Betablocker"},
    {u"EinvstAusw", u"Einverständnis zur Auswertung"},
    {u"BDErfasst", u"Blutdruck erfasst"},
    {u"BBErfasst", u"Betablocker erfasst"},
    {u"EAErfasst", u"Einverständnis erfasst"},
};

// The keys must match the declared property names exactly, including the umlaut in
// "ErschöpfungsAbbruch". Properties not listed, such as "Befund", get their label from the base
// class.
constexpr PropertyCaption kIPNParAuswCaptions[] = {
    {u"Frei", u"Weitere Angaben"},
    {u"FitnessIndex", u"Fitness-Index"},
    {u"BewertungGrob", u"Bewertung (grob)"},
    {u"BewertungFein", u"Bewertung (fein)"},
    {u"Beurteilung", u"Beurteilung"},
    {u"KardAlter", u"Kardiales Alter"},
    {u"NormStatus25", u"Normstatus"},
    {u"AusdauerHFLB", u"Herzfrequenz für Ausdauertraining LB"},
    {u"AusdauerHFFR", u"Herzfrequenz für Ausdauertraining FR"},
    {u"FettVerbrnHFLB", u"Herzfrequenz für Fettverbrennung LB"},
    {u"FettVerbrnHFFR", u"Herzfrequenz für Fettverbrennung FR"},
    {u"Intervall", u"Intervall"},
    {u"DeltaLast", u"Laststeigerung"},
    {u"AnfangsLast", u"Anfangslast"},
    {u"HFGrenzeErreicht", u"Herzfrequenzgrenze erreicht"},
    {u"ZHFIndex", u"Index der Zielherzfrequenz"},
    {u"HFErreicht", u"Erreichte Herzfrequenz"},
    {u"HFMerker", u"Herzfrequenzmarken"},
    {u"Score", u"Punktzahl"},
    {u"SportTyp", u"Sportart"},
    {u"ErschöpfungsAbbruch", u"Abbruch wegen Erschöpfung"},
    {u"EndeLast", u"Endlast"},
    {u"PWCSoll", u"PWC-Sollwert"},
    {u"PWCErreicht", u"Erreichte PWC"},
    {u"AbsolutLeistung", u"Absolute Leistung"},
    {u"PWCSollModerat", u"PWC-Sollwert (moderat)"},
};

// Looks for the full name first and only then for the name without "Ed". "KardAlterEd" has no
// entry of its own, so "KardAlter" is found and the result is "Kardiales Alter, von Hand
// geändert".
QString ipnCaption(std::span<const PropertyCaption> table, const QString& name) {
    if (QString caption = captionIn(table, name); !caption.isEmpty())
        return caption;
    if (name.endsWith(QLatin1String("Ed")))
        if (const QString caption = captionIn(table, name.chopped(2)); !caption.isEmpty())
            return caption + QStringLiteral(", von Hand geändert");
    // The empty text tells windowLabel to ask the base class instead.
    return {};
}

} // namespace

// The table takes precedence over the base class, which labels what the table leaves out, for
// example "SWName".
QString TIPNParAufn::windowLabel(const TEigenschaft& e) const {
    const QString label = ipnCaption(kIPNParAufnCaptions, e.asName);
    return label.isEmpty() ? TDBObject::windowLabel(e) : label;
}

// Works like the recording record's version but uses its own table, since the same property name
// could need a different caption in each record.
QString TIPNParAusw::windowLabel(const TEigenschaft& e) const {
    const QString label = ipnCaption(kIPNParAuswCaptions, e.asName);
    return label.isEmpty() ? TDBObject::windowLabel(e) : label;
}

// Each entry links the property name used in code to a database column and a typed default. The
// two names can differ noticeably: "BDErfasst" is stored in bBD_ and "EinvstAusw" in
// bEinverstAusw_. All lookups in this code go by the property name.
TIPNParAufn::TIPNParAufn() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbIPNParAufn_");
    // Taken once, so the beginning and the end of a new record hold the same moment.
    const QVariant jetzt = nowWallClock();
    const QVariant u = QStringLiteral("U");
    using C = ColumnDecl;
    declareColumns(*this, {
                              {C::ForeignKey, u"FKUEreignis", u"vcUEreignisSur_", kText},
                              {C::ForeignKey, u"FKPatEreignis", u"vcPatEreignisSur_", kText},
                              {C::ForeignKey, u"FKPatient", u"vcPatSur_", kText},
                              {C::Property, u"SWName", u"vcSoftwareName_", kText, true},
                              {C::Property, u"SWVersion", u"vcSoftwareVersion_", kText, true},
                              {C::Property, u"Ereignis", u"vcEreignis_", kText, true},
                              {C::Property, u"UntersuchungsBeginn", u"dtUntersuchungsBeginn_", jetzt, true},
                              {C::Property, u"UntersuchungsEnde", u"dtUntersuchungsEnde_", jetzt, true},
                              {C::Property, u"PatAlter", u"nPatAlter_", kNull, true},
                              {C::Property, u"PatGewicht", u"fPatGewicht_", kNullF, true},
                              {C::Property, u"PatGroesse", u"fPatGroesse_", kNullF, true},
                              {C::Property, u"PatBMI", u"fPatBMI_", kNullF},
                              {C::Property, u"PatGeschlecht", u"vcPatGeschlecht_", u, true},
                              {C::Property, u"Typ", u"nTyp_", kNull, true},
                              {C::Property, u"RuheHF", u"nRuheHF_", kNull, true},
                              {C::Property, u"ZielHF", u"nZielHF_", kNull, true},
                              {C::Property, u"PatAlterEd", u"nPatAlterEd_", kNull, true},
                              {C::Property, u"PatGewichtEd", u"fPatGewichtEd_", kNullF, true},
                              {C::Property, u"PatGroesseEd", u"fPatGroesseEd_", kNullF, true},
                              {C::Property, u"PatBMIEd", u"fPatBMIEd_", kNullF},
                              {C::Property, u"PatGeschlechtEd", u"vcPatGeschlechtEd_", u, true},
                              {C::Property, u"TypEd", u"nTypEd_", kNull, true},
                              {C::Property, u"RuheHFEd", u"nRuheHFEd_", kNull, true},
                              {C::Property, u"ZielHFEd", u"nZielHFEd_", kNull, true},
                              {C::Property, u"Frei", u"blFrei_", QVariant(), false, true},
                              // Columns added by the schema step "Version 1.11 IPNParAufnAusw".
                              {C::Property, u"ZielHFAuto", u"nZielHFAuto_", kNull},
                              {C::Property, u"BBHFOffset", u"nBBHFOffset_", kNull},
                              {C::Property, u"Sys", u"nSys_", kNull},
                              {C::Property, u"Dia", u"nDia_", kNull},
                              {C::Property, u"BetaBlocker", u"bBetaBlocker_", kNein},
                              {C::Property, u"EinvstAusw", u"bEinverstAusw_", kNein},
                              {C::Property, u"ZielHFAutoEd", u"nZielHFAutoEd_", kNull},
                              {C::Property, u"BBHFOffsetEd", u"nBBHFOffseted_", kNull},
                              {C::Property, u"SysEd", u"nSysEd_", kNull},
                              {C::Property, u"DiaEd", u"nDiaEd_", kNull},
                              {C::Property, u"BetaBlockerEd", u"bBetaBlockerEd_", kNein},
                              {C::Property, u"EinvstAuswEd", u"bEinverstAuswEd_", kNein},
                              {C::Property, u"BDErfasst", u"bBD_", kNein},
                              {C::Property, u"BBErfasst", u"bBB_", kNein},
                              {C::Property, u"EAErfasst", u"bEA_", kNein},
                              {C::Property, u"BDErfasstEd", u"bBDEd_", kNein},
                              {C::Property, u"BBErfasstEd", u"bBBEd_", kNein},
                              {C::Property, u"EAErfasstEd", u"bEAEd_", kNein},
                          });
    // Comes last, when the table name and all columns are set.
    BuildQuerySQL();
}

// Uses two ways of reading. The older columns are read strictly and throw on text that is no
// number. The columns of the later schema step go through the normalising helpers, which put 0 or
// false into the record where no usable value is found.
void TIPNParAufn::FillStruct(TIPNAufnStruct* s) {
    if (s == nullptr)
        return;
    // Clears padding and every field, so nothing from an earlier use of the structure remains.
    std::memset(s, 0, sizeof *s);
    TDBObject& r = *this;
    s->PatAlter = holInt(r, u"PatAlter");
    s->PatGewicht = holFloat(r, u"PatGewicht");
    s->PatGroesse = holFloat(r, u"PatGroesse");
    s->PatBMI = holFloat(r, u"PatBMI");
    // One WIN1252 byte stands for the whole text, so the default "U" arrives as the character 'U'
    // and a missing value as 0.
    s->PatGeschlecht = erstesZeichen(EsName(QStringLiteral("PatGeschlecht")));
    s->Typ = holInt(r, u"Typ");
    s->RuheHF = holInt(r, u"RuheHF");
    s->ZielHF = holInt(r, u"ZielHF");
    s->PatAlterEd = holInt(r, u"PatAlterEd");
    s->PatGewichtEd = holFloat(r, u"PatGewichtEd");
    s->PatGroesseEd = holFloat(r, u"PatGroesseEd");
    s->PatBMIEd = holFloat(r, u"PatBMIEd");
    s->PatGeschlechtEd = erstesZeichen(EsName(QStringLiteral("PatGeschlechtEd")));
    s->TypEd = holInt(r, u"TypEd");
    s->RuheHFEd = holInt(r, u"RuheHFEd");
    s->ZielHFEd = holInt(r, u"ZielHFEd");
    // Each call may write to the record: a null column holds the number 0 afterwards, not just the
    // structure field.
    auto n = [this](const char* name) { return normiertInt(EsName(QLatin1String(name))); };
    s->ZielHFAuto = n("ZielHFAuto");
    s->BBHFOffset = n("BBHFOffset");
    s->Sys = n("Sys");
    s->Dia = n("Dia");
    s->ZielHFAutoEd = n("ZielHFAutoEd");
    s->BBHFOffsetEd = n("BBHFOffsetEd");
    s->SysEd = n("SysEd");
    s->DiaEd = n("DiaEd");
    auto b = [this](const char* name) { return normiertBool(EsName(QLatin1String(name))); };
    s->BetaBlocker = b("BetaBlocker");
    s->EinvstAusw = b("EinvstAusw");
    s->BetaBlockerEd = b("BetaBlockerEd");
    s->EinvstAuswEd = b("EinvstAuswEd");
    s->BDErfasst = b("BDErfasst");
    s->BBErfasst = b("BBErfasst");
    s->EAErfasst = b("EAErfasst");
    s->BDErfasstEd = b("BDErfasstEd");
    s->BBErfasstEd = b("BBErfasstEd");
    s->EAErfasstEd = b("EAErfasstEd");
}

// Sets the properties in memory only; saving is a separate step. Start and end time, the software
// fields, the keys and the Frei blob are not part of the structure transfer and keep their values.
void TIPNParAufn::FillFields(TIPNAufnStruct* s) {
    if (s == nullptr)
        return;
    TDBObject& r = *this;
    setzeInt(r, u"PatAlter", s->PatAlter);
    setzeFloat(r, u"PatGewicht", s->PatGewicht);
    setzeFloat(r, u"PatGroesse", s->PatGroesse);
    setzeFloat(r, u"PatBMI", s->PatBMI);
    // Turns the single byte back into a text of the property, the reverse of erstesZeichen in
    // FillStruct.
    EsName(QStringLiteral("PatGeschlecht"))->vWert = zeichenText(s->PatGeschlecht);
    setzeInt(r, u"Typ", s->Typ);
    setzeInt(r, u"RuheHF", s->RuheHF);
    setzeInt(r, u"ZielHF", s->ZielHF);
    setzeInt(r, u"PatAlterEd", s->PatAlterEd);
    setzeFloat(r, u"PatGewichtEd", s->PatGewichtEd);
    setzeFloat(r, u"PatGroesseEd", s->PatGroesseEd);
    setzeFloat(r, u"PatBMIEd", s->PatBMIEd);
    EsName(QStringLiteral("PatGeschlechtEd"))->vWert = zeichenText(s->PatGeschlechtEd);
    setzeInt(r, u"TypEd", s->TypEd);
    setzeInt(r, u"RuheHFEd", s->RuheHFEd);
    setzeInt(r, u"ZielHFEd", s->ZielHFEd);
    setzeInt(r, u"ZielHFAuto", s->ZielHFAuto);
    setzeInt(r, u"BBHFOffset", s->BBHFOffset);
    setzeInt(r, u"Sys", s->Sys);
    setzeInt(r, u"Dia", s->Dia);
    setzeBool(r, u"BetaBlocker", s->BetaBlocker);
    setzeBool(r, u"EinvstAusw", s->EinvstAusw);
    setzeInt(r, u"ZielHFAutoEd", s->ZielHFAutoEd);
    setzeInt(r, u"BBHFOffsetEd", s->BBHFOffsetEd);
    setzeInt(r, u"SysEd", s->SysEd);
    setzeInt(r, u"DiaEd", s->DiaEd);
    setzeBool(r, u"BetaBlockerEd", s->BetaBlockerEd);
    setzeBool(r, u"EinvstAuswEd", s->EinvstAuswEd);
    setzeBool(r, u"BDErfasst", s->BDErfasst);
    setzeBool(r, u"BBErfasst", s->BBErfasst);
    setzeBool(r, u"EAErfasst", s->EAErfasst);
    setzeBool(r, u"BDErfasstEd", s->BDErfasstEd);
    setzeBool(r, u"BBErfasstEd", s->BBErfasstEd);
    setzeBool(r, u"EAErfasstEd", s->EAErfasstEd);
}

// Discards manual changes. The list covers every "Ed" column this record declares, so a new pair
// must be added here too or its edited value would survive the reset.
void TIPNParAufn::RestoreOrgWerte() {
    restore(*this, {u"PatAlter", u"PatGewicht", u"PatGroesse", u"PatBMI", u"PatGeschlecht", u"Typ", u"RuheHF",
                    u"ZielHFAuto", u"BBHFOffset", u"ZielHF", u"Sys", u"Dia", u"BetaBlocker", u"EinvstAusw",
                    u"BDErfasst", u"BBErfasst", u"EAErfasst"});
}

TIPNParAusw::TIPNParAusw() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbIPNParAusw_");
    // The date of the findings starts at the fixed epoch, not at the current time, so a new record
    // does not carry its creation time as that date.
    const QVariant nullDatum = wallClock(tDateTimeEpoch());
    using C = ColumnDecl;
    declareColumns(*this, {
                              {C::ForeignKey, u"FKUEreignis", u"vcUEreignisSur_", kText},
                              {C::ForeignKey, u"FKPatEreignis", u"vcPatEreignisSur_", kText},
                              {C::ForeignKey, u"FKPatient", u"vcPatSur_", kText},
                              {C::ForeignKey, u"FKTherapeut", u"vcTherapeutSur_", kText},
                              {C::Property, u"Ereignis", u"vcEreignis_", kText, true},
                              {C::Property, u"SWName", u"vcSoftwareName_", kText, true},
                              {C::Property, u"SWVersion", u"vcSoftwareVersion_", kText, true},
                              {C::Property, u"Frei", u"blFrei_", QVariant(), false, true},
                              {C::Property, u"Befund", u"blBefund_", QVariant(), false, true},
                              {C::Property, u"Diagnose", u"blDiagnose_", QVariant(), false, true},
                              {C::Property, u"Medikation", u"blMedikation_", QVariant(), false, true},
                              {C::Property, u"Kommentar", u"blKommentar_", QVariant(), false, true},
                              {C::Property, u"BefundetDurch", u"vcBefundetDurch_", kText},
                              {C::Property, u"BefundetAm", u"dtBefundZeit_", nullDatum},
                              {C::Property, u"Befundet", u"bBefundet_", kNull},
                              {C::Property, u"XDTExport", u"bXDTExp_", kNein},
                              {C::Property, u"Pathologisch", u"bPathologisch_", kNein},
                              {C::Property, u"DarstellungsParameter", u"blDarstellungsParameter_", QVariant(),
                               false, true},
                              {C::Property, u"FitnessIndex", u"dFitnessIndex_", kNullD},
                              {C::Property, u"BewertungGrob", u"nBewertungGrob_", kNull},
                              {C::Property, u"BewertungFein", u"nBewertungFein_", kNull},
                              {C::Property, u"Beurteilung", u"vcBeurteilung_", kText},
                              {C::Property, u"KardAlter", u"nKardAlter_", kNull},
                              {C::Property, u"NormStatus25", u"nNormStatus25_", kNull},
                              {C::Property, u"AusdauerHFLB", u"nAusdauerHFLB_", kNull},
                              {C::Property, u"AusdauerHFFR", u"nAusdauerHFFR_", kNull},
                              {C::Property, u"FettVerbrnHFLB", u"nFettVerbrnHFLB_", kNull},
                              {C::Property, u"FettVerbrnHFFR", u"nFettVerbrnHFFR_", kNull},
                              {C::Property, u"FitnessIndexEd", u"dFitnessIndexEd_", kNullD},
                              {C::Property, u"BeurteilungEd", u"vcBeurteilungEd_", kText},
                              {C::Property, u"KardAlterEd", u"nKardAlterEd_", kNull},
                              {C::Property, u"NormStatus25Ed", u"nNormStatus25Ed_", kNull},
                              {C::Property, u"AusdauerHFLBEd", u"nAusdauerHFLBEd_", kNull},
                              {C::Property, u"AusdauerHFFREd", u"nAusdauerHFFREd_", kNull},
                              {C::Property, u"FettVerbrnHFLBEd", u"nFettVerbrnHFLBEd_", kNull},
                              {C::Property, u"FettVerbrnHFFREd", u"nFettVerbrnHFFREd_", kNull},
                              {C::Property, u"Intervall", u"nIntervall_", kNull},
                              {C::Property, u"DeltaLast", u"nDeltaLast_", kNull},
                              {C::Property, u"AnfangsLast", u"nAnfangsLast_", kNull},
                              {C::Property, u"HFGrenzeErreicht", u"bHFGrenzeErreicht_", kNein},
                              {C::Property, u"ZHFIndex", u"nZHFIndex_", kNull},
                              {C::Property, u"HFErreicht", u"nHFErreicht_", kNull},
                              {C::Property, u"HFMerker", u"blHFMerker_", QVariant(), false, true},
                              {C::Property, u"Score", u"nScore_", kNull},
                              {C::Property, u"SportTyp", u"nSportTyp_", kNull},
                              {C::Property, u"ErschöpfungsAbbruch", u"bErschoepfungsAbbruch_", kNein},
                              {C::Property, u"EndeLast", u"fEndeLast_", kNullF},
                              {C::Property, u"PWCSoll", u"fPWCSoll_", kNullF},
                              {C::Property, u"PWCErreicht", u"fPWCErreicht_", kNullF},
                              {C::Property, u"AbsolutLeistung", u"fAbsolutLeistung_", kNullF},
                              {C::Property, u"IntervallEd", u"nIntervallEd_", kNull},
                              {C::Property, u"DeltaLastEd", u"nDeltaLastEd_", kNull},
                              {C::Property, u"AnfangsLastEd", u"nAnfangsLastEd_", kNull},
                              {C::Property, u"HFGrenzeErreichtEd", u"bHFGrenzeErreichtEd_", kNein},
                              {C::Property, u"ZHFIndexEd", u"nZHFIndexEd_", kNull},
                              {C::Property, u"HFErreichtEd", u"nHFErreichtEd_", kNull},
                              {C::Property, u"HFMerkerEd", u"blHFMerkerEd_", QVariant(), false, true},
                              {C::Property, u"ScoreEd", u"nScoreEd_", kNull},
                              {C::Property, u"SportTypEd", u"nSportTypEd_", kNull},
                              {C::Property, u"ErschöpfungsAbbruchEd", u"bErschoepfungsAbbruchEd_", kNein},
                              {C::Property, u"EndeLastEd", u"fEndeLastEd_", kNullF},
                              {C::Property, u"PWCSollEd", u"fPWCSollEd_", kNullF},
                              {C::Property, u"PWCErreichtEd", u"fPWCErreichtEd_", kNullF},
                              {C::Property, u"AbsolutLeistungEd", u"fAbsolutLeistungEd_", kNullF},
                              // Columns added by the schema step "Version 1.11 IPNParAufnAusw".
                              {C::Property, u"PWCSollModerat", u"fPWCSollModerat_", kNullF},
                              {C::Property, u"PWCSollModeratEd", u"fPWCSollModeratEd_", kNullF},
                              {C::Property, u"BewertungGrobEd", u"nBewertungGrobEd_", kNull},
                              {C::Property, u"BewertungFeinEd", u"nBewertungFeinEd_", kNull},
                          });
    // Needs the property to exist, so it has to follow declareColumns. The date is shown to the
    // minute.
    EsName(QStringLiteral("BefundetAm"))->asFormat = QStringLiteral("dd.MM.yyyy hh:mm");
    BuildQuerySQL();
}

TIPNParAusw::~TIPNParAusw() = default;

// Combines three sources in a fixed order: the columns first, then the assessment character as a
// stand-by for a missing coarse grade, and last the Frei block, whose version decides whether it
// fills gaps or overrides. The order must stay, because the later steps test what the earlier ones
// left in the structure.
void TIPNParAusw::FillStruct(TIPNAuswStruct* s) {
    if (s == nullptr)
        return;
    // Needed beyond plain tidiness: marks missing from a short blob, and FreiVersion when there is
    // no Frei block, keep the 0 set here.
    std::memset(s, 0, sizeof *s);
    TDBObject& r = *this;
    // Like normiertInt, this changes the record; `ersatz` is used only if the stored value is not
    // numeric.
    auto ni = [this](const char16_t* name, qint32 ersatz = 0) {
        return normiertInt(EsName(QString::fromUtf16(name)), ersatz);
    };
    // Float form of the same idea: a value that is not numeric becomes 0 in the record as well, so
    // alsDouble cannot throw afterwards.
    auto nf = [this](const char16_t* name) {
        TEigenschaft* e = EsName(QString::fromUtf16(name));
        if (!numerisch(e->vWert))
            e->vWert = 0;
        return static_cast<float>(alsDouble(e));
    };

    // Recorded values.
    s->Intervall = holInt(r, u"Intervall");
    s->DeltaLast = holInt(r, u"DeltaLast");
    s->AnfangsLast = holInt(r, u"AnfangsLast");
    s->HFGrenzeErreicht = holBool(r, u"HFGrenzeErreicht");
    s->ZHFIndex = holInt(r, u"ZHFIndex");
    s->HFErreicht = holInt(r, u"HFErreicht");
    merkerLesen(EsName(QStringLiteral("HFMerker")), s->HFMerkerAnzahl, s->HFMerker);
    s->Score = holInt(r, u"Score");
    s->SportTyp = holInt(r, u"SportTyp");
    s->ErschoepfungsAbbruch = holBool(r, u"ErschöpfungsAbbruch");
    s->EndeLast = holFloat(r, u"EndeLast");
    s->PWCSoll = holFloat(r, u"PWCSoll");
    s->PWCErreicht = holFloat(r, u"PWCErreicht");
    s->AbsolutLeistung = holFloat(r, u"AbsolutLeistung");
    s->FitnessIndex = holDouble(r, u"FitnessIndex");
    // Preliminary value, passed below as the replacement for a coarse grade that is not numeric.
    // With "B" in Beurteilung and a null grade column the result is 66, which is also stored in
    // the column's property; a numeric column wins, even with 0. The signed char cast fixes the
    // sign on every platform: byte 0xC4 gives -60, and FillFields gets 0xC4 back by masking with
    // 0xFF.
    s->BewertungGrob = static_cast<signed char>(erstesZeichen(EsName(QStringLiteral("Beurteilung"))));
    s->KardAlter = holInt(r, u"KardAlter");
    s->AusdauerHFLB = holInt(r, u"AusdauerHFLB");
    s->AusdauerHFFR = holInt(r, u"AusdauerHFFR");
    s->FettVerbrnHFLB = holInt(r, u"FettVerbrnHFLB");
    s->FettVerbrnHFFR = holInt(r, u"FettVerbrnHFFR");
    s->PWCSollModerat = nf(u"PWCSollModerat");
    s->BewertungGrob = ni(u"BewertungGrob", s->BewertungGrob);
    s->BewertungFein = ni(u"BewertungFein");
    s->NormStatus25 = ni(u"NormStatus25");

    // Edited values.
    s->IntervallEd = holInt(r, u"IntervallEd");
    s->DeltaLastEd = holInt(r, u"DeltaLastEd");
    s->AnfangsLastEd = holInt(r, u"AnfangsLastEd");
    s->HFGrenzeErreichtEd = holBool(r, u"HFGrenzeErreichtEd");
    s->ZHFIndexEd = holInt(r, u"ZHFIndexEd");
    s->HFErreichtEd = holInt(r, u"HFErreichtEd");
    merkerLesen(EsName(QStringLiteral("HFMerkerEd")), s->HFMerkerEdAnzahl, s->HFMerkerEd);
    s->ScoreEd = holInt(r, u"ScoreEd");
    s->SportTypEd = holInt(r, u"SportTypEd");
    s->ErschoepfungsAbbruchEd = holBool(r, u"ErschöpfungsAbbruchEd");
    s->EndeLastEd = holFloat(r, u"EndeLastEd");
    s->PWCSollEd = holFloat(r, u"PWCSollEd");
    s->PWCErreichtEd = holFloat(r, u"PWCErreichtEd");
    s->AbsolutLeistungEd = holFloat(r, u"AbsolutLeistungEd");
    s->FitnessIndexEd = holDouble(r, u"FitnessIndexEd");
    // The edited grade falls back on its own edited character, not on the recorded grade.
    s->BewertungGrobEd = static_cast<signed char>(erstesZeichen(EsName(QStringLiteral("BeurteilungEd"))));
    s->KardAlterEd = holInt(r, u"KardAlterEd");
    s->AusdauerHFLBEd = holInt(r, u"AusdauerHFLBEd");
    s->AusdauerHFFREd = holInt(r, u"AusdauerHFFREd");
    s->FettVerbrnHFLBEd = holInt(r, u"FettVerbrnHFLBEd");
    s->FettVerbrnHFFREd = holInt(r, u"FettVerbrnHFFREd");
    s->PWCSollModeratEd = nf(u"PWCSollModeratEd");
    s->BewertungGrobEd = ni(u"BewertungGrobEd", s->BewertungGrobEd);
    s->BewertungFeinEd = ni(u"BewertungFeinEd");
    s->NormStatus25Ed = ni(u"NormStatus25Ed");

    // The Frei block. A block shorter than its version leaves the fields it does not hold as the
    // columns gave them.
    QIODevice* st = inhalt(EsName(QStringLiteral("Frei")));
    // Without a block the column values stand and FreiVersion stays 0.
    if (st == nullptr || st->size() <= 0)
        return;
    st->seek(0);
    // Stays 0 if the block is shorter than four bytes, which leads to the last branch below.
    qint32 version = 0;
    leseInt32(st, version);
    // The read comes first in the condition on purpose: it must consume its four bytes even when
    // the column value is kept, or all later fields would shift. Zero and negative values count as
    // empty. With 67 in the block, a column value of 66 stays and a column value of 0 becomes 67.
    auto wennLeer = [st](std::int32_t& feld) {
        qint32 v = 0;
        if (leseInt32(st, v) && feld <= 0)
            feld = v;
    };
    // Here the block wins over the column whenever it holds the field.
    auto immer = [st](std::int32_t& feld) {
        qint32 v = 0;
        if (leseInt32(st, v))
            feld = v;
    };
    // Same order as FillFields writes: four grades, two floats, two norm states. Since the grades
    // are also in columns, the block only fills in where a column has none.
    if (version == 3) {
        s->FreiVersion = 3;
        wennLeer(s->BewertungGrob);
        wennLeer(s->BewertungGrobEd);
        wennLeer(s->BewertungFein);
        wennLeer(s->BewertungFeinEd);
        leseFloat(st, s->PWCSollModeratAlt);
        leseFloat(st, s->PWCSollModeratAltEd);
        wennLeer(s->NormStatus25);
        wennLeer(s->NormStatus25Ed);
    } else if (version == 2) {
        // In this version the block's grades replace those from the columns. It has no norm
        // states, so both are set to 0 even if the columns gave a value.
        s->FreiVersion = 2;
        immer(s->BewertungGrob);
        immer(s->BewertungGrobEd);
        immer(s->BewertungFein);
        immer(s->BewertungFeinEd);
        leseFloat(st, s->PWCSollModeratAlt);
        leseFloat(st, s->PWCSollModeratAltEd);
        s->NormStatus25 = 0;
        s->NormStatus25Ed = 0;
    } else {
        // Reached by every other version number, including 0. The coarse grades keep their column
        // values, while the fine grades are overwritten. The -9999 in the two older floats fails
        // the "> 0" test below, so it cannot replace a column value.
        s->FreiVersion = 1;
        s->BewertungFein = -9999;
        s->BewertungFeinEd = -9999;
        s->PWCSollModeratAlt = -9999.0f;
        s->PWCSollModeratAltEd = -9999.0f;
    }
    // Back to the start, so the next reader of the stream begins at the version number.
    st->seek(0);
    // The column takes precedence; the block's value serves only if the column is practically zero
    // and the block holds a positive one. A column of 0 and a block value of 125.5 give 125.5,
    // while a column of 110 stays 110.
    if (s->PWCSollModerat < 0.0001f && s->PWCSollModeratAlt > 0)
        s->PWCSollModerat = s->PWCSollModeratAlt;
    if (s->PWCSollModeratEd < 0.0001f && s->PWCSollModeratAltEd > 0)
        s->PWCSollModeratEd = s->PWCSollModeratAltEd;
}

// Writes the columns first and then the three blobs. The structure is not const because
// merkerSchreiben may lower its mark counts.
void TIPNParAusw::FillFields(TIPNAuswStruct* s) {
    if (s == nullptr)
        return;
    TDBObject& r = *this;
    setzeInt(r, u"Intervall", s->Intervall);
    setzeInt(r, u"DeltaLast", s->DeltaLast);
    setzeInt(r, u"AnfangsLast", s->AnfangsLast);
    setzeBool(r, u"HFGrenzeErreicht", s->HFGrenzeErreicht);
    setzeInt(r, u"ZHFIndex", s->ZHFIndex);
    setzeInt(r, u"HFErreicht", s->HFErreicht);
    setzeInt(r, u"Score", s->Score);
    setzeInt(r, u"SportTyp", s->SportTyp);
    setzeBool(r, u"ErschöpfungsAbbruch", s->ErschoepfungsAbbruch);
    setzeFloat(r, u"EndeLast", s->EndeLast);
    setzeFloat(r, u"PWCSoll", s->PWCSoll);
    setzeFloat(r, u"PWCErreicht", s->PWCErreicht);
    setzeFloat(r, u"AbsolutLeistung", s->AbsolutLeistung);
    setzeDouble(r, u"FitnessIndex", s->FitnessIndex);
    setzeInt(r, u"BewertungGrob", s->BewertungGrob);
    setzeInt(r, u"BewertungFein", s->BewertungFein);
    setzeFloat(r, u"PWCSollModerat", s->PWCSollModerat);
    setzeInt(r, u"KardAlter", s->KardAlter);
    setzeInt(r, u"AusdauerHFLB", s->AusdauerHFLB);
    setzeInt(r, u"AusdauerHFFR", s->AusdauerHFFR);
    setzeInt(r, u"FettVerbrnHFLB", s->FettVerbrnHFLB);
    setzeInt(r, u"FettVerbrnHFFR", s->FettVerbrnHFFR);
    setzeInt(r, u"NormStatus25", s->NormStatus25);

    // The edited twins come from their own fields, so saving does not level out differences
    // between recorded and edited values.
    setzeInt(r, u"IntervallEd", s->IntervallEd);
    setzeInt(r, u"DeltaLastEd", s->DeltaLastEd);
    setzeInt(r, u"AnfangsLastEd", s->AnfangsLastEd);
    setzeBool(r, u"HFGrenzeErreichtEd", s->HFGrenzeErreichtEd);
    setzeInt(r, u"ZHFIndexEd", s->ZHFIndexEd);
    setzeInt(r, u"HFErreichtEd", s->HFErreichtEd);
    setzeInt(r, u"ScoreEd", s->ScoreEd);
    setzeInt(r, u"SportTypEd", s->SportTypEd);
    setzeBool(r, u"ErschöpfungsAbbruchEd", s->ErschoepfungsAbbruchEd);
    setzeFloat(r, u"EndeLastEd", s->EndeLastEd);
    setzeFloat(r, u"PWCSollEd", s->PWCSollEd);
    setzeFloat(r, u"PWCErreichtEd", s->PWCErreichtEd);
    setzeFloat(r, u"AbsolutLeistungEd", s->AbsolutLeistungEd);
    setzeDouble(r, u"FitnessIndexEd", s->FitnessIndexEd);
    setzeInt(r, u"BewertungGrobEd", s->BewertungGrobEd);
    setzeInt(r, u"BewertungFeinEd", s->BewertungFeinEd);
    setzeFloat(r, u"PWCSollModeratEd", s->PWCSollModeratEd);
    setzeInt(r, u"KardAlterEd", s->KardAlterEd);
    setzeInt(r, u"AusdauerHFLBEd", s->AusdauerHFLBEd);
    setzeInt(r, u"AusdauerHFFREd", s->AusdauerHFFREd);
    setzeInt(r, u"FettVerbrnHFLBEd", s->FettVerbrnHFLBEd);
    setzeInt(r, u"FettVerbrnHFFREd", s->FettVerbrnHFFREd);
    setzeInt(r, u"NormStatus25Ed", s->NormStatus25Ed);

    // The assessment character is the low byte of the coarse grade.
    EsName(QStringLiteral("Beurteilung"))->vWert = zeichenText(static_cast<char>(s->BewertungGrob & 0xFF));
    EsName(QStringLiteral("BeurteilungEd"))->vWert =
        zeichenText(static_cast<char>(s->BewertungGrobEd & 0xFF));

    // Both mark blobs are skipped if their property has no content stream; the columns above are
    // set regardless.
    merkerSchreiben(EsName(QStringLiteral("HFMerker")), s->HFMerkerAnzahl, s->HFMerker);
    merkerSchreiben(EsName(QStringLiteral("HFMerkerEd")), s->HFMerkerEdAnzahl, s->HFMerkerEd);

    TEigenschaft* frei = EsName(QStringLiteral("Frei"));
    // The block is rebuilt in full on each call, so a record read with an older version changes to
    // version 3 here, whatever FreiVersion says.
    if (inhalt(frei) != nullptr) {
        QByteArray bytes;
        // Version number first, then eight values of four bytes, 36 bytes in all. FillStruct reads
        // them by position only, so a change of order or size needs a new version number and its
        // own branch there.
        schreibeInt32(bytes, 3);
        schreibeInt32(bytes, s->BewertungGrob);
        schreibeInt32(bytes, s->BewertungGrobEd);
        schreibeInt32(bytes, s->BewertungFein);
        schreibeInt32(bytes, s->BewertungFeinEd);
        // The two older floats are passed on as they were read, apart from the PWCSollModerat
        // column, which has been set separately above.
        schreibeFloat(bytes, s->PWCSollModeratAlt);
        schreibeFloat(bytes, s->PWCSollModeratAltEd);
        schreibeInt32(bytes, s->NormStatus25);
        schreibeInt32(bytes, s->NormStatus25Ed);
        blobSchreiben(frei, bytes);
    }
}

// Covers every "Ed" column of this record. The Frei block is not rewritten here; that happens only
// in FillFields.
void TIPNParAusw::RestoreOrgWerte() {
    // For the blob pair HFMerker only the property value is copied; the marks of HFMerkerEd stay.
    restore(*this, {u"Intervall",      u"DeltaLast",           u"AnfangsLast",  u"HFGrenzeErreicht",
                    u"ZHFIndex",       u"HFErreicht",          u"HFMerker",     u"Score",
                    u"SportTyp",       u"ErschöpfungsAbbruch", u"EndeLast",     u"PWCSoll",
                    u"PWCErreicht",    u"AbsolutLeistung",     u"FitnessIndex", u"Beurteilung",
                    u"KardAlter",      u"AusdauerHFLB",        u"AusdauerHFFR", u"FettVerbrnHFLB",
                    u"FettVerbrnHFFR", u"PWCSollModerat",      u"NormStatus25", u"BewertungFein",
                    u"BewertungGrob"});
}

// Hands over the window member itself, the same one the two methods below use to reach the date of
// the findings.
int TIPNParAusw::Edit() {
    return editFindingsInWindow(*this, fmParAusw);
}

// The base class fills its fields first and the date is set afterwards, so the base class cannot
// overwrite it.
void TIPNParAusw::EditFelderFuellen() {
    TDBObject::EditFelderFuellen();
    fillBefundetAm(*this, fmParAusw.get());
}

// The date is read first. If that fails, the method stops before the base class has taken over any
// field from the window.
bool TIPNParAusw::EditFelderLesen() {
    if (!readBefundetAm(*this, fmParAusw.get()))
        return false;
    return TDBObject::EditFelderLesen();
}

} // namespace orv
