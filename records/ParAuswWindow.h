#pragma once

#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace orv {

class TDBObject;

// The findings window (TfmParAusw) as the findings records drive it: its controls by object name
// (rich-text edits redBefund, redDiagnose, redMedikation, redKommentar; check boxes cbxBefundet,
// cbxPathologisch; edits edBefundetDurch, edBefundetAm), the record it edits (its OK button refuses to
// close while the record's mandatory fields are empty), the modal showing (1 OK, 2 cancel) and the
// switches the archived findings use. Logic reaches the window only through this interface; the window
// layer implements it and installs a factory.
class ParAuswWindow {
public:
    virtual ~ParAuswWindow() = default;
    // The control of that object name; null when the window has none.
    virtual QObject* control(const QString& name) = 0;
    virtual void setRecord(TDBObject* record) = 0;
    virtual int ShowModal() = 0;
    virtual void setReadOnly(const QString& controlName, bool readOnly) = 0;
    virtual void setEnabled(const QString& controlName, bool enabled) = 0;
};

using ParAuswWindowFactory = std::function<std::unique_ptr<ParAuswWindow>()>;

// Installs the factory for the process (an empty function: none) and returns the one installed before.
ParAuswWindowFactory setParAuswWindowFactory(ParAuswWindowFactory factory);
// A new window from the installed factory, or null when none is installed.
std::unique_ptr<ParAuswWindow> createParAuswWindow();

} // namespace orv
