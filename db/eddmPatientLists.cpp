// The data module's lists: the statements of the patient, examination, training and training-group
// lists built from the windows' sort and search choices, the probes for the examination list's
// procedure, the calculated fields and the counts.

#include "db/eddmPatient.h"

#include "db/DataModuleOwner.h"
#include "db/extdb.h"
#include "platform/DateTime.h"
#include "platform/Error.h"
#include "platform/MessageService.h"
#include "platform/Win1252.h"

#include <QDateTime>

namespace orv {

namespace {

// The box of the list builders and lookups: error icon, task-modal, no caption.
void showListError(const std::exception& e) {
    showMessage(messageOf(e), QString(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

// Appends each code's fragment unless the clause holds it already (so a key given twice sorts once),
// and makes the order line of it.
template <typename Code, typename Fragment> QString orderLine(const QList<Code>& codes, Fragment fragment) {
    // The duplicate test looks for the whole fragment as text, so a single column already brought
    // in by a pair counts as present: plsNameVorname followed by plsVorname still yields "ORDER BY
    // vcName_, vcVorname_".
    QString acc;
    for (Code code : codes) {
        const QString f = fragment(code);
        if (!f.isEmpty() && !acc.contains(f))
            acc += f;
    }
    // Without a usable code the order line is empty, and the builders then put a blank line at the
    // end of the statement, leaving the rows unsorted.
    if (acc.isEmpty())
        return QString();
    // Cuts the trailing comma and blank, so a fragment has to end in exactly ", ". One that ended
    // otherwise would lose part of its column name or leave a dangling comma.
    acc.chop(2);
    return QStringLiteral("ORDER BY ") + acc;
}

// A code without a column of its own gives an empty string, which orderLine skips instead of
// failing.
QString patFragment(TPatListSort code) {
    switch (code) {
    case plsName:
        return QStringLiteral("vcName_, ");
    case plsVorname:
        return QStringLiteral("vcVorname_, ");
    case plsGebDatum:
        return QStringLiteral("dtGebDatum_, ");
    case plsGeschlecht:
        return QStringLiteral("vcGeschlecht_, ");
    case plsIntID:
        return QStringLiteral("vcIntID_, ");
    case plsExtID:
        return QStringLiteral("vcExtID_, ");
    // The one descending key: the most recent examination comes first, while the other columns
    // sort ascending.
    case plsLetzteUntersuchung:
        return QStringLiteral("dtLetzteUntersuchung_ DESCENDING, ");
    case plsNameVorname:
        return QStringLiteral("vcName_, vcVorname_, ");
    case plsGebName:
        return QStringLiteral("vcGebName_, ");
    case plsGeburtsOrt:
        return QStringLiteral("vcGeburtsOrt_, ");
    default:
        return QString();
    }
}

// The prefix has to fit the FROM clause that SetUListSQLOhneLesen picks: the procedure is selected
// without an alias, so "e." would not resolve there, while the joined form knows the event table
// as E.
QString uFragment(TUListSort code, bool withProcedure) {
    switch (code) {
    case ulsDatum:
        return withProcedure ? QStringLiteral("dtCreateDatum_, ") : QStringLiteral("e.dtCreateDatum_, ");
    case ulsText:
        return QStringLiteral("vcTextKurz_, ");
    case ulsBefundet:
        return QStringLiteral("bBefundet_, ");
    case ulsPathologisch:
        return QStringLiteral("bPathologisch_, ");
    case ulsXDTExp:
        return QStringLiteral("bxDTExp_, ");
    default:
        return QString();
    }
}

// The prefixes are the aliases E and S of the statement in SetTrListSQL; renaming an alias there
// means changing it here too.
QString trFragment(TTrListSort code) {
    switch (code) {
    case tlsDatum:
        return QStringLiteral("e.dtCreateDatum_, ");
    case tlsText:
        return QStringLiteral("s.vcTextKurz_, ");
    default:
        return QString();
    }
}

QString trGrFragment(TTrGrListSort code) {
    switch (code) {
    case tglsKuerzel:
        return QStringLiteral("vcKuerzel_, ");
    case tglsName:
        return QStringLiteral("vcName_, ");
    // Groups on the same weekday are ordered by their start time, so one code stands for two
    // columns.
    case tglsWochentagZeit:
        return QStringLiteral("nWochentag_, tStartZeit_, ");
    default:
        return QString();
    }
}

// Empty entries stay as blank lines, which SQL ignores. That lets the builders pass an empty where
// or order line without a special case.
QString lines(const QStringList& l) {
    return l.join(QLatin1Char('\n'));
}

// Compares Unicode code points, not bytes. The sharp s is not among them, so it is neither folded
// nor varied in a search.
bool isUmlaut(QChar c) {
    switch (c.unicode()) {
    case 228: // ä
    case 246: // ö
    case 252: // ü
    case 196: // Ä
    case 214: // Ö
    case 220: // Ü
        return true;
    default:
        return false;
    }
}

// Anything but a capital umlaut comes back unchanged, also an umlaut that is lower case already,
// so the caller need not know which case was typed.
QChar umlautLower(QChar c) {
    switch (c.unicode()) {
    case 196:
        return QChar(228);
    case 214:
        return QChar(246);
    case 220:
        return QChar(252);
    default:
        return c;
    }
}

QChar umlautUpper(QChar c) {
    switch (c.unicode()) {
    case 228:
        return QChar(196);
    case 246:
        return QChar(214);
    case 252:
        return QChar(220);
    default:
        return c;
    }
}

// Upper case for the letters a to z only: the server's UPPER of the column may or may not fold the
// umlauts, which is why the umlauts are searched in both cases.
QString upperAsciiOnly(const QString& text) {
    // Works on a copy and leaves umlauts in the case they were typed: "müller" becomes "MüLLER".
    // GetUmlautVarianten then sets the case of the umlauts itself.
    QString r = text;
    for (QChar& c : r) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return r;
}

// The aliases have to agree with the persistent fields named in setupLists. In SQL a concatenation
// with a null is null, so vcHalterName_ is null as soon as one of the two names is.
const QString kPatSelect = QStringLiteral(
    "SELECT vcSurrogat_, vcName_, vcVorname_, vcName_ ||', ' || vcVorname_ as vcHalterName_, vcGebName_ as "
    "vcTierName_,       vcGeburtsOrt_ as vcTierArt_, dtGebDatum_, nAktAlter_,  VCEXTID_, VCINTID_, "
    "VCGESCHLECHT_, dtLetzteUntersuchung_ ");

// The longest search text bound; no column searched is longer.
constexpr int kSearchTextLimit = 255;

// A bound search text. The cast lets a text longer than the column simply match nothing, as the
// literal did, instead of failing on the column's length; a text longer than the cast itself is never
// bound (searchGroup), as it could only fail.
QString boundText(const QString& param) {
    // Takes the bare parameter name and adds the colon itself: "SUCHE0" becomes "cast(:SUCHE0 as
    // varchar(255))".
    return QStringLiteral("cast(:") + param + QStringLiteral(" as varchar(255))");
}

// One alternative per variant of the text, each bound as its own parameter (prefix0, prefix1, ...). A
// variant longer than any column searched matches nothing and is left out; with none left, nothing does.
QString searchGroup(const QString& lead, const QString& column, const QStringList& variants,
                    const QString& paramPrefix, FbQueryModel& list) {
    // Example: lead "where ", column vcName_ and the variants "MÜLLER" and "MüLLER" give "where
    // (upper(vcName_) starting with cast(:SUCHE0 ...) or upper(vcName_) starting with cast(:SUCHE1
    // ...))". The two values are set on the list in the same pass, so text and parameters cannot
    // drift apart.
    QString s = lead;
    int bound = 0;
    for (int i = 0; i < variants.size(); ++i) {
        // The size is that of the text, not of the column. Variants of one text differ just in the
        // case of letters and are equally long, so GetUmlautVarianten's result is either bound
        // completely or left out completely.
        if (variants[i].size() > kSearchTextLimit)
            continue;
        // Numbered by the position in the variants, not by the count of bound ones; a skipped
        // variant would leave a gap in the numbers, which does no harm because the name is used
        // for both the text and the value.
        const QString param = paramPrefix + QString::number(i);
        // The first bound alternative opens the bracket and later ones are joined with "or". The
        // bracket keeps the alternatives together when a second group follows with "and".
        s += (bound++ == 0 ? QStringLiteral("(upper(") : QStringLiteral(" or upper(")) + column.trimmed() +
             QStringLiteral(") starting with ") + boundText(param);
        list.setParamValue(param, variants[i]);
    }
    // A condition that is false for each row keeps the clause valid after either lead, "where " or
    // " and ", and gives an empty list instead of an unfiltered one.
    return bound == 0 ? lead + QStringLiteral("(1 = 0)") : s + QStringLiteral(")");
}

} // namespace

// ---- Set-up -------------------------------------------------------------------------------------------

void TdmPat::setupLists() {
    // The last three names are aliases from kPatSelect, not columns of the patient table.
    // SetPatListSQL supplies the statement, so a change of its select list has to be matched here.
    mdPatList.setPersistentFields(
        {QStringLiteral("VCSURROGAT_"), QStringLiteral("VCNAME_"), QStringLiteral("VCVORNAME_"),
         QStringLiteral("DTGEBDATUM_"), QStringLiteral("NAKTALTER_"), QStringLiteral("VCEXTID_"),
         QStringLiteral("VCINTID_"), QStringLiteral("VCGESCHLECHT_"), QStringLiteral("DTLETZTEUNTERSUCHUNG_"),
         QStringLiteral("VCHALTERNAME_"), QStringLiteral("VCTIERNAME_"), QStringLiteral("VCTIERART_")});
    mdPatList.addCalculatedField(QStringLiteral("ASCALCLETZTEUNTERSUCHUNG"),
                                 [](const FbQueryModel& m, const QVariantList& row) -> QVariant {
                                     // The column is looked up by name for each row. Should the
                                     // name not be found, QVariantList::value gives an invalid
                                     // value, which LetzteUntersuchungText shows as "---".
                                     const int col = m.fieldIndex(QStringLiteral("DTLETZTEUNTERSUCHUNG_"));
                                     return LetzteUntersuchungText(row.value(col));
                                 });
    mdPatList.setDisplayFormat(QStringLiteral("DTGEBDATUM_"), QStringLiteral("dd.MM.yyyy"));

    // Sessions take their kind text from their key data; an evaluation has no key data and shows the
    // text of its own kind code, so a patient's evaluations are listed as well (the training count and
    // the loader of a rehabilitation host take both kinds).
    ibquTrList.setSql(lines(
        {QStringLiteral("SELECT  "), QStringLiteral("  e.VCSURROGAT_,  "), QStringLiteral("  e.VCPATSUR_,  "),
         QStringLiteral("  e.VCEREIGNIS_, "), QStringLiteral("  e.VCSTATUS_,  "),
         QStringLiteral("  e.DTCREATEDATUM_,  "), QStringLiteral("  s.VCTEXTKURZ_, "),
         QStringLiteral("  s.VCTEXTLANG_ "), QStringLiteral("FROM  "), QStringLiteral("  TBPATEREIGNIS_ E "),
         QStringLiteral("  LEFT JOIN TBUTRKDAT_ K ON K.vcPatereignisSur_ = E.vcSurrogat_ "),
         QStringLiteral("  JOIN TBSTRINGSINT_ S ON s.vcKuerzel_ = coalesce(K.vcTrainingsArt_, "
                        "e.vcEreignis_) AND s.vcSprache_ = :vcSprache_ "),
         QStringLiteral("WHERE "), QStringLiteral("  e.vcereignis_ starting with 'URTRAIN' "),
         QStringLiteral("  AND e.vcPatSur_ = :vcSelPatSur_ "), QStringLiteral("ORDER BY "),
         QStringLiteral("  s.vcTextKurz_,"), QStringLiteral("  e.dtCreateDatum_")}));

    // Starting statement, ordered by weekday and start time; SetTrGrListSQL later replaces it with
    // one that has the same columns and the chosen order.
    ibquTrGrList.setSql(lines(
        {QStringLiteral("select VCSURROGAT_, VCKUERZEL_, VCNAME_, NWOCHENTAG_, TSTARTZEIT_, TENDEZEIT_, "
                        "FGRUPPENLAUFZEIT_, "),
         QStringLiteral("BLPATIENTENKEYS_, BLPATIENTENNAMEN_ "),
         QStringLiteral("from TBRTRAINGRUPPE_ order by NWOCHENTAG_, TSTARTZEIT_")}));
    ibquTrGrList.setPersistentFields({QStringLiteral("VCSURROGAT_"), QStringLiteral("VCKUERZEL_"),
                                      QStringLiteral("VCNAME_"), QStringLiteral("NWOCHENTAG_"),
                                      QStringLiteral("TSTARTZEIT_"), QStringLiteral("TENDEZEIT_"),
                                      QStringLiteral("FGRUPPENLAUFZEIT_"), QStringLiteral("BLPATIENTENKEYS_"),
                                      QStringLiteral("BLPATIENTENNAMEN_")});
    ibquTrGrList.addCalculatedField(
        QStringLiteral("VCWOCHENTAG_"), [](const FbQueryModel& m, const QVariantList& row) -> QVariant {
            // Shows the short day name next to the stored number; a null or a number outside 1 to
            // 7 becomes "***".
            return WochentagText(row.value(m.fieldIndex(QStringLiteral("NWOCHENTAG_"))));
        });

    // The prefix 'U' also covers the event codes beginning with 'URTR', so training events are
    // part of this count too.
    ibquUCount.setSql(lines({QStringLiteral("SELECT count(*) "), QStringLiteral("from TBPATEREIGNIS_ E"),
                             QStringLiteral("where  e.vcereignis_ starting with 'U'"),
                             QStringLiteral("and e.vcPatSur_ = :vcSelPatSur_"), QString()}));
    ibquTrCount.setSql(lines({QStringLiteral("SELECT count(*) "), QStringLiteral("from TBPATEREIGNIS_ E"),
                              QStringLiteral("where  e.vcereignis_ starting with 'URTR'"),
                              QStringLiteral("and e.vcPatSur_ = :vcSelPatSur_"), QString()}));
    ibquTrGrCount.setSql(QStringLiteral("SELECT count(*)  from TBRTRAINGRUPPE_"));
    // Firebird stores unquoted names in upper case in its system tables, so the literal has to be
    // upper case although the list statement writes the procedure name in lower case.
    ibquFindSPUTRList.setSql(
        QStringLiteral("select count(*) from RDB$procedures where rdb$procedure_name='SPGETUTRLIST_'"));
    ibquFindParSpracheSPUTrList.setSql(QStringLiteral(
        "select count(*) from RDB$procedure_PARAMETERS where rdb$procedure_name='SPGETUTRLIST_' "
        "AND rdB$Parameter_Name='VCSPRACHE_'"));

    setupLookups();
}

// ---- Statement builders -------------------------------------------------------------------------------

QString TdmPat::TxtSprache() const {
    // Empty without an owner or its external database object. The callers treat an empty language
    // like "D".
    TExtDB* ext = owner_ ? owner_->extDB() : nullptr;
    return ext ? ext->asTxtSprache : QString();
}

// Order matters: the text is checked, the list closed and its old parameters dropped, then the
// clause is built while its values are bound, and the statement is set last. Only a list that was
// open on entry is opened again.
void TdmPat::SetPatListSQL(const QList<TPatListSort>& sort, bool bFilter, TPatListSort search,
                           const QString& asSuchText) {
    // Refused before the list is touched: the list stays as it was.
    if (bFilter) {
        bool encodable = true;
        // The converted bytes are not used; the call serves to learn whether each character has a
        // place in the code page.
        toWin1252(asSuchText, &encodable);
        if (!encodable)
            throw Error(QStringLiteral("Der Suchtext enthält Zeichen, die in der Datenbank nicht gespeichert "
                                       "werden können: \"%1\"")
                            .arg(asSuchText));
    }
    const bool wasOpen = mdPatList.active();
    mdPatList.close();
    // An earlier search may have bound more variants than this one. Without the clearing, values
    // such as SUCHE1 would outlast the statement that named them.
    mdPatList.clearParams();

    QString where;
    if (bFilter) {
        // Stays empty for search keys other than name, internal and external ID; the filter is
        // then dropped and the whole patient table is listed, as it is with an empty search text.
        QString column;
        if (search == plsName)
            column = QStringLiteral("vcName_ ");
        else if (search == plsIntID)
            column = QStringLiteral("vcIntID_ ");
        else if (search == plsExtID)
            column = QStringLiteral("vcExtID_ ");
        if (!column.isEmpty() && !asSuchText.isEmpty()) {
            QString text = asSuchText;
            QString firstName;
            const int comma = asSuchText.indexOf(QLatin1Char(','));
            // A comma splits a name search only; in an ID it is an ordinary character. "Müller,
            // Hans" searches the name Müller with the first name Hans, "Müller," the name alone,
            // and ", Hans" the first name alone. A lone "," fills neither part and is searched as
            // the name it was typed as.
            if (search == plsName && comma >= 0) {
                const QString name = asSuchText.left(comma).trimmed();
                const QString vorname = asSuchText.mid(comma + 1).trimmed();
                if (!name.isEmpty()) {
                    text = name;
                    firstName = vorname;
                } else if (!vorname.isEmpty()) {
                    // With nothing before the comma the first name becomes the main search, so
                    // firstName stays empty and no second condition is added.
                    column = QStringLiteral("vcVorname_");
                    text = vorname;
                }
            }
            const QString language = TxtSprache();
            // German, or no language set, searches regardless of case with both cases of each
            // umlaut. Other languages compare the text as typed, without upper() and without
            // variants.
            if (language == QLatin1String("D") || language.isEmpty()) {
                where = searchGroup(QStringLiteral("where "), column, GetUmlautVarianten(text),
                                    QStringLiteral("SUCHE"), mdPatList);
                // Separate parameter names are needed because both groups count from 0: the name
                // uses SUCHE0, SUCHE1 and so on, the first name VORNAME0 onwards.
                if (!firstName.isEmpty())
                    where += searchGroup(QStringLiteral(" and "), QStringLiteral("vcVorname_"),
                                         GetUmlautVarianten(firstName), QStringLiteral("VORNAME"), mdPatList);
            } else if (text.size() > kSearchTextLimit || firstName.size() > kSearchTextLimit) {
                where = QStringLiteral("where (1 = 0)"); // longer than any column: matches nothing
            } else {
                where = QStringLiteral("where (") + column.trimmed() + QStringLiteral(" starting with ") +
                        boundText(QStringLiteral("SUCHE0")) + QStringLiteral(")");
                // One parameter is enough here; the length was ruled out in the branch before, so
                // the text fits the cast.
                mdPatList.setParamValue(QStringLiteral("SUCHE0"), text);
                if (!firstName.isEmpty()) {
                    where += QStringLiteral(" and (vcVorname_ starting with ") +
                             boundText(QStringLiteral("VORNAME0")) + QStringLiteral(")");
                    mdPatList.setParamValue(QStringLiteral("VORNAME0"), firstName);
                }
            }
        }
    }
    mdPatList.setSql(
        lines({kPatSelect, QStringLiteral("FROM tbPatient_"), where, orderLine(sort, patFragment)}));
    // A failure to open is not caught here and reaches the caller, unlike in UListOeffnen and
    // SetTrListSQL, which show a box.
    if (wasOpen)
        mdPatList.open();
}

void TdmPat::SetUListSQL(const QList<TUListSort>& sort) {
    const bool wasOpen = mdUList.active();
    // Closing first makes the rows be read anew even when the sort is unchanged.
    // SetUListSQLOhneLesen on its own leaves an open list open if the statement text stays the
    // same.
    mdUList.close();
    SetUListSQLOhneLesen(sort);
    if (wasOpen)
        UListOeffnen();
}

void TdmPat::UListOeffnen() {
    try {
        // The error ends in the message box, so callers cannot tell from this call whether the
        // list was opened.
        mdUList.open();
    } catch (const std::exception& e) {
        showListError(e);
    }
}

void TdmPat::SetUListSQLOhneLesen(const QList<TUListSort>& sort) {
    QString language = TxtSprache();
    if (language.isEmpty())
        language = QStringLiteral("D");
    // Whether the procedure exists, and whether it takes a language, depends on the database, so
    // the answers are kept per connection number. A new number asks again; with the number 0
    // nothing kept is relied on and each call asks.
    const quint64 connection = ibdbZelkova.connectionNumber();
    if (connection == 0 || connection != uListProbe_.connection) {
        const bool procedure = SPUTrListVorhanden();
        // The parameter probe runs only if the procedure was found; otherwise withLanguage is
        // false without a second query.
        uListProbe_ = {connection, procedure, procedure && SPUTrListMitSprache()};
    }
    const bool withProcedure = uListProbe_.withProcedure;
    const bool withLanguage = uListProbe_.withLanguage;

    QStringList l;
    if (withProcedure) {
        // Both forms deliver the same column names in the same order, so readers of the list need
        // not know which one is in use. A column added to one has to be added to the other.
        l << QStringLiteral(
                 "SELECT VCSURROGAT_, VCPATSUR_, VCEREIGNIS_, VCSTATUS_, DTCREATEDATUM_, BBEFUNDET_, "
                 "BXDTEXP_, BPATHOLOGISCH_,  BLBEFUND_, BLDIAGNOSE_, BLMEDIKATION_, BLKOMMENTAR_, "
                 "VCTEXTKURZ_, VCTEXTLANG_ ")
          << (withLanguage ? QStringLiteral("FROM spgetutrlist_(:vcSelPatSur_, :vcSprache_)")
                           : QStringLiteral("FROM spgetutrlist_(:vcSelPatSur_)"))
          << QString() << QString();
    } else {
        // An event without an evaluation row is still listed, with nulls in the columns of A,
        // because of the left join. An event whose code has no text in the chosen language is not
        // listed, since S is joined through the where conditions.
        l << QStringLiteral(
                 "SELECT e.VCSURROGAT_, e.VCPATSUR_, e.VCEREIGNIS_, e.VCSTATUS_, e.DTCREATEDATUM_, "
                 "a.BBEFUNDET_, a.BXDTEXP_, a.BPATHOLOGISCH_,  a.BLBEFUND_, a.BLDIAGNOSE_, "
                 "a.BLMEDIKATION_, a.BLKOMMENTAR_, s.VCTEXTKURZ_, s.VCTEXTLANG_ ")
          << QStringLiteral("FROM TBSTRINGSINT_ S,  TBPATEREIGNIS_ E LEFT JOIN  TBUPARAUSW_  A ON "
                            "a.vcPatEreignisSur_ = e.vcSurrogat_ ")
          << QStringLiteral("WHERE e.vcEreignis_ = S.vcKuerzel_ and e.vcereignis_ starting with 'U' ")
          << QStringLiteral("AND e.vcPatSur_ = :vcSelPatSur_ and s.vcSprache_=:vcSprache_");
    }
    l << orderLine(sort, [withProcedure](TUListSort c) { return uFragment(c, withProcedure); });

    // Fetched before the statement may change and set again afterwards, so the selected patient
    // survives a new sort order.
    const QString patSur = mdUList.paramValue(QStringLiteral("vcSelPatSur_")).toString();
    // The same text keeps the statement prepared (and an open list open): every save of an examination
    // sets it, and preparing the list's query cost more than running it.
    const QString text = lines(l);
    if (mdUList.sql() != text) {
        mdUList.close();
        mdUList.setSql(text);
    }
    mdUList.setParamValue(QStringLiteral("vcSelPatSur_"), patSur);
    // The older procedure with a single argument has no vcSprache_ in its statement; the parameter
    // is set just where the text names it.
    if (!withProcedure || withLanguage)
        mdUList.setParamValue(QStringLiteral("vcSprache_"), language);
}

void TdmPat::SetTrListSQL(const QList<TTrListSort>& sort) {
    QString language = TxtSprache();
    if (language.isEmpty())
        language = QStringLiteral("D");
    // The patient chosen before is carried over to the new statement; the caller sets only the
    // order.
    const QString patSur = ibquTrList.paramValue(QStringLiteral("vcSelPatSur_")).toString();
    const bool wasOpen = ibquTrList.active();
    ibquTrList.close();
    // Same rows as the statement from setupLists, with a free order. The left join keeps events
    // without key data, and coalesce then takes the event's own code to find the text.
    ibquTrList.setSql(
        lines({QStringLiteral("SELECT e.VCSURROGAT_, e.VCPATSUR_, e.VCEREIGNIS_, e.VCSTATUS_, "
                              "e.DTCREATEDATUM_, s.VCTEXTKURZ_, s.VCTEXTLANG_ "),
               QStringLiteral("FROM  TBPATEREIGNIS_ E LEFT JOIN TBUTRKDAT_ K ON K.vcPatEreignisSur_ = "
                              "e.vcSurrogat_ "),
               QStringLiteral("JOIN TBSTRINGSINT_ S ON s.vcKuerzel_ = coalesce(K.vcTrainingsArt_, "
                              "e.vcEreignis_) and s.vcSprache_ = :vcSprache_ "),
               QStringLiteral("WHERE e.vcereignis_ starting with 'URTRAIN' "),
               QStringLiteral("AND e.vcPatSur_ = :vcSelPatSur_ "), orderLine(sort, trFragment)}));
    ibquTrList.setParamValue(QStringLiteral("vcSelPatSur_"), patSur);
    ibquTrList.setParamValue(QStringLiteral("vcSprache_"), language);
    // A list that was closed just gets its new statement and parameters and is read when someone
    // opens it.
    if (wasOpen) {
        try {
            ibquTrList.open();
        } catch (const std::exception& e) {
            showListError(e);
        }
    }
}

void TdmPat::SetTrGrListSQL(const QList<TTrGrListSort>& sort) {
    const bool wasOpen = ibquTrGrList.active();
    ibquTrGrList.close();
    // There are no parameters to carry over here. An error while reopening goes to the caller.
    ibquTrGrList.setSql(lines({QStringLiteral("select VCSURROGAT_, VCKUERZEL_, VCNAME_, NWOCHENTAG_ ,     "
                                              "TSTARTZEIT_, TENDEZEIT_, FGRUPPENLAUFZEIT_, BLPATIENTENKEYS_, "
                                              "BLPATIENTENNAMEN_ "),
                               QStringLiteral("from TBRTRAINGRUPPE_"), orderLine(sort, trGrFragment)}));
    if (wasOpen)
        ibquTrGrList.open();
}

namespace {

// Opens a count probe in the system transaction; the probe is closed and the transaction committed
// afterwards, also when the probe fails.
bool probe(fb::Statement& query, fb::Transaction& tr) {
    tr.startIfInactive();
    bool found = false;
    try {
        query.execute();
        // No row at all counts as not found, as does a count of 0.
        found = query.next() && query.field(0).asInteger() > 0;
    } catch (...) {
        // Clean-up repeats the steps of the normal path before the error is passed on: first the
        // query is closed, then the transaction ended, so the next probe starts with both free.
        query.close();
        if (tr.active())
            tr.commit();
        throw;
    }
    query.close();
    if (tr.active())
        tr.commit();
    return found;
}

} // namespace

bool TdmPat::SPUTrListVorhanden() {
    return probe(ibquFindSPUTRList, ibtaSys);
}

// Matches the parameter by name. SetUListSQLOhneLesen asks this only after SPUTrListVorhanden has
// said yes.
bool TdmPat::SPUTrListMitSprache() {
    return probe(ibquFindParSpracheSPUTrList, ibtaSys);
}

// ---- Search variants and calculated fields ------------------------------------------------------------

QStringList TdmPat::GetUmlautVarianten(const QString& asText) {
    // The variants are meant for comparison with upper(column), hence the capital letters. Their
    // order fixes the parameter numbers in searchGroup.
    const QString upper = upperAsciiOnly(asText);
    std::vector<int> positions;
    for (int i = 0; i < upper.size(); ++i) {
        if (isUmlaut(upper[i]))
            positions.push_back(i);
    }
    const int n = int(positions.size());
    QStringList variants;
    if (n == 0) {
        variants << upper;
    } else if (n <= 8) {
        // Each bit of k decides the case of one umlaut, 0 for upper and 1 for lower. "Müller" has
        // one umlaut and gives "MÜLLER" for k = 0 and "MüLLER" for k = 1; two umlauts give 4
        // variants, and the limit of 8 gives 256.
        for (int k = 0; k < (1 << n); ++k) {
            QString v = upper;
            for (int j = 0; j < n; ++j) {
                QChar& c = v[positions[size_t(j)]];
                c = (k & (1 << j)) ? umlautLower(c) : umlautUpper(c);
            }
            variants << v;
        }
    } else {
        // More umlauts would give too many alternatives: only the first one is tried in both cases.
        QString lower = upper;
        // The remaining umlauts keep the case in which they were typed, so exactly two variants
        // result.
        lower[positions[0]] = umlautLower(lower[positions[0]]);
        QString up = upper;
        up[positions[0]] = umlautUpper(up[positions[0]]);
        variants << lower << up;
    }
    return variants;
}

QString TdmPat::LetzteUntersuchungText(const QVariant& dtLetzteUntersuchung) {
    // The time is part of the text, in 24-hour form such as "05.03.2020 14:07:09". The zero date
    // counts as missing only at midnight; with another time of day it is shown as a date.
    const QDateTime dt = wallClockFromVariant(dtLetzteUntersuchung);
    // A missing date reads as 0, the day the date count starts.
    if (dtLetzteUntersuchung.isNull() || !dt.isValid() ||
        (dt.date() == QDate(1899, 12, 30) && dt.time() == QTime(0, 0)))
        return QStringLiteral("---");
    return dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

QString TdmPat::WochentagText(const QVariant& nWochentag) {
    // The order of the run-time library's short day names: 1 is Sunday, 7 Saturday.
    static const char* const kNames[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    bool ok = false;
    // The range check below has to come before the table access, which uses n - 1: 1 reads "So" at
    // index 0 and 7 reads "Sa" at index 6.
    const int n = nWochentag.toInt(&ok);
    if (!ok || nWochentag.isNull() || n < 1 || n > 7)
        return QStringLiteral("***");
    return QString::fromLatin1(kNames[n - 1]);
}

} // namespace orv
