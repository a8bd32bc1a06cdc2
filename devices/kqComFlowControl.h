#pragma once

#include "devices/ComPortTypes.h"

#include <QString>

#include <termios.h>

namespace orv {

class TMinComPort;

// What flow control does to a Linux serial line: termios flags and the two modem lines.
struct TFlowControlPlan {
    enum class Line { Keep, Raise, Drop };
    termios attributes{}; // in: as read from the device; out: with the flow-control flags set
    Line dtr = Line::Keep;
    Line rts = Line::Keep;
    QString unsupported; // the flag Linux cannot carry out, when FillDCB refused
};

// Flow control of a serial port: a preset and the flags it stands for. The flag setters derive the
// preset from the flags (AdjustFlowControl) and do not touch the open port; assigning the preset sets the
// flags and applies them, and never derives.
class TMComFlowControl {
public:
    explicit TMComFlowControl(TMinComPort* port) : port_(port) {}
    virtual ~TMComFlowControl() = default;
    TMComFlowControl(const TMComFlowControl&) = delete;
    TMComFlowControl& operator=(const TMComFlowControl&) = delete;

    _TMinComPortFlowControl mcpfcFlowControl() const { return preset_; }
    _TMinComPortDTRFlowControl mcpdtrfcControlDTR() const { return dtr_; }
    _TMinComPortRTSFlowControl mcprtsfcControlRTS() const { return rts_; }
    bool bDSRSensitivity() const { return dsrSensitivity_; }
    bool bOutCTSFlow() const { return outCts_; }
    bool bOutDSRFlow() const { return outDsr_; }
    bool bTxContinueOnXoff() const { return txContinue_; }
    char cXoffChar() const { return xoff_; }
    char cXonChar() const { return xon_; }
    bool bXonXoffIn() const { return xonXoffIn_; }
    bool bXonXoffOut() const { return xonXoffOut_; }

    virtual void SetmcpfcFlowControl(_TMinComPortFlowControl value);
    virtual void SetmcpdtrfcControlDTR(_TMinComPortDTRFlowControl value);
    virtual void SetmcprtsfcControlRTS(_TMinComPortRTSFlowControl value);
    virtual void SetbDSRSensitivity(bool value);
    virtual void SetbOutCTSFlow(bool value);
    virtual void SetbOutDSRFlow(bool value);
    virtual void SetbTxContinueOnXoff(bool value);
    virtual void SetcXoffChar(char value);
    virtual void SetcXonChar(char value);
    virtual void SetbXonXoffIn(bool value);
    virtual void SetbXonXoffOut(bool value);

    // Writes the flags into the plan: CRTSCTS for RTS handshake with CTS output flow, IXON and IXOFF
    // for XON/XOFF out and in, DTR and RTS Enable/Disable as raised or dropped lines. False for a null
    // plan, or (with the flag named in plan->unsupported) for a flag Linux cannot carry out: DTR
    // handshake, RTS toggle, DSR sensitivity, DSR output flow, continue after XOFF, and CTS output flow
    // without RTS handshake or the reverse. The device keeps its own XON and XOFF characters.
    bool FillDCB(TFlowControlPlan* plan) const;

protected:
    void AdjustFlowControl();

private:
    template <class T> void setFlag(T& member, T value);

    TMinComPort* port_;
    _TMinComPortFlowControl preset_ = mcpfcNone;
    _TMinComPortDTRFlowControl dtr_ = mcpdtrDisable;
    _TMinComPortRTSFlowControl rts_ = mcprtsDisable;
    bool dsrSensitivity_ = false;
    bool outCts_ = false;
    bool outDsr_ = false;
    bool txContinue_ = false;
    char xoff_ = 19;
    char xon_ = 17;
    bool xonXoffIn_ = false;
    bool xonXoffOut_ = false;
};

} // namespace orv
