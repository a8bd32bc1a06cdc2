/*
 * Describes the two database rows of a long-term blood-pressure measurement, the recorder
 * programming and the findings, and gives their properties readable labels. Each constructor first
 * declares the properties with their columns and defaults, then sets display formats, and calls
 * BuildQuerySQL last. The many statistics columns are not written out but generated by
 * ergebnisse(), which feeds both the findings constructor and ErgebnisNamen, so the two cannot
 * drift apart. Labels come from fixed tables first, then from taking the composed names to pieces,
 * and finally from the base class. The findings row also handles its editing window and one
 * correction before it is written.
 */
#include "exams/edcLBDMPar.h"

#include "platform/DateTime.h"
#include "records/edcUParAusw.h"
#include "records/SubRecordColumns.h"

#include <QStringList>

namespace orv {

namespace {

const QString kDatumZeit = QStringLiteral("dd.MM.yyyy hh:mm:ss");
const QString kUhrzeit = QStringLiteral("hh:mm");

// Day 0 of the TDateTime count. It is the default of ProgZeitPunkt and BefundetAm, so in a new row
// these differ from the other time defaults, which start at the present moment.
QDateTime zeroDate() {
    return wallClock(tDateTimeEpoch());
}

// A TIME column keeps the time of day only, to the millisecond.
QTime nowTime() {
    return QTime::fromMSecsSinceStartOfDay(QTime::currentTime().msecsSinceStartOfDay());
}

// Looks the property up by name and uses it at once, so it can run only after the property has
// been declared.
void setFormat(TDBObject& r, const char16_t* name, const QString& format) {
    r.EsName(QString::fromUtf16(name))->asFormat = format;
}

// The evaluation in edcLBDM.cpp builds its property names from the same pieces. A spelling changed
// here has to change there too, or its lookups no longer fit the declared names.
const char* const kLBDMParArten[] = {"Sys", "Dias", "Puls"};
const char* const kLBDMParPhasen[] = {"Tag", "Nacht", "Gesamt"};

// One generated result: the property name used in code, the column in the table, and whether the
// value is a whole number. That flag also decides the type of the default value.
struct Ergebnis {
    QString name;
    QString column;
    bool integer;
};

// The result columns in the order of the table.
std::vector<Ergebnis> ergebnisse() {
    // The groups below add 36 + 9 + 9 + 9 + 3 + 18 = 84 columns. Their sequence is also the
    // sequence in which the constructor adds the properties and ErgebnisNamen lists them.
    std::vector<Ergebnis> list;
    // Column names are put into upper case here, so the patterns below may mix cases:
    // "NSysMinTag_" ends up as NSYSMINTAG_.
    auto add = [&](const QString& name, const QString& column, bool integer) {
        list.push_back({name, column.toUpper(), integer});
    };
    for (const char* k : kLBDMParArten)
        for (const char* stat : {"Min", "Max", "Mw", "StdAbw"})
            for (const char* p : kLBDMParPhasen) {
                // Minimum and maximum are whole numbers with a column starting with N; mean and
                // standard deviation are real numbers starting with D. SysMinTag therefore goes to
                // NSYSMINTAG_, but SysMwTag to DSYSMWTAG_.
                const bool integer = QLatin1String(stat) == QLatin1String("Min") ||
                                     QLatin1String(stat) == QLatin1String("Max");
                add(QStringLiteral("%1%2%3").arg(QLatin1String(k), QLatin1String(stat), QLatin1String(p)),
                    QStringLiteral("%1%2%3%4_")
                        .arg(QLatin1String(integer ? "N" : "D"), QLatin1String(k), QLatin1String(stat),
                             QLatin1String(p)),
                    integer);
            }
    // The limits themselves: SysGwTag is kept in NSYSGWTAG_ as a whole number.
    for (const char* k : kLBDMParArten)
        for (const char* p : kLBDMParPhasen)
            add(QStringLiteral("%1Gw%2").arg(QLatin1String(k), QLatin1String(p)),
                QStringLiteral("N%1GW%2_").arg(QLatin1String(k), QLatin1String(p)), true);
    // The column leaves out the "Anz" of the property: AnzSysGrGwTag is stored in NSYSGRGWTAG_.
    // Neither name can be derived from the other by changing case alone.
    for (const char* k : kLBDMParArten)
        for (const char* p : kLBDMParPhasen)
            add(QStringLiteral("Anz%1GrGw%2").arg(QLatin1String(k), QLatin1String(p)),
                QStringLiteral("N%1GRGW%2_").arg(QLatin1String(k), QLatin1String(p)), true);
    // Here "Proz" moves from the front of the property to the middle of the column: ProzSysGrGwTag
    // is stored in DSYSGRGWPROZTAG_. Shares are real numbers, unlike the counts above.
    for (const char* k : kLBDMParArten)
        for (const char* p : kLBDMParPhasen)
            add(QStringLiteral("Proz%1GrGw%2").arg(QLatin1String(k), QLatin1String(p)),
                QStringLiteral("D%1GRGWPROZ%2_").arg(QLatin1String(k), QLatin1String(p)), false);
    // One value for each kind, without a phase of its own, since it compares night with day.
    for (const char* k : kLBDMParArten)
        add(QStringLiteral("%1NachtZuTag").arg(QLatin1String(k)),
            QStringLiteral("D%1NACHTZUTAG_").arg(QLatin1String(k)), false);
    // The three figures of a phase stand together, then the next phase follows: SysDiasKorMTag,
    // SysDiasKorBTag, SysDiasKorRTag, SysDiasKorMNacht. Slope, intercept and coefficient are all
    // real numbers.
    for (const char* q : {"SysDias", "SysPuls"})
        for (const char* p : kLBDMParPhasen)
            for (const char* x : {"M", "B", "R"})
                add(QStringLiteral("%1Kor%2%3").arg(QLatin1String(q), QLatin1String(x), QLatin1String(p)),
                    QStringLiteral("D%1KOR%2%3_").arg(QLatin1String(q), QLatin1String(x), QLatin1String(p)),
                    false);
    return list;
}

} // namespace

namespace {

// The programming of the recorder as the blood-pressure evaluation names it.
constexpr PropertyCaption kLBDMParAufnCaptions[] = {
    {u"ProgZeitPunkt", u"Programmiert am"},
    {u"Geraet", u"Gerät"},
    {u"Modus", u"Modus"},
    {u"PCZeit", u"Uhrzeit des PCs"},
    {u"MesswertAnz", u"Messwertanzeige"},
    {u"EndeZeit", u"Ende der Messung"},
    {u"Sleep", u"Schlafphase"},
};

// The evaluation's values beside the statistics.
constexpr PropertyCaption kLBDMParAuswCaptions[] = {
    {u"Ausgelesen", u"Ausgelesen"},
    {u"AnfangsZeitpunkt", u"Beginn der Messung"},
    {u"EndeZeitpunkt", u"Ende der Messung"},
    {u"TagPhaseStart", u"Beginn der Tagphase"},
    {u"NachtPhaseStart", u"Beginn der Nachtphase"},
    {u"EdTagPhaseStart", u"Beginn der Tagphase, von Hand geändert"},
    {u"EdNachtPhaseStart", u"Beginn der Nachtphase, von Hand geändert"},
    {u"AnzahlGesamt", u"Anzahl der Messungen (gesamt)"},
    {u"AnzahlTag", u"Anzahl der Messungen (Tag)"},
    {u"AnzahlNacht", u"Anzahl der Messungen (Nacht)"},
    {u"AnzahlRoh", u"Anzahl der Rohwerte"},
};

// The parts of the statistics' names: the kind of value, the figure, the phase.
constexpr PropertyCaption kLBDMArten[] = {{u"SysDias", u"Systole zu Diastole"},
                                          {u"SysPuls", u"Systole zu Puls"},
                                          {u"Sys", u"Systole"},
                                          {u"Dias", u"Diastole"},
                                          {u"Puls", u"Puls"}};
// None of these endings is the ending of another, so at most one phase fits a name and their order
// does not affect the result.
constexpr PropertyCaption kLBDMPhasen[] = {{u"Gesamt", u"gesamt"}, {u"Tag", u"Tag"}, {u"Nacht", u"Nacht"}};
constexpr PropertyCaption kLBDMGroessen[] = {
    {u"Min", u"Minimum"},          {u"Max", u"Maximum"},
    {u"Mw", u"Mittelwert"},        {u"StdAbw", u"Standardabweichung"},
    {u"Gw", u"Grenzwert"},         {u"KorM", u"Steigung"},
    {u"KorB", u"Achsenabschnitt"}, {u"KorR", u"Korrelationskoeffizient"}};

// "SysMwTag" as "Systole, Mittelwert (Tag)", "AnzDiasGrGwNacht" as "Diastole, Anzahl über dem Grenzwert
// (Nacht)", "PulsNachtZuTag" as "Puls, Änderung Nacht zu Tag in %".
QString lbdmStatistikCaption(QStringView name) {
    // Does two jobs: it holds the wording for a counted or percentage value, and being non-empty
    // it records that a prefix was removed. With a prefix only "GrGw" is accepted as the figure,
    // without one only the figures in kLBDMGroessen.
    QString count;
    if (name.startsWith(u"Anz")) {
        count = QStringLiteral("Anzahl über dem Grenzwert");
        name = name.mid(3);
    } else if (name.startsWith(u"Proz")) {
        count = QStringLiteral("Anteil über dem Grenzwert in %");
        name = name.mid(4);
    }
    // A kind that fits the start does not settle the matter; if the rest makes no sense, the
    // search goes on. SysDiasKorMTag fits SysDias, leaves KorMTag, splits into KorM and Tag and
    // becomes "Systole zu Diastole, Steigung (Tag)". With Sys the rest would be DiasKorMTag, whose
    // figure DiasKorM is unknown.
    for (const PropertyCaption& art : kLBDMArten) {
        const QStringView a(art.property);
        if (!name.startsWith(a))
            continue;
        const QStringView rest = name.mid(a.size());
        // Has to be tested before the phases: NachtZuTag also ends in Tag and would otherwise be
        // split into the unknown figure NachtZu and the phase Tag, leaving the value without a
        // label.
        if (rest == u"NachtZuTag" && count.isEmpty())
            return QStringLiteral("%1, Änderung Nacht zu Tag in %").arg(QStringView(art.caption));
        for (const PropertyCaption& phase : kLBDMPhasen) {
            const QStringView p(phase.property);
            if (!rest.endsWith(p))
                continue;
            // What remains between kind and phase: for SysStdAbwNacht the rest is StdAbwNacht and
            // the figure StdAbw. It must match a table entry completely, not just begin like one.
            const QStringView figure = rest.chopped(p.size());
            if (!count.isEmpty() && figure == u"GrGw")
                return QStringLiteral("%1, %2 (%3)")
                    .arg(QStringView(art.caption), count, QStringView(phase.caption));
            for (const PropertyCaption& g : kLBDMGroessen)
                if (count.isEmpty() && figure == QStringView(g.property))
                    return QStringLiteral("%1, %2 (%3)")
                        .arg(QStringView(art.caption), QStringView(g.caption), QStringView(phase.caption));
        }
    }
    // An empty result tells windowLabel that the name is not a statistic, and the base class then
    // supplies the label.
    return {};
}

} // namespace

// An empty caption means not found, so the steps run from the fixed table over the numbered phases
// to the base class, and the first hit wins.
QString TLBDMParAufn::windowLabel(const TEigenschaft& e) const {
    if (QString label = captionIn(kLBDMParAufnCaptions, e.asName); !label.isEmpty())
        return label;
    // The six phases of the programming: "Phase3Start", "Intervall3".
    for (int phase = 1; phase <= 6; ++phase) {
        if (e.asName == QStringLiteral("Phase%1Start").arg(phase))
            return QStringLiteral("Beginn der Phase %1").arg(phase);
        if (e.asName == QStringLiteral("Intervall%1").arg(phase))
            return QStringLiteral("Messintervall der Phase %1").arg(phase);
    }
    return TDBObject::windowLabel(e);
}

// The fixed table comes first because names such as AnzahlTag also begin with "Anz".
// lbdmStatistikCaption would remove those three letters, find no kind of value in "ahlTag" and
// return nothing.
QString TLBDMParAusw::windowLabel(const TEigenschaft& e) const {
    if (QString label = captionIn(kLBDMParAuswCaptions, e.asName); !label.isEmpty())
        return label;
    if (QString label = lbdmStatistikCaption(e.asName); !label.isEmpty())
        return label;
    return TDBObject::windowLabel(e);
}

TLBDMParAufn::TLBDMParAufn() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbLBDMParAufn_");
    const QVariant text = QString();
    const QVariant zero = 0;
    const QVariant no = false;
    // The clock is read once, so in a new row all six phase starts and EndeZeit hold the identical
    // time until real programming is filled in.
    const QVariant now = nowTime();
    using C = ColumnDecl;
    declareColumns(*this, {
                              {C::ForeignKey, u"FKUEreignis", u"vcUEreignisSur_", text},
                              {C::ForeignKey, u"FKPatEreignis", u"vcPatEreignisSur_", text},
                              {C::ForeignKey, u"FKPatient", u"vcPatSur_", text},
                              {C::Property, u"SWName", u"vcSoftwareName_", text, true},
                              {C::Property, u"SWVersion", u"vcSoftwareVersion_", text, true},
                              {C::Property, u"Ereignis", u"vcEreignis_", text, true},
                              {C::Property, u"ProgZeitPunkt", u"DTPROGRAMMIERZEITPUNKT_", zeroDate(), true},
                              {C::Property, u"Geraet", u"VCGERAET_", text, true},
                              {C::Property, u"Modus", u"NMODUS_", zero},
                              {C::Property, u"PCZeit", u"BPCZEIT_", no},
                              {C::Property, u"MesswertAnz", u"BMWANZ_", no},
                              {C::Property, u"Phase1Start", u"TPHASE1START_", now, true},
                              {C::Property, u"Phase2Start", u"TPHASE2START_", now, true},
                              {C::Property, u"Phase3Start", u"TPHASE3START_", now, true},
                              {C::Property, u"Phase4Start", u"TPHASE4START_", now, true},
                              {C::Property, u"Phase5Start", u"TPHASE5START_", now, true},
                              {C::Property, u"Phase6Start", u"TPHASE6START_", now, true},
                              {C::Property, u"EndeZeit", u"TENDEZEIT_", now, true},
                              {C::Property, u"Intervall1", u"NINTERVALL1_", zero},
                              {C::Property, u"Intervall2", u"NINTERVALL2_", zero},
                              {C::Property, u"Intervall3", u"NINTERVALL3_", zero},
                              {C::Property, u"Intervall4", u"NINTERVALL4_", zero},
                              {C::Property, u"Intervall5", u"NINTERVALL5_", zero},
                              {C::Property, u"Intervall6", u"NINTERVALL6_", zero},
                              {C::Property, u"Sleep", u"NSLEEP_", zero},
                          });
    // Formats can be set only now that declareColumns has created the properties. The phase times
    // get hours and minutes, while ProgZeitPunkt needs the date as well.
    setFormat(*this, u"ProgZeitPunkt", kDatumZeit);
    for (const char16_t* n : {u"Phase1Start", u"Phase2Start", u"Phase3Start", u"Phase4Start", u"Phase5Start",
                              u"Phase6Start", u"EndeZeit"})
        setFormat(*this, n, kUhrzeit);
    // Stands at the end so that the complete set of properties exists when the SQL is built; new
    // columns belong above it.
    BuildQuerySQL();
}

TLBDMParAusw::TLBDMParAusw() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbLBDMParAusw_");
    const QVariant text = QString();
    const QVariant zero = 0;
    const QVariant no = false;
    // Two defaults from the clock: a full date and time for the reading-out date and the start and
    // end of the measurement, and a bare time of day for the four phase starts, whose columns hold
    // no date.
    const QVariant nowStamp = nowWallClock();
    const QVariant now = nowTime();
    using C = ColumnDecl;
    declareColumns(*this, {
                              {C::ForeignKey, u"FKUEreignis", u"vcUEreignisSur_", text},
                              {C::ForeignKey, u"FKPatEreignis", u"vcPatEreignisSur_", text},
                              {C::ForeignKey, u"FKPatient", u"vcPatSur_", text},
                              {C::ForeignKey, u"FKTherapeut", u"vcTherapeutSur_", text},
                              {C::Property, u"Ereignis", u"vcEreignis_", text, true},
                              {C::Property, u"SWName", u"vcSoftwareName_", text, true},
                              {C::Property, u"SWVersion", u"vcSoftwareVersion_", text, true},
                              {C::Property, u"Ausgelesen", u"BAUSGELESEN_", text},
                              {C::Property, u"AusleseDatum", u"DTAUSLESEDATUM_", nowStamp},
                              {C::Property, u"Befund", u"blBefund_", QVariant(), false, true},
                              {C::Property, u"Diagnose", u"blDiagnose_", QVariant(), false, true},
                              {C::Property, u"Medikation", u"blMedikation_", QVariant(), false, true},
                              {C::Property, u"Kommentar", u"blKommentar_", QVariant(), false, true},
                              {C::Property, u"BefundetDurch", u"vcBefundetDurch_", text},
                              {C::Property, u"BefundetAm", u"dtBefundZeit_", zeroDate()},
                              {C::Property, u"Befundet", u"bBefundet_", zero},
                              {C::Property, u"XDTExport", u"bXDTExp_", no},
                              {C::Property, u"Pathologisch", u"bPathologisch_", no},
                              {C::Property, u"DarstellungsParameter", u"blDarstellungsParameter_", QVariant(),
                               false, true},
                              {C::Property, u"AnfangsZeitpunkt", u"DTANFANGSZEITPUNKT_", nowStamp},
                              {C::Property, u"EndeZeitpunkt", u"DTENDEZEITPUNKT_", nowStamp},
                              {C::Property, u"TagPhaseStart", u"TTAGPHASESTART_", now, true},
                              {C::Property, u"NachtPhaseStart", u"TNACHTPHASESTART_", now, true},
                              {C::Property, u"EdTagPhaseStart", u"TEDTAGPHASESTART_", now, true},
                              {C::Property, u"EdNachtPhaseStart", u"TEDNACHTPHASESTART_", now, true},
                              {C::Property, u"AnzahlRoh", u"NANZROH_", zero},
                              {C::Property, u"AnzahlTag", u"NANZTAG_", zero},
                              {C::Property, u"AnzahlNacht", u"NANZNACHT_", zero},
                              {C::Property, u"AnzahlGesamt", u"NANZGESAMT_", zero},
                          });
    // The generated statistics follow the columns declared above. Property names must stay unique
    // across both, because values are found by name through EsName.
    for (const Ergebnis& e : ergebnisse()) {
        auto p = std::make_unique<TEigenschaft>(e.name, e.column, e.column, false, false, -1, 0, nullptr,
                                                nullptr, false);
        // The default also fixes the type of the variant, int for whole numbers and double for the
        // rest, so a new row holds 0 and not null for each statistic.
        p->vWert = e.integer ? QVariant(0) : QVariant(0.0);
        AddEigenschaft(std::move(p));
    }
    for (const char16_t* n : {u"AusleseDatum", u"AnfangsZeitpunkt", u"EndeZeitpunkt"})
        setFormat(*this, n, kDatumZeit);
    setFormat(*this, u"BefundetAm", QStringLiteral("dd.MM.yyyy hh:mm"));
    // Only hours and minutes are shown for these times; the default values behind them are more
    // precise than the format.
    for (const char16_t* n : {u"TagPhaseStart", u"NachtPhaseStart", u"EdTagPhaseStart", u"EdNachtPhaseStart"})
        setFormat(*this, n, kUhrzeit);
    BuildQuerySQL();
}

TLBDMParAusw::~TLBDMParAusw() = default;

// Names of the generated statistics only, in table order; plain counts such as AnzahlTag are
// declared separately and do not appear. The list is built on the first call, and later calls
// return a reference to the same object.
const QStringList& TLBDMParAusw::ErgebnisNamen() {
    static const QStringList names = [] {
        QStringList l;
        for (const Ergebnis& e : ergebnisse())
            l << e.name;
        return l;
    }();
    return names;
}

// Ausgelesen starts as an empty string in a new row and is turned into null here, before the base
// class prepares the write. Only an empty string is replaced; a value that has been set stays. The
// change is made in the property itself, so the record holds null afterwards too.
bool TLBDMParAusw::BeforeWrite(fb::Attachment* db, fb::Transaction* tr) {
    TEigenschaft* e = EsName(QStringLiteral("Ausgelesen"));
    if (e->vWert.metaType().id() == QMetaType::QString && e->vWert.toString().isEmpty())
        e->vWert = QVariant();
    return TDBObject::BeforeWrite(db, tr);
}

// The window is kept in fmParAusw, where EditFelderFuellen and EditFelderLesen pick it up during
// editing.
int TLBDMParAusw::Edit() {
    return editFindingsInWindow(*this, fmParAusw);
}

// The base class fills the general fields first; BefundetAm is handled separately afterwards, so
// its own treatment has the last word.
void TLBDMParAusw::EditFelderFuellen() {
    TDBObject::EditFelderFuellen();
    fillBefundetAm(*this, fmParAusw.get());
}

// The reverse order of filling: BefundetAm is read first, and if that fails the method stops
// before the base class has taken over any other field. The caller gets false and the remaining
// properties are unchanged by this call.
bool TLBDMParAusw::EditFelderLesen() {
    if (!readBefundetAm(*this, fmParAusw.get()))
        return false;
    return TDBObject::EditFelderLesen();
}

} // namespace orv
