#pragma once

#include "platform/VersionBlock.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace orv {

class TXPrint;

// Where the version report goes.
enum TExVersionInfoTyp { eviScreen = 0, eviFile = 1, eviPrinter = 2 };

// The component version report: a header describing the running program, the report's own line and its
// printer wrapper's, then the lines the host adds for its components. Shown in a viewer, written to a
// ".EVI" file beside the program, or printed.
class TEVI : public QObject, public VersionBlockA {
    Q_OBJECT
public:
    // modulePath: the program file; empty takes the running program's.
    explicit TEVI(QObject* owner = nullptr, const QString& modulePath = {});
    ~TEVI() override;

    // Collects the report, then 0 shows it, 1 writes the file, 2 prints it; any other value shows it.
    // Failures of the file and the printer reach the caller; without a printer a hint says so instead.
    virtual void Info(int kind);
    virtual void DatenSammeln();
    virtual void Header();
    virtual void VersionInfoScreen();
    virtual void VersionInfoFile();
    virtual void VersionInfoPrinter();
    // The report's own line at level, then its printer wrapper's one level deeper.
    void EVI(QStringList* list, int level) const;

    QString asModuleVersion;
    QString asModuleVersionDate;
    // Called after the header; the host appends its components' lines to slInfo.
    std::function<void(QObject* Sender, QStringList* slInfo)> OnDatenSammeln;

    const QStringList& Lines() const { return lines_; }
    TXPrint* Printer() const { return printer_; }
    // Folder of the program with its trailing separator, file name, report file name and path.
    const QString& ProgramFolder() const { return programFolder_; }
    const QString& ProgramFile() const { return programFile_; }
    const QString& ReportFile() const { return reportFile_; }
    const QString& ReportPath() const { return reportPath_; }

private:
    QStringList lines_;
    TXPrint* printer_ = nullptr;
    QString programFolder_;
    QString programFile_;
    QString reportFile_;
    QString reportPath_;
};

} // namespace orv
