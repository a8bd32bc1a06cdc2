// The data module's key lookups (XDT requests, external and internal IDs, chip cards, the newest unread
// blood-pressure examination, a training by its start) and the two editable lists over the system
// table: text modules and training zones.

#include "db/edcDBObject.h"
#include "db/eddmPatient.h"

#include "db/UAuswWindow.h"
#include "platform/Error.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

namespace orv {

namespace {

// A look-up stores nothing: a connection lost on the way is said as a load that did not happen.
void showLookupError(const std::exception& e, fb::Attachment* db) {
    // The empty list in the last argument means no further detail is passed along. The box is
    // task-modal and has only an OK button, so the lookup goes on to its clean-up once the user
    // has confirmed it.
    showMessage(failureText(e, db, DbVorgang::Laden, {}), QString(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

// Puts a line break between the parts and none after the last. An empty last part therefore serves
// as a closing line break: {"a", "b", ""} becomes "a\nb\n".
QString linesPatientLookups(const QStringList& l) {
    return l.join(QLatin1Char('\n'));
}

// The four conditions must agree with the keys that ibdsTextBausteineBeforePost writes; a row
// stored with other keys would be missing from the list at the next opening. VCKEY3_ is sorted as
// text here, so "10" comes before "2".
const QString kTextBausteinSelect = QStringLiteral(
    "select VCSURROGAT_, VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, VCKEY5_, BLINHALT_  from TBSYSTEM_ \n"
    "\n"
    "where vcKEY1_ = 'TEXTBAUSTEIN' and\n"
    "           vcKey2_ = :vcSprache and\n"
    "           vcKey4_ = '*' and\n"
    "           vcKey5_ = '*'\n"
    "order by vcKey3_\n");

// Shared by the list's select and by the select that rereads a single row, so both deliver the
// same columns. It ends with a line break, which lets the "from" part be appended directly.
const QString kTrainingsBereicheColumns = QStringLiteral("Select \n"
                                                         "  VCSURROGAT_,\n"
                                                         "  VCKEY1_,\n"
                                                         "  VCKEY2_,\n"
                                                         "  VCKEY3_,\n"
                                                         "  VCKEY4_,\n"
                                                         "  VCKEY5_,\n"
                                                         "  VCINHALT_,\n"
                                                         "  NINHALT_,\n"
                                                         "  DPINHALT_,\n"
                                                         "  BLINHALT_\n");

// Used by both lists. The row is found by its key alone, with neither the kind of entry nor the
// language checked again.
const QString kDeleteSystemRow =
    QStringLiteral("delete from TBSYSTEM_\nwhere\n  VCSURROGAT_ = :OLD_VCSURROGAT_");

// A text module or zone inserted through the list needs its key at once, or a later edit or delete of
// the same row would look for "NEWSUR": the insert hands back the key the insert trigger gave it.
const QString kReturningKey = QStringLiteral("\nreturning VCSURROGAT_");

// Null, an empty text and a text of spaces only all count as blank. The two before-post handlers
// use this to decide whether a field still needs its default.
bool blank(const QVariant& v) {
    return v.isNull() || v.toString().trimmed().isEmpty();
}

} // namespace

// Only assigns SQL texts and handlers and runs no query, but it has to come before the first
// lookup or the first opening of a list. The two queries of XDTSucheUntersuchung get their SQL
// there, because their conditions change from call to call.
void TdmPat::setupLookups() {
    // The inner join leaves out patients without a matching row in tbpattrkdat_. A patient with
    // several such rows would come back several times; GetPatPKCCID reads just the first.
    ibquPatCCID.setSql(
        linesPatientLookups({QStringLiteral("select p.vcSurrogat_, p.vcName_, p.vcVorname_ from tbPatient_ p inner "
                              "join tbpattrkdat_ k on p.vcSurrogat_=k.vcPatSur_"),
               QStringLiteral("where k.nChipKarte_=:nCCID"), QString()}));
    // An examination counts as unread when its flag is 0 and also when it was never set.
    // FindNeueLBDM takes the last row as the newest, so turning the sort order round would make it
    // return the oldest.
    ibquFindLBDMNeu.setSql(linesPatientLookups({QStringLiteral("select e.vcSurrogat_, e.dtCreateDatum_"),
                                  QStringLiteral("    from TBPATEREIGNIS_ E, tblbdmParausw_ b"),
                                  QStringLiteral("    WHERE e.vcereignis_ = 'ULBDM'"),
                                  QStringLiteral("    AND e.vcPatSur_ = :vcSelPatSur_"),
                                  QStringLiteral("    and b.vcPatEreignisSur_=e.vcSurrogat_"),
                                  QStringLiteral("    and ((b.bausgelesen_ is null) or (b.bausgelesen_=0))"),
                                  QStringLiteral("order by e.dtCreateDatum_")}));
    // The start is compared for equality, not by day or within a range: a training that began at
    // 10:00:05 is not found with 10:00:00.
    ibquTrainingPatBeginn.setSql(
        linesPatientLookups({QStringLiteral("select k.vcPatereignisSur_ from tbUTrKDat_ k"),
               QStringLiteral("where k.vcPatSur_=:vcPatSurFind and k.dtTrainingsbeginn_= "
                              ":dtTrainingsBeginnFind"),
               QString()}));
    // The cast gives the parameter a length of its own. Without it Firebird would take the length
    // from the column, and a longer ID from outside could end in a truncation error instead of
    // simply finding nothing.
    ibquXDTPat.setSql(QStringLiteral(
        "select vcSurrogat_ from tbPatient_ where vcExtID_ = cast(:vcSelPatExtID_ as varchar(255))"));
    ibquIntPatID.setSql(QStringLiteral(
        "select vcSurrogat_ from tbPatient_ where vcIntID_ = cast(:vcSelPatIntID_ as varchar(255))"));

    ibdsTextBausteine.setSql(kTextBausteinSelect);
    ibdsTextBausteine.setPersistentFields({QStringLiteral("VCSURROGAT_"), QStringLiteral("VCKEY1_"),
                                           QStringLiteral("VCKEY2_"), QStringLiteral("VCKEY3_"),
                                           QStringLiteral("VCKEY4_"), QStringLiteral("VCKEY5_"),
                                           QStringLiteral("BLINHALT_")});
    // The four texts are insert, update, delete and the reread of one row, in this order. The
    // insert leaves VCSURROGAT_ out on purpose: the "NEWSUR" set before posting is never sent, and
    // the real key comes back through the returning clause.
    ibdsTextBausteine.setModifySql(
        linesPatientLookups({QStringLiteral("insert into TBSYSTEM_"),
               QStringLiteral("  (VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, VCKEY5_, BLINHALT_)"),
               QStringLiteral("values"),
               QStringLiteral("  (:VCKEY1_, :VCKEY2_, :VCKEY3_, :VCKEY4_, :VCKEY5_, :BLINHALT_)")}) +
            kReturningKey,
        linesPatientLookups({QStringLiteral("update TBSYSTEM_"), QStringLiteral("set"),
               QStringLiteral("  VCKEY1_ = :VCKEY1_,"), QStringLiteral("  VCKEY2_ = :VCKEY2_,"),
               QStringLiteral("  VCKEY3_ = :VCKEY3_,"), QStringLiteral("  VCKEY4_ = :VCKEY4_,"),
               QStringLiteral("  VCKEY5_ = :VCKEY5_,"), QStringLiteral("  BLINHALT_ = :BLINHALT_"),
               QStringLiteral("where"), QStringLiteral("  VCSURROGAT_ = :OLD_VCSURROGAT_")}),
        kDeleteSystemRow,
        linesPatientLookups({QStringLiteral("Select "),
               QStringLiteral("  VCSURROGAT_,"),
               QStringLiteral("  VCKEY1_,"),
               QStringLiteral("  VCKEY2_,"),
               QStringLiteral("  VCKEY3_,"),
               QStringLiteral("  VCKEY4_,"),
               QStringLiteral("  VCKEY5_,"),
               QStringLiteral("  VCINHALT_,"),
               QStringLiteral("  NINHALT_,"),
               QStringLiteral("  DPINHALT_,"),
               QStringLiteral("  BLINHALT_,"),
               QStringLiteral("  VCSTATUS_,"),
               QStringLiteral("  VCARCHIV_,"),
               QStringLiteral("  DTCREATEDATUM_,"),
               QStringLiteral("  VCCREATEUSER_,"),
               QStringLiteral("  DTUPDATEDATUM_,"),
               QStringLiteral("  VCUPDATEUSER_"),
               QStringLiteral("from TBSYSTEM_ "),
               QStringLiteral("where"),
               QStringLiteral("  VCSURROGAT_ = :VCSURROGAT_")}));
    // Runs before a row is written and sets the keys the list is filtered by, so whoever edits the
    // list need not know them.
    ibdsTextBausteine.beforePost = [this](FbQueryModel& ds) { ibdsTextBausteineBeforePost(ds); };
    ibdsTextBausteine.setRowCaption(QStringLiteral("Der Textbaustein"), QStringLiteral("VCKEY3_"));

    // The cast sorts the zones by number, so "2" comes before "10". It also means that VCKEY3_
    // must hold a whole number in each zone row: a single other text makes the server refuse the
    // query, and the list does not open. VCKEY5_ is not part of the condition here, unlike with
    // the text modules.
    ibdsTrainingsBereiche.setSql(kTrainingsBereicheColumns +
                                 QStringLiteral("from TBSYSTEM_ \n"
                                                "\n"
                                                "where vcKEY1_ = 'TRAININGSBEREICH' and\n"
                                                "           vcKey2_ = :vcSprache and\n"
                                                "           vcKey4_ = '*'\n"
                                                "order by cast (vcKey3_ as int)\n"));
    ibdsTrainingsBereiche.setPersistentFields({QStringLiteral("VCSURROGAT_"), QStringLiteral("VCKEY1_"),
                                               QStringLiteral("VCKEY2_"), QStringLiteral("VCKEY3_"),
                                               QStringLiteral("VCKEY4_"), QStringLiteral("VCKEY5_"),
                                               QStringLiteral("VCINHALT_"), QStringLiteral("NINHALT_"),
                                               QStringLiteral("DPINHALT_"), QStringLiteral("BLINHALT_")});
    // As with the text modules, the insert names no VCSURROGAT_ and gets the key back from the
    // server. The update finds its row by the old key and writes all the other columns, changed or
    // not.
    ibdsTrainingsBereiche.setModifySql(
        linesPatientLookups({QStringLiteral("insert into TBSYSTEM_"),
               QStringLiteral("  (BLINHALT_, DPINHALT_, NINHALT_, VCINHALT_, VCKEY1_, VCKEY2_, VCKEY3_, "),
               QStringLiteral("   VCKEY4_, VCKEY5_)"), QStringLiteral("values"),
               QStringLiteral(
                   "  (:BLINHALT_, :DPINHALT_, :NINHALT_, :VCINHALT_, :VCKEY1_, :VCKEY2_, :VCKEY3_, "),
               QStringLiteral("   :VCKEY4_, :VCKEY5_)")}) +
            kReturningKey,
        linesPatientLookups({QStringLiteral("update TBSYSTEM_"), QStringLiteral("set"),
               QStringLiteral("  BLINHALT_ = :BLINHALT_,"), QStringLiteral("  DPINHALT_ = :DPINHALT_,"),
               QStringLiteral("  NINHALT_ = :NINHALT_,"), QStringLiteral("  VCINHALT_ = :VCINHALT_,"),
               QStringLiteral("  VCKEY1_ = :VCKEY1_,"), QStringLiteral("  VCKEY2_ = :VCKEY2_,"),
               QStringLiteral("  VCKEY3_ = :VCKEY3_,"), QStringLiteral("  VCKEY4_ = :VCKEY4_,"),
               QStringLiteral("  VCKEY5_ = :VCKEY5_"), QStringLiteral("where"),
               QStringLiteral("  VCSURROGAT_ = :OLD_VCSURROGAT_")}),
        kDeleteSystemRow,
        kTrainingsBereicheColumns + QStringLiteral("from TBSYSTEM_ \nwhere\n  VCSURROGAT_ = :VCSURROGAT_"));
    ibdsTrainingsBereiche.beforePost = [this](FbQueryModel& ds) { ibdsTrainingsBereicheBeforePost(ds); };
    ibdsTrainingsBereiche.setRowCaption(QStringLiteral("Der Trainingsbereich"), QStringLiteral("VCINHALT_"));
    // The kind of action is not looked at; whatever the list reports leads to a fresh count, so
    // nAnzahlTrainingsBereiche follows the table without the callers doing anything.
    ibdsTrainingsBereiche.afterAction = [this](DataSetAction) { CountTrainingsBereiche(); };
    // Has no condition on the language, unlike the list's select: clearing removes the zones of
    // all languages, not just those on display.
    ibsqlClearTrainingsBereiche.setSql(
        QStringLiteral("Delete from tbsystem_ where vcKey1_='TRAININGSBEREICH'"));
    // Counts across all languages too. With five zones stored for each of two languages the result
    // is 10, while the list shows 5.
    ibquCountTrB.setSql(QStringLiteral("select count(*) from tbsystem_ where vckey1_ ='TRAININGSBEREICH'"));
}

// ---- XDT request -------------------------------------------------------------------------------------

void TdmPat::XDTSucheUntersuchung(const QString& asExtID, const QString& asEreignis, const QString& asDatum,
                                  QString& asPatPK, QString& asUPK, QString& asUEreignis, bool bTimeStamp) {
    // Counts the matches first and then decides: none empties the two keys, one is taken without
    // asking, several open a selection window. asUEreignis is written only when an examination was
    // taken, so a caller should judge the outcome by asUPK.
    QString language = TxtSprache();
    // The language must not stay empty: the examination's name is fetched by an inner join on it,
    // so without a matching text the examinations themselves would drop out of the list.
    if (language.isEmpty())
        language = QStringLiteral("D");

    const QString select = QStringLiteral(
        "SELECT e.VCSURROGAT_, e.VCPATSUR_, e.VCEREIGNIS_,     e.VCSTATUS_, e.DTCREATEDATUM_, a.BBEFUNDET_, "
        "a.BXDTEXP_, a.BPATHOLOGISCH_,     a.BLBEFUND_, a.BLDIAGNOSE_, a.BLMEDIKATION_, a.BLKOMMENTAR_, "
        "s.VCTEXTKURZ_,     s.VCTEXTLANG_, p.vcName_, p.vcVorname_ ");
    const QString from = QStringLiteral(
        "from TBPATIENT_ P inner join ((TBPATEREIGNIS_ E inner join TBSTRINGSINT_ S      on e.vcEreignis_ = "
        "S.vcKuerzel_ and s.vcSprache_= :vcSprache_) LEFT JOIN TBUPARAUSW_  A ON a.vcPatEreignisSur_ = "
        "e.vcSurrogat_) on p.vcSurrogat_=e.vcPatSur_");
    // "UEKG" stands for a group and is spelled out as four kinds. An empty kind accepts whatever
    // begins with "U". Only the middle case puts :vcEreignis_ into the SQL, so the parameter does
    // not exist in the other two.
    QString kind;
    if (asEreignis == QLatin1String("UEKG"))
        kind = QStringLiteral(
            " (e.vcereignis_ = 'UREKG' or  e.vcereignis_ = 'URYEKG' or         e.vcereignis_ = "
            "'UBEKG' or e.vcereignis_ ='ULZEKG') ");
    else if (!asEreignis.isEmpty())
        kind = QStringLiteral("e.vcereignis_ = cast(:vcEreignis_ as varchar(255)) ");
    else
        kind = QStringLiteral("e.vcereignis_ starting with 'U' ");
    // The same condition goes into the count and into the list. If a date is given, bTimeStamp
    // decides how exact it must be: with it the full time has to match, without it an examination
    // of 14:30 is found by its day alone.
    QString where = QStringLiteral("where p.vcExtID_ = cast(:vcExtID_ as varchar(255)) and ") + kind;
    // The date goes to the server as text, which converts it as it converted the literal.
    if (!asDatum.isEmpty())
        where += bTimeStamp ? QStringLiteral("and cast(e.dtCreateDatum_ as TimeStamp)  = :vcDatum_ ")
                            : QStringLiteral("and cast(e.dtCreateDatum_ as date)  = :vcDatum_ ");
    // Kept apart from the condition because the count uses the condition without any sorting.
    const QString order = QStringLiteral("order by e.dtCreateDatum_ ");

    // One place for the four values, although the two queries take them through different calls;
    // the argument says how a value is set.
    auto bindAll = [&](auto&& set) {
        set(QStringLiteral("vcSprache_"), language);
        set(QStringLiteral("vcExtID_"), asExtID);
        set(QStringLiteral("vcEreignis_"), asEreignis);
        set(QStringLiteral("vcDatum_"), asDatum);
    };

    qint32 count = 0;
    // The count alone cannot tell whether the window may open: an error while closing the count
    // query comes after a number above 1 may already have been read.
    bool ok = true;
    try {
        ibtaXDT.startIfInactive();
        // Both queries are reused with new SQL on each call, so whatever an earlier call left open
        // is closed first.
        ibquXDTPatUs.close();
        ibquXDTPatUsCount.close();
        ibquXDTPatUsCount.setSql(
            linesPatientLookups({QStringLiteral("SELECT count (e.VCSURROGAT_)"),
                   QStringLiteral("from TBPATIENT_ P INNER JOIN (TBPATEREIGNIS_ E LEFT JOIN  "
                                  "TBUPARAUSW_  A ON a.vcPatEreignisSur_ = e.vcSurrogat_) on "
                                  "p.vcSurrogat_=e.vcPatSur_"),
                   where}));
        ibquXDTPatUs.setSql(linesPatientLookups({select, from, where, order}));
        ibquXDTPatUs.clearParams();
        bindAll([this](const QString& n, const QString& v) { ibquXDTPatUs.setParamValue(n, v); });
        ibquXDTPatUs.afterAction = nullptr;

        ibquXDTPatUsCount.prepare();
        bindAll([this](const QString& n, const QString& v) {
            // The count has no join on the texts and so no :vcSprache_, and kind and date are
            // missing from it when they were not asked for. Binding an absent parameter is avoided
            // by asking first.
            if (ibquXDTPatUsCount.hasParam(n))
                ibquXDTPatUsCount.param(n).setString(v);
        });
        ibquXDTPatUsCount.execute();
        count = ibquXDTPatUsCount.next() ? ibquXDTPatUsCount.field(0).asInteger() : 0;
        ibquXDTPatUsCount.close();

        if (count == 0) {
            asPatPK.clear();
            asUPK.clear();
        } else if (count == 1) {
            ibquXDTPatUs.open();
            asPatPK = ibquXDTPatUs.fieldValue(QStringLiteral("VCPATSUR_")).toString();
            asUPK = ibquXDTPatUs.fieldValue(QStringLiteral("VCSURROGAT_")).toString();
            asUEreignis = ibquXDTPatUs.fieldValue(QStringLiteral("VCEREIGNIS_")).toString();
            ibquXDTPatUs.close();
        }
    } catch (const std::exception& e) {
        ok = false;
        // After a lost connection, closing can fail as well. That second error is swallowed so
        // that the user sees the first one, which is the cause. The other lookups clean up in the
        // same way.
        try {
            ibquXDTPatUsCount.close();
            ibquXDTPatUs.close();
        } catch (const std::exception&) {
        }
        asPatPK.clear();
        asUPK.clear();
        showLookupError(e, &ibdbZelkova);
    }

    if (ok && count > 1) {
        // dsUList is only borrowed for the selection window. Its former data set is put back on
        // success and on failure alike, or the list behind it would go on pointing at the closed
        // query.
        DataSet* previous = dsUList.dataSet();
        try {
            ibquXDTPatUs.open();
            const QString name = ibquXDTPatUs.fieldValue(QStringLiteral("VCNAME_")).toString();
            const QString vorname = ibquXDTPatUs.fieldValue(QStringLiteral("VCVORNAME_")).toString();
            const QString title = LoadStr(15142) + QStringLiteral(": ") + name + QStringLiteral(", ") +
                                  vorname + QStringLiteral("(ID: ") + asExtID + QStringLiteral(")");
            std::unique_ptr<UAuswWindow> window =
                createUAuswWindow(this, TUADlgButtons(uadbBit(uadbSchliessen) | uadbBit(uadbAnzeigen)), title,
                                  QString(), false);
            // Thrown to the catch below, which restores dsUList, closes the query and shows the
            // text, so a missing window needs no clean-up of its own.
            if (!window)
                throw Error(QStringLiteral("Die Untersuchungsauswahl steht nicht zur Verfügung."));
            window->SetFrameDataModule(this, awTyp);
            dsUList.setDataSet(&ibquXDTPatUs);
            window->SetColor(colUAusw);
            // Any result other than 1 leaves the three output arguments as the caller passed them.
            // The chosen row has to be read before the query is closed below; grid columns 0 and 2
            // correspond to VCSURROGAT_ and VCEREIGNIS_ in the select.
            if (window->ShowModal() == 1) {
                asPatPK = ibquXDTPatUs.fieldValue(QStringLiteral("VCPATSUR_")).toString();
                asUPK = window->GridColumnText(0);
                asUEreignis = window->GridColumnText(2);
            }
            ibquXDTPatUs.close();
            dsUList.setDataSet(previous);
        } catch (const std::exception& e) {
            asPatPK.clear();
            asUPK.clear();
            dsUList.setDataSet(previous);
            try {
                ibquXDTPatUs.close();
            } catch (const std::exception&) {
            }
            showLookupError(e, &ibdbZelkova);
        }
    }

    // Ends the transaction on every path, also after an error or without a match. The results are
    // already in the arguments, so a failing commit is reported but does not take them back.
    try {
        if (ibtaXDT.active())
            ibtaXDT.commit();
    } catch (const std::exception& e) {
        showLookupError(e, &ibdbZelkova);
    }
}

// ---- Key lookups --------------------------------------------------------------------------------------

namespace {

// One key by one bound value in the XDT transaction, committed afterwards; failures are shown.
QString keyBy(fb::Statement& query, fb::Transaction& tr, const QString& param, const QString& value) {
    // Only the first row is read. An empty result means "not found" as well as "failed"; the
    // difference is that a failure has already been shown to the user.
    QString key;
    try {
        tr.startIfInactive();
        query.prepare();
        query.param(param).setString(value);
        query.execute();
        if (query.next())
            key = query.field(0).asString();
        query.close();
    } catch (const std::exception& e) {
        key.clear();
        try {
            query.close();
        } catch (const std::exception&) {
        }
        showLookupError(e, query.database());
    }
    // A separate try, so that the transaction is also ended after a failed query, and a key
    // already found survives a failing commit.
    try {
        if (tr.active())
            tr.commit();
    } catch (const std::exception& e) {
        showLookupError(e, query.database());
    }
    return key;
}

} // namespace

QString TdmPat::GetPatPKExtID(const QString& asExtID) {
    return keyBy(ibquXDTPat, ibtaXDT, QStringLiteral("vcSelPatExtID_"), asExtID);
}

QString TdmPat::GetPatPKIntID(const QString& asIntID) {
    return keyBy(ibquIntPatID, ibtaXDT, QStringLiteral("vcSelPatIntID_"), asIntID);
}

QString TdmPat::GetPatPKCCID(qint32 nCCID) {
    // Does not go through keyBy: the chip card number is bound as an integer, and no transaction
    // is started or committed here.
    QString key;
    try {
        ibquPatCCID.prepare();
        ibquPatCCID.param(QStringLiteral("nCCID")).setInteger(nCCID);
        ibquPatCCID.execute();
        if (ibquPatCCID.next())
            key = ibquPatCCID.field(QStringLiteral("VCSURROGAT_")).asString();
        ibquPatCCID.close();
    } catch (const std::exception& e) {
        try {
            ibquPatCCID.close();
        } catch (const std::exception&) {
        }
        showLookupError(e, &ibdbZelkova);
    }
    return key;
}

bool TdmPat::FindNeueLBDM(const QString& asPatPK, QString& asUPK) {
    // Unlike the other lookups this one shows no message: an error gives false and an empty key,
    // just like "nothing unread". asUPK is filled only after the commit has succeeded.
    asUPK.clear();
    try {
        ibtaSys.startIfInactive();
        ibquFindLBDMNeu.prepare();
        ibquFindLBDMNeu.param(QStringLiteral("vcSelPatSur_")).setString(asPatPK);
        ibquFindLBDMNeu.execute();
        // Ascending by creation time: the newest is the last row.
        QString last;
        bool any = false;
        // Reads through to the end and keeps overwriting the key: with rows from 08:00, 12:00 and
        // 18:00 the one from 18:00 remains.
        while (ibquFindLBDMNeu.next()) {
            any = true;
            last = ibquFindLBDMNeu.field(QStringLiteral("VCSURROGAT_")).asString();
        }
        ibquFindLBDMNeu.close();
        if (ibtaSys.active())
            ibtaSys.commit();
        if (!any)
            return false;
        asUPK = last;
        return !asUPK.isEmpty();
    } catch (const std::exception&) {
        try {
            ibquFindLBDMNeu.close();
            if (ibtaSys.active())
                ibtaSys.rollback();
        } catch (const std::exception&) {
        }
        asUPK.clear();
        return false;
    }
}

QString TdmPat::FindTrainingPatBeginn(const QString& asPatPK, const QDateTime& dtBeginn) {
    // An empty key means that no training of this patient has exactly this start, or that the
    // query failed and the error was shown.
    QString key;
    try {
        ibquTrainingPatBeginn.prepare();
        ibquTrainingPatBeginn.param(QStringLiteral("vcPatSurFind")).setString(asPatPK);
        ibquTrainingPatBeginn.param(QStringLiteral("dtTrainingsBeginnFind")).setDateTime(dtBeginn);
        ibquTrainingPatBeginn.execute();
        if (ibquTrainingPatBeginn.next())
            key = ibquTrainingPatBeginn.field(0).asString();
        ibquTrainingPatBeginn.close();
    } catch (const std::exception& e) {
        key.clear();
        try {
            ibquTrainingPatBeginn.close();
        } catch (const std::exception&) {
        }
        showLookupError(e, &ibdbZelkova);
    }
    return key;
}

// ---- Text modules -------------------------------------------------------------------------------------

bool TdmPat::OpenTextBausteine(const QString& asSprache) {
    // Errors are not caught here but go to the caller, unlike in OpenTrainingsBereiche. The
    // language bound below is also read later by the before-post handler as the default for new
    // rows.
    ibtaTextBausteine.startIfInactive();
    ibdsTextBausteine.setParamValue(QStringLiteral("VCSprache"), asSprache);
    ibdsTextBausteine.open();
    return true;
}

bool TdmPat::CloseTextBausteine() {
    // The list is closed before its transaction, because a commit ends the cursors that are still
    // open in it.
    ibdsTextBausteine.close();
    if (ibtaTextBausteine.active())
        ibtaTextBausteine.commit();
    return true;
}

void TdmPat::ibdsTextBausteineBeforePost(FbQueryModel& dataSet) {
    // Only a new row lacks a key here; an existing one keeps its own, which update and delete need
    // to find it.
    if (blank(dataSet.fieldValue(QStringLiteral("VCSURROGAT_"))))
        dataSet.setFieldValue(QStringLiteral("VCSURROGAT_"), QStringLiteral("NEWSUR"));
    if (blank(dataSet.fieldValue(QStringLiteral("VCKEY2_"))))
        dataSet.setFieldValue(QStringLiteral("VCKEY2_"), dataSet.paramValue(QStringLiteral("VCSprache")));
    // These three are set on every write, not only when blank, so an edited row cannot slip out of
    // the list's conditions.
    dataSet.setFieldValue(QStringLiteral("VCKEY1_"), QStringLiteral("TEXTBAUSTEIN"));
    dataSet.setFieldValue(QStringLiteral("VCKEY4_"), QStringLiteral("*"));
    dataSet.setFieldValue(QStringLiteral("VCKEY5_"), QStringLiteral("*"));
}

// ---- Training zones -----------------------------------------------------------------------------------

bool TdmPat::OpenTrainingsBereiche(const QString& asSprache) {
    // Shows the error itself and returns false, so a caller has no exception to expect but must
    // look at the result.
    try {
        ibtaTrainingsBereiche.startIfInactive();
        ibdsTrainingsBereiche.setParamValue(QStringLiteral("VCSprache"), asSprache);
        ibdsTrainingsBereiche.open();
        return true;
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return false;
    }
}

bool TdmPat::CloseTrainingsBereiche() {
    try {
        ibdsTrainingsBereiche.close();
        if (ibtaTrainingsBereiche.active())
            ibtaTrainingsBereiche.commit();
        return true;
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return false;
    }
}

bool TdmPat::ClearTrainingsBereiche() {
    // Remembered so that the list can be reopened in the same language once the rows are gone.
    // Closing commits the list's transaction, so the deletion starts in a new one.
    const QString language = ibdsTrainingsBereiche.paramValue(QStringLiteral("VCSprache")).toString();
    CloseTrainingsBereiche();
    try {
        ibtaTrainingsBereiche.startIfInactive();
        ibsqlClearTrainingsBereiche.execute();
        if (ibtaTrainingsBereiche.active())
            ibtaTrainingsBereiche.commit();
    } catch (...) {
        // Undoes the deletion and passes the error on. The list then stays closed, as the
        // reopening below is not reached.
        if (ibtaTrainingsBereiche.active())
            ibtaTrainingsBereiche.rollback();
        throw;
    }
    // The result is not looked at: the deletion is already committed, and a failed reopening has
    // shown its own message.
    OpenTrainingsBereiche(language);
    return true;
}

void TdmPat::CountTrainingsBereiche() {
    // Runs from the list's afterAction, so errors are shown here and do not travel back into the
    // action that set off the count. After a failure nAnzahlTrainingsBereiche keeps its previous
    // value.
    try {
        ibquCountTrB.execute();
        if (ibquCountTrB.next())
            nAnzahlTrainingsBereiche = ibquCountTrB.field(0).asInteger();
        ibquCountTrB.close();
    } catch (const std::exception& e) {
        try {
            ibquCountTrB.close();
        } catch (const std::exception&) {
        }
        showError(messageOf(e));
    }
}

void TdmPat::ibdsTrainingsBereicheBeforePost(FbQueryModel& dataSet) {
    // Same defaults as for the text modules, with one difference: VCKEY5_ is left as entered,
    // since the zone list does not filter by it. VCKEY3_ is not checked here either, although the
    // list's sorting needs a number in it.
    if (blank(dataSet.fieldValue(QStringLiteral("VCSURROGAT_"))))
        dataSet.setFieldValue(QStringLiteral("VCSURROGAT_"), QStringLiteral("NEWSUR"));
    if (blank(dataSet.fieldValue(QStringLiteral("VCKEY2_"))))
        dataSet.setFieldValue(QStringLiteral("VCKEY2_"), dataSet.paramValue(QStringLiteral("VCSprache")));
    dataSet.setFieldValue(QStringLiteral("VCKEY1_"), QStringLiteral("TRAININGSBEREICH"));
    dataSet.setFieldValue(QStringLiteral("VCKEY4_"), QStringLiteral("*"));
}

} // namespace orv
