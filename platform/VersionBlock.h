#pragma once

#include <QString>
#include <QStringList>

#include <span>
#include <string_view>

namespace orv {

// Every own component reports a fixed identity (name, version, date) in one line of the version report.
// The constants of all components live in one table (versionTable()); a component finds its row by its
// class name. Two forms exist: form A with overridable accessors (VersionBlockA), form B with plain ones
// and without SetasVersionString (VersionBlockB).

enum class VersionForm { A, B };

struct VersionConstants {
    std::string_view className;   // "TEVI"
    std::string_view versionName; // "EVI"
    int major;
    int minor;
    int build;
    std::string_view versionDate; // as the component writes it: "2020-04-09" or "22.08.2002"
    VersionForm form;
    bool hasEvi; // false: the component adds no line of its own to a report
};

// All components' constants.
std::span<const VersionConstants> versionTable();
// The row of a class; throws std::out_of_range for a class the table does not hold.
const VersionConstants& versionConstants(std::string_view className);

// "%i.%02i.%03i": 2, 0, 1 gives "2.00.001".
QString formatVersion(int major, int minor, int build);
// A version date as staff read it: the German "08.05.2020" for a date a component wrote as "2020-05-08";
// any other text as it is. The constants keep the form their component chose.
QString shownVersionDate(const QString& date);
// The report line body "%30.30s%15.15s%15.15s" of the name followed by 30 blanks, the version and the
// date (shownVersionDate): the name left-aligned in 30 columns, version and date right-aligned in 15,
// each cut to its width.
QString formatVersionString(const QString& name, const QString& version, const QString& date);
// The host program's own module version, "%2i.%02i.%03i" of 2, 0, 4 (" 2.00.004"), and its date.
QString hostModuleVersion();
QString hostModuleVersionDate();

// Appends (level - 1) dashes and the line body to list; nothing when list is null.
void appendVersionLine(QStringList* list, int level, const QString& versionString);

// Form A: the eight accessors are virtual, in this order; GetasVersionString builds the line from the other
// three getters. The setters ignore what they are given, so stored older values are read and discarded.
class VersionBlockA {
public:
    explicit VersionBlockA(std::string_view className) : constants_(&orv::versionConstants(className)) {}
    virtual ~VersionBlockA() = default;

    virtual QString GetasVersion() const;
    virtual QString GetasVersionDate() const;
    virtual QString GetasVersionName() const;
    virtual QString GetasVersionString() const;
    virtual void SetasVersion(const QString& value);
    virtual void SetasVersionDate(const QString& value);
    virtual void SetasVersionName(const QString& value);
    virtual void SetasVersionString(const QString& value);

    QString asVersion() const { return GetasVersion(); }
    QString asVersionDate() const { return GetasVersionDate(); }
    QString asVersionName() const { return GetasVersionName(); }
    QString asVersionString() const { return GetasVersionString(); }

    // Appends this component's report line at level; a composite hides this with its own EVI that calls
    // it and then EVI(list, level + 1) of each part.
    void EVI(QStringList* list, int level) const { appendVersionLine(list, level, GetasVersionString()); }

    const VersionConstants& versionConstants() const { return *constants_; }

private:
    const VersionConstants* constants_;
};

// Form B: plain accessors, no SetasVersionString; asVersionString is read-only.
class VersionBlockB {
public:
    explicit VersionBlockB(std::string_view className) : constants_(&orv::versionConstants(className)) {}

    QString GetasVersion() const;
    QString GetasVersionDate() const;
    QString GetasVersionName() const;
    QString GetasVersionString() const;
    void SetasVersion(const QString&) {}
    void SetasVersionDate(const QString&) {}
    void SetasVersionName(const QString&) {}

    QString asVersion() const { return GetasVersion(); }
    QString asVersionDate() const { return GetasVersionDate(); }
    QString asVersionName() const { return GetasVersionName(); }
    QString asVersionString() const { return GetasVersionString(); }

    void EVI(QStringList* list, int level) const { appendVersionLine(list, level, GetasVersionString()); }

    const VersionConstants& versionConstants() const { return *constants_; }

private:
    const VersionConstants* constants_;
};

} // namespace orv
