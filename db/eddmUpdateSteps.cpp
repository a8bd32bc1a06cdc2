// The ordered steps of the schema update: marks, sub-steps, probes and scripts.
#include "db/eddmUpdateSteps.h"

namespace orv {

namespace {

// Builds the one query shape all probes share. A count(*) always gives one row, so a missing
// object reads as 0 rather than as an empty result. Both values go into the text unescaped, so
// callers pass fixed names from the step table, never input. The two-argument arg() fills both
// places in one pass, so a percent sign inside the condition is not taken for a further
// placeholder.
QString countWhere(const char* table, const QString& condition) {
    return QStringLiteral("select count(*) from %1 where %2").arg(QLatin1String(table), condition);
}

// Holds while the table is missing, unless another condition is given. Names must be written in
// upper case, as the engine stores unquoted identifiers: a lower-case name would count 0 in every
// database and the script would run although the table is there. The blanks that pad the stored
// names do not matter to the comparison.
Probe table(const char* name, Probe::Condition c = Probe::Below1) {
    return {countWhere("RDB$RELATIONS", QStringLiteral("RDB$RELATION_NAME = '%1'").arg(QLatin1String(name))),
            c};
}

// Without a relation the column is looked for in all tables, so one of the same name anywhere
// counts as present and keeps the script from running. That suits a name found in a single table
// only; for the others pass the relation, as sub-steps 18 and 19 do for TBPATTRKDAT_.
Probe columnProbe(const char* name, const char* relation = nullptr) {
    QString condition = QStringLiteral("RDB$FIELD_NAME = '%1'").arg(QLatin1String(name));
    if (relation) {
        condition += QStringLiteral(" and RDB$RELATION_NAME = '%1'").arg(QLatin1String(relation));
    }
    return {countWhere("RDB$RELATION_FIELDS", condition), Probe::Below1};
}

Probe procedure(const char* name) {
    return {
        countWhere("RDB$PROCEDURES", QStringLiteral("RDB$PROCEDURE_NAME = '%1'").arg(QLatin1String(name))),
        Probe::Below1};
}

// A row here shows that the function is declared in the database, not that the library behind it
// can be loaded on the server.
Probe function(const char* name) {
    return {countWhere("RDB$FUNCTIONS", QStringLiteral("RDB$FUNCTION_NAME = '%1'").arg(QLatin1String(name))),
            Probe::Below1};
}

// The condition has no default because the table uses both directions: sub-step 13 runs while its
// trigger is missing (Below1), sub-step 16 runs only while its trigger is still there (Above0). A
// null relation leaves the table out of the search.
Probe trigger(const char* name, const char* relation, Probe::Condition c) {
    QString condition = QStringLiteral("RDB$TRIGGER_NAME = '%1'").arg(QLatin1String(name));
    if (relation) {
        condition += QStringLiteral(" and RDB$RELATION_NAME = '%1'").arg(QLatin1String(relation));
    }
    return {countWhere("RDB$TRIGGERS", condition), c};
}

// Counts by table and kind, not by constraint name, so one constraint of that kind is enough to
// stop the script. Sub-step 9 uses it twice: with a primary key present but no foreign key, the
// first count is 1 and ibsLZEKGParPK is skipped, while the second is 0 and ibsLZEKGParFK still
// runs.
Probe constraints(const char* relation, const char* type) {
    return {countWhere("RDB$RELATION_CONSTRAINTS",
                       QStringLiteral("RDB$RELATION_NAME = '%1' and RDB$CONSTRAINT_TYPE = '%2'")
                           .arg(QLatin1String(relation), QLatin1String(type))),
            Probe::Below1};
}

ScriptCall first(const char* name) {
    return {QLatin1String(name), ScriptCall::First, {}};
}
// A follow-up script after a reconnect: it sees what the scripts before it committed.
ScriptCall then(const char* name, Probe probe = {}) {
    return {QLatin1String(name), ScriptCall::AfterReconnect, std::move(probe)};
}
// A second script in the same connection, after the first one was committed.
ScriptCall plus(const char* name) {
    return {QLatin1String(name), ScriptCall::SameConnection, {}};
}

SubStep scripts(int number, Probe probe, QList<ScriptCall> calls) {
    SubStep s;
    s.number = number;
    s.probe = std::move(probe);
    s.scripts = std::move(calls);
    return s;
}

// The probe stays empty, so no count decides about these routines; once the step is due they are
// called, and each has to find out for itself what there is to do.
SubStep routine(int number, QList<SubStep::Routine> routines) {
    SubStep s;
    s.number = number;
    s.routines = std::move(routines);
    return s;
}

// Kind, label and date together are the key of the step's mark. Changing any of them, even a
// letter of the label, makes the step count as not done in databases that already have it.
Step structure(int number, const char* label, const char* date, QList<QList<SubStep>> connections) {
    Step s;
    s.number = number;
    s.kind = QStringLiteral("Strukturupdate");
    s.label = QLatin1String(label);
    s.date = QLatin1String(date);
    // Step 20 drops and re-creates a procedure, which the engine refuses while another workstation that
    // has run it stays attached (lock conflict); the later steps change tables and domains, which it does
    // not hold up.
    s.checkExclusive = number <= 20;
    s.connections = std::move(connections);
    return s;
}

// A text step keeps number 0, has no connections and leaves checkExclusive false, so it runs its
// one script without asking for exclusive access. Its bar value is given by hand and has to rise
// with the order of the list.
Step text(const char* label, const char* date, const char* script, int bar) {
    Step s;
    s.kind = QStringLiteral("Textupdate");
    s.label = QLatin1String(label);
    s.date = QLatin1String(date);
    s.textScript = QLatin1String(script);
    s.textBar = bar;
    return s;
}

QList<Step> buildSteps() {
    // Both scripts hang on the one probe: if TBLBDMPARAUFN_ exists, ibsVers13_2 is skipped too,
    // since it has no probe of its own.
    SubStep vers13 = scripts(1, table("TBLBDMPARAUFN_"), {first("ibsVers13"), then("ibsVers13_2")});
    // A first script normally works in the transaction in which the probe counted; here the count
    // is committed beforehand, so the script does not begin in a transaction that has already read
    // the system tables.
    vers13.commitProbe = true;
    // Runs only while the foreign key exists with an update rule other than CASCADE. With RESTRICT
    // the count is 1 and the script runs; with CASCADE, or with no such constraint at all, it is 0
    // and nothing happens.
    SubStep lzekgHesFk =
        scripts(14,
                {countWhere("rdb$Ref_Constraints",
                            QStringLiteral("upper(trim(RDB$CONSTRAINT_NAME)) = 'FK_TBLZEKGHESPPSUR_' and "
                                           "upper(trim(RDB$UPDATE_RULE)) <> 'CASCADE'")),
                 Probe::Above0},
                {first("ibsLZEKGHESFK")});
    // This script has no error handlers: a failing statement leaves the sub-step as an exception.
    lzekgHesFk.scriptErrorsRaise = true;

    // The position in this list sets the order of the run, not the date: step 19 carries an
    // earlier date than step 18. Each inner brace group is one maintenance connection; only
    // sub-steps 4 to 8 share one. Sub-steps with an empty probe have no look at the database to
    // hold them back, so their scripts must bear a repeat after a failed run. "Version 1.9 Nihon
    // Kohden" occurs as a structure and as a text step with the same date, and only the kind keeps
    // their marks apart.
    return {
        structure(
            1, "Version 1.8HES", "22.06.2007",
            {
                {vers13},
                {scripts(2, table("TBLZEKGPARAUFN_"), {first("ibsVers14")})},
                {routine(3,
                         {SubStep::Routine::LZEKGLeichenLoeschen, SubStep::Routine::UPAufnLeichenLoeschen})},
                {
                    scripts(4, columnProbe("BAGVESAKTIV_"),
                            {first("ibsLPUpdate"), then("ibsLPUpdateUpdate")}),
                    scripts(5, columnProbe("VCZUWEISERSUR_"),
                            {first("ibsPatZwUpdate"), then("ibsPatZwUpdateUpdate")}),
                    scripts(6, columnProbe("BLFRLASTFREI_"), {first("ibsLPUpdate2")}),
                    scripts(7, columnProbe("BLFREI10_"), {first("ibsUTRUpdate"), then("ibsUTRUpdateUpdate")}),
                    scripts(8, columnProbe("NAGLAST_"), {first("ibsPTKD"), then("ibsPTKDUpdate")}),
                },
                {scripts(9, constraints("TBLZEKGPARAUFN_", "PRIMARY KEY"),
                         {first("ibsLZEKGParPK"),
                          then("ibsLZEKGParFK", constraints("TBLZEKGPARAUFN_", "FOREIGN KEY"))})},
                {scripts(10, table("TBARCHIVPARAUFN_"),
                         {first("ibsVers18"), then("ibsVers18Update"), then("ibsVers18_2")})},
                {scripts(11, table("TBLZEKGHES_"),
                         {first("ibsVers18HES"), then("ibsVers18HESUpdate"), then("ibsVers18HES_2")})},
            }),
        structure(2, "Version 1.8_UDF_TRIGGER", "05.07.2007",
                  {{scripts(12, function("IB_DELRAWFILE"), {first("ibsVers18_3_ibtools")})},
                   {scripts(13, trigger("TRBDTBBLOBS_0", "TBBLOBS_", Probe::Below1),
                            {first("ibsVers18_4_Trigger")})}}),
        structure(3, "Version 1.8_LZEKGHES_FK", "18.09.2007", {{lzekgHesFk}}),
        structure(4, "Sorvane", "13.02.2008",
                  {{scripts(15, procedure("SPGETUTRLISTOHNEPAT_"), {first("ibsUpdateSPRehaPatUTrList")})}}),
        structure(
            5, "Version 1.8 FB20", "27.11.2008",
            {{scripts(16, trigger("TRAUTBLZEKGUPD_", nullptr, Probe::Above0), {first("ibsVers18FB20")})}}),
        structure(6, "Version 1.8 Reha1", "27.02.2009",
                  {{scripts(17,
                            {countWhere("rdb$user_privileges",
                                        QStringLiteral("RDB$RELATION_NAME = 'SPGETUTRLISTOHNEPAT_'")),
                             Probe::Below6},
                            {first("ibsSPPatUListGrant")})},
                   {scripts(18, columnProbe("VCGERAETETYP_", "TBPATTRKDAT_"), {first("ibsRehaTrainPar")})}}),
        structure(7, "Version 1.8 RehaHFBest", "25.03.2009",
                  {{scripts(19, columnProbe("NHFBESTIMMUNG_", "TBPATTRKDAT_"),
                            {first("ibsRehaHFBestimmung1"), plus("ibsRehaHFBestimmung2")})}}),
        structure(8, "Version 1.8 Reha2", "06.04.2009", {{scripts(20, {}, {first("ibsRehaTrainPar2")})}}),
        structure(9, "Version 1.8 RehaTrainParInit", "14.05.2009",
                  {{scripts(21, {}, {first("ibsRehaTrainParInit")})}}),
        structure(10, "Version 1.8 RehaErgebnis", "14.05.2009",
                  {{scripts(22, columnProbe("NHFDURCHSCHNITT_", "TBUTREDAT_"),
                            {first("ibsRehaErgebnis1"), plus("ibsRehaErgebnis2")})}}),
        structure(11, "Version 1.8 RehaKDTrigger", "02.06.2009",
                  {{scripts(23, {}, {first("ibsRehaKDTrigger")})}}),
        structure(12, "Version 1.9 Nihon Kohden", "25.08.2009",
                  {{scripts(24, procedure("SPGETUREKGNKSUR_"), {first("ibsSPGetUREKGNKSur")})},
                   {scripts(25, {}, {first("ibspGetUTrListNK")})}}),
        structure(13, "Version 1.9 UDFGFDSMB", "09.09.2009",
                  {{scripts(26, function("GETFREEDISKSPACEMB"), {first("ibsUDFGetFreeDiskSpaceMB")})}}),
        structure(14, "Version 1.9 TRBIUTRKDAT", "30.09.2010",
                  {{scripts(27, {}, {first("ibsTRBIUTRKDAT")})}}),
        structure(15, "Version 1.9 FB21", "22.11.2010", {{scripts(28, {}, {first("ibsFB21")})}}),
        structure(16, "Version 1.9 RehaHL7Felder", "14.12.2010",
                  {{scripts(29, columnProbe("DTENTLASSUNG_", "TBPATIENT_"), {first("ibsRehaHL7Felder")})}}),
        structure(17, "Version 1.11 LPCount", "11.03.2013",
                  {{routine(30, {SubStep::Routine::LastProfileAuffuellen})}}),
        structure(18, "Version 1.11 Pixarn", "26.09.2013",
                  {{scripts(31, columnProbe("VCGERAETEKENNUNG_", "TBUPARAUFN_"), {first("ibsPixarn")})}}),
        structure(19, "Version 1.11 TBUExported", "14.01.2013",
                  {{scripts(32, table("TBUEXPORTED_"), {first("ibsTBUExported")})},
                   {scripts(33, {}, {first("ibsTBUExported2")})}}),
        structure(20, "Version 1.11 SpGetUTrList", "04.09.2018",
                  {{scripts(34, {}, {first("ibsVers11UpdateSpGetUTrList")})}}),
        structure(21, "Version 1.11 IPNParAufnAusw", "25.03.2019",
                  {{scripts(35, {}, {first("ibsVers111IPNParAufnAusw")})}}),
        structure(22, "Version 2.0 DomGeschlecht", "03.03.2020",
                  {{scripts(36, {}, {first("ibsVers20DomGeschlecht")})}}),
        // Narrows the logins' rights to what their work needs, in databases of earlier releases too.
        structure(23, "Version 2.1 Rechte", "16.12.2026", {{scripts(37, {}, {first("ibsVers21Rechte")})}}),
        text("Version 1.9 Nihon Kohden", "25.08.2009", "ibsStringsVers19NK", 93),
        text("Version 1.11 FT QARV", "23.08.2018", "ibsStringsVers111IPNQARV", 96),
        text("Version 2.00 Reha", "05.03.2021", "ibsVers20RehaTexte", 98),
        text("Version 2.00 Reha FT", "14.09.2021", "ibsVers20RehaFT", 99),
    };
}

} // namespace

// Judges the count alone and does not look at sql. Whether there is a probe at all must be settled
// before, by the empty sql.
bool Probe::holds(qint32 count) const {
    switch (condition) {
    case Below1:
        return count < 1;
    case Above0:
        return count > 0;
    case Below4:
        return count < 4;
    // For sub-step 17, which counts the privilege rows of one procedure: 5 rows still run the
    // grant script, 6 do not.
    case Below6:
        return count < 6;
    }
    // Reached only with a value outside the enum; the script then does not run.
    return false;
}

const QList<Step>& updateSteps() {
    // Built at the first call, which the language makes safe against several threads, and never
    // changed afterwards, so references and pointers to a step stay valid until the program ends.
    static const QList<Step> steps = buildSteps();
    return steps;
}

} // namespace orv
