/*
 * Holds the fixed identities of the components in one constant table and turns them into report
 * lines. A version block looks up its row once, when constructed, and keeps a pointer to it; its
 * getters read from that row, formatVersionString lays the values out in fixed columns, and
 * appendVersionLine puts the indented result on a list. The table lives as long as the program, so
 * those pointers stay valid. The host program's own version stands apart from the table.
 */
#include "platform/VersionBlock.h"

#include "platform/GermanFormat.h"

#include <QDate>

#include <array>
#include <stdexcept>
#include <string>

namespace orv {

namespace {

using F = VersionForm;

// clang-format off
constexpr std::array kVersions = {
    //               class                 name                  version    date          form  EVI
    VersionConstants{"TEVI",               "EVI",                2, 0, 0,   "2020-04-09", F::A, true},
    VersionConstants{"TXPrint",            "XPrint",             2, 0, 0,   "2020-04-09", F::B, true},
    VersionConstants{"TSuperButton",       "SuperButton",        2, 0, 1,   "2020-04-09", F::A, false},
    VersionConstants{"TFlatLED",           "FlatLED",            2, 0, 1,   "2020-04-09", F::A, true},
    VersionConstants{"TFloatSpinEdit",     "MyFloatSpinEdit",    2, 0, 0,   "2020-04-09", F::B, true},
    VersionConstants{"TMultiCheckBox",     "MultiCheckBox",      2, 0, 0,   "2020-04-09", F::B, true},
    VersionConstants{"TMultiRadioButton",  "MultiRadioButton",   2, 0, 0,   "2020-04-09", F::B, true},
    VersionConstants{"TALed",              "ALed",               2, 0, 0,   "2020-04-09", F::B, true},
    VersionConstants{"TExtDBGrid",         "ExtDBGrid",          2, 0, 1,   "2020-04-09", F::B, true},
    VersionConstants{"TMultiLineBtn",      "MultiLineBtn",       2, 0, 1,   "2020-04-09", F::B, true},
    VersionConstants{"TExtDBNavigator",    "ExtDBNavigator",     1, 0, 0,   "09.01.2006", F::A, false},
    VersionConstants{"TKvSysInf",          "KvSysInf",           1, 5, 2,   "22.08.2002", F::A, true},
    VersionConstants{"TMemStatus",         "MemStatus",          1, 11, 0,  "30.09.2013", F::A, true},
    VersionConstants{"TIBDatabaseStart",   "IBDatabaseStart",    2, 0, 0,   "2020-04-09", F::B, true},
    VersionConstants{"TDBMultiFile",       "DBMultiFile",        1, 4, 0,   "2019-03-07", F::A, true},
    VersionConstants{"TEDTools",           "EDTools",            1, 7, 0,   "16.11.2001", F::A, true},
    VersionConstants{"TExtDB",             "ExtDB",              4, 0, 19,  "2022-10-07", F::A, true},
    VersionConstants{"TZipMaster",         "ZipMaster",          1, 12, 2,  "19.01.2010", F::B, true},
    VersionConstants{"TSignalFilter",      "SignalFilter",       2, 0, 0,   "2020-04-09", F::A, true},
    VersionConstants{"TEKGAnalyse",        "EKGAnalyse",         2, 0, 0,   "2020-04-09", F::A, true},
    VersionConstants{"THESInterpretation", "HESInterpretation",  2, 0, 0,   "2020-04-09", F::A, true},
    VersionConstants{"THRVCalculator",     "HRVCalculator",      2, 0, 0,   "2020-04-09", F::A, true},
    VersionConstants{"TMinComPort",        "MinComPort",         2, 0, 0,   "2020-04-09", F::A, true},
};
// clang-format on

QString fromView(std::string_view s) {
    // The length is passed along because a string_view need not end in a zero byte.
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

QString fit(const QString& s, int width, bool leftAligned) {
    // The cut comes first because the justify functions pad short text but leave longer text at
    // its full length.
    const QString cut = s.left(width);
    return leftAligned ? cut.leftJustified(width, QLatin1Char(' '))
                       : cut.rightJustified(width, QLatin1Char(' '));
}

} // namespace

std::span<const VersionConstants> versionTable() {
    return kVersions;
}

const VersionConstants& versionConstants(std::string_view className) {
    // The comparison is exact and case-sensitive. The returned reference points into the table
    // itself, which is why the version blocks may store its address.
    for (const VersionConstants& c : kVersions)
        if (c.className == className)
            return c;
    throw std::out_of_range("No version constants for class " + std::string(className));
}

QString formatVersion(int major, int minor, int build) {
    // The widths are minimums filled with zeros, so 1, 12, 2 gives "1.12.002" and 1, 5, 2 gives
    // "1.05.002".
    return QString::asprintf("%i.%02i.%03i", major, minor, build);
}

QString shownVersionDate(const QString& date) {
    // One report lists components of many years, some dated the ISO way: staff read one form only.
    const QDate iso = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    // "22.08.2002" does not match the ISO pattern, gives an invalid date and is returned
    // unchanged.
    return iso.isValid() ? de::formatDate(iso) : date;
}

// The result has 60 characters: "EVI" and 27 blanks, then 7 blanks and "2.00.000", then 5 blanks
// and the ten characters of the date.
QString formatVersionString(const QString& name, const QString& version, const QString& date) {
    // The name is padded with 30 blanks before the cut, so a short name is left-aligned.
    return fit(name + QString(30, QLatin1Char(' ')), 30, true) + fit(version, 15, false) +
           fit(shownVersionDate(date), 15, false);
}

QString hostModuleVersion() {
    // The major number is padded to two columns with a blank here, unlike in formatVersion.
    return QString::asprintf("%2i.%02i.%03i", 2, 0, 4);
}

QString hostModuleVersionDate() {
    return QStringLiteral("2020-05-08");
}

void appendVersionLine(QStringList* list, int level, const QString& versionString) {
    if (!list)
        return;
    // The clamp keeps the count from going negative: levels 1 and below give no dashes, level 3
    // gives two.
    list->append(QString(std::max(0, level - 1), QLatin1Char('-')) + versionString);
}

QString VersionBlockA::GetasVersion() const {
    return formatVersion(constants_->major, constants_->minor, constants_->build);
}
QString VersionBlockA::GetasVersionDate() const {
    return fromView(constants_->versionDate);
}
QString VersionBlockA::GetasVersionName() const {
    return fromView(constants_->versionName);
}
QString VersionBlockA::GetasVersionString() const {
    // The three getters are called virtually, so a derived class that overrides one of them
    // changes the report line as well.
    return formatVersionString(GetasVersionName(), GetasVersion(), GetasVersionDate());
}
void VersionBlockA::SetasVersion(const QString&) {}
void VersionBlockA::SetasVersionDate(const QString&) {}
void VersionBlockA::SetasVersionName(const QString&) {}
void VersionBlockA::SetasVersionString(const QString&) {}

QString VersionBlockB::GetasVersion() const {
    return formatVersion(constants_->major, constants_->minor, constants_->build);
}
QString VersionBlockB::GetasVersionDate() const {
    return fromView(constants_->versionDate);
}
QString VersionBlockB::GetasVersionName() const {
    return fromView(constants_->versionName);
}
QString VersionBlockB::GetasVersionString() const {
    // These calls are not virtual: a getter of the same name in a derived class does not reach
    // this line.
    return formatVersionString(GetasVersionName(), GetasVersion(), GetasVersionDate());
}

} // namespace orv
