/*
 * Keeps a port's flow control as a preset plus the single flags behind it, and translates the
 * flags for Linux. Choosing a preset overwrites the flags and has the port apply them at once.
 * Changing a single flag only recomputes the preset, so the line is unaffected until the settings
 * are next applied. FillDCB works from the flags and does not look at the preset.
 */
#include "devices/kqComFlowControl.h"

#include "devices/kqcomport.h"

namespace orv {

void TMComFlowControl::SetmcpfcFlowControl(_TMinComPortFlowControl value) {
    preset_ = value;
    switch (value) {
    case mcpfcNone:
        dtr_ = mcpdtrDisable;
        rts_ = mcprtsDisable;
        dsrSensitivity_ = outCts_ = outDsr_ = txContinue_ = xonXoffIn_ = xonXoffOut_ = false;
        break;
    case mcpfcHardware:
        dtr_ = mcpdtrDisable;
        rts_ = mcprtsHandshake;
        dsrSensitivity_ = outDsr_ = txContinue_ = xonXoffIn_ = xonXoffOut_ = false;
        outCts_ = true;
        break;
    case mcpfcSoftware:
        // XON/XOFF in both directions and nothing else: with CTS output flow as well, a three-wire line
        // would never send, and the flags would not read back as this preset.
        dtr_ = mcpdtrDisable;
        rts_ = mcprtsDisable;
        dsrSensitivity_ = outCts_ = outDsr_ = txContinue_ = false;
        xonXoffIn_ = xonXoffOut_ = true;
        break;
    // Keeps the flags as they are. The preset then reads as custom even if the flags match another
    // one, until a flag really changes.
    case mcpfcCustom:
        break;
    }
    // Comes last so that the port sees the complete set of flags. Without a port only the stored
    // values change.
    if (port_)
        port_->ApplyFlowControl();
}

// An equal value returns before the preset is derived again, so writing back an unchanged flag
// cannot alter the preset.
template <class T> void TMComFlowControl::setFlag(T& member, T value) {
    if (member == value)
        return;
    member = value;
    AdjustFlowControl();
}

void TMComFlowControl::SetmcpdtrfcControlDTR(_TMinComPortDTRFlowControl value) {
    setFlag(dtr_, value);
}

void TMComFlowControl::SetmcprtsfcControlRTS(_TMinComPortRTSFlowControl value) {
    setFlag(rts_, value);
}

void TMComFlowControl::SetbDSRSensitivity(bool value) {
    setFlag(dsrSensitivity_, value);
}

void TMComFlowControl::SetbOutCTSFlow(bool value) {
    setFlag(outCts_, value);
}

void TMComFlowControl::SetbOutDSRFlow(bool value) {
    setFlag(outDsr_, value);
}

void TMComFlowControl::SetbTxContinueOnXoff(bool value) {
    setFlag(txContinue_, value);
}

void TMComFlowControl::SetcXoffChar(char value) {
    // The two characters belong to no preset, so nothing is derived from them.
    xoff_ = value;
}

void TMComFlowControl::SetcXonChar(char value) {
    xon_ = value;
}

void TMComFlowControl::SetbXonXoffIn(bool value) {
    setFlag(xonXoffIn_, value);
}

void TMComFlowControl::SetbXonXoffOut(bool value) {
    setFlag(xonXoffOut_, value);
}

void TMComFlowControl::AdjustFlowControl() {
    // No preset but custom allows any of these three flags.
    const bool others = dsrSensitivity_ || outDsr_ || txContinue_;
    // These conditions must mirror the flag sets in SetmcpfcFlowControl. Example: from hardware,
    // switching CTS output flow off matches nothing and gives custom; disabling RTS as well then
    // gives none.
    if (dtr_ == mcpdtrDisable && rts_ == mcprtsDisable && !others && !outCts_ && !xonXoffIn_ && !xonXoffOut_)
        preset_ = mcpfcNone;
    else if (dtr_ == mcpdtrDisable && rts_ == mcprtsHandshake && outCts_ && !others && !xonXoffIn_ &&
             !xonXoffOut_)
        preset_ = mcpfcHardware;
    else if (dtr_ == mcpdtrDisable && rts_ == mcprtsDisable && xonXoffIn_ && xonXoffOut_ && !others &&
             !outCts_)
        preset_ = mcpfcSoftware;
    else
        preset_ = mcpfcCustom;
}

bool TMComFlowControl::FillDCB(TFlowControlPlan* plan) const {
    if (!plan)
        return false;
    using Line = TFlowControlPlan::Line;
    // A reused plan may still name a flag from an earlier refusal, and the emptiness of this text
    // decides below.
    plan->unsupported.clear();
    // The flags the Windows driver knows and Linux cannot carry out; nothing in this system sets one.
    if (dtr_ == mcpdtrHandshake)
        plan->unsupported = QStringLiteral("DTR-Handshake");
    else if (rts_ == mcprtsToggle)
        plan->unsupported = QStringLiteral("RTS-Toggle");
    else if (dsrSensitivity_)
        plan->unsupported = QStringLiteral("DSR-Empfindlichkeit");
    else if (outDsr_)
        plan->unsupported = QStringLiteral("DSR-Ausgangsflusskontrolle");
    else if (txContinue_)
        plan->unsupported = QStringLiteral("Senden nach XOFF fortsetzen");
    else if (outCts_ && rts_ != mcprtsHandshake)
        plan->unsupported = QStringLiteral("CTS-Ausgangsflusskontrolle ohne RTS-Handshake");
    else if (rts_ == mcprtsHandshake && !outCts_)
        plan->unsupported = QStringLiteral("RTS-Handshake ohne CTS-Ausgangsflusskontrolle");
    // Refusing before the attributes are touched leaves them as the caller read them. Only the
    // first unsupported flag in the chain is named.
    if (!plan->unsupported.isEmpty())
        return false;

    termios& a = plan->attributes;
    // CRTSCTS switches both directions together, which is why RTS handshake and CTS output flow
    // had to agree above.
    a.c_cflag = rts_ == mcprtsHandshake ? (a.c_cflag | CRTSCTS) : (a.c_cflag & ~tcflag_t(CRTSCTS));
    a.c_iflag = bXonXoffOut() ? (a.c_iflag | IXON) : (a.c_iflag & ~tcflag_t(IXON));
    a.c_iflag = bXonXoffIn() ? (a.c_iflag | IXOFF) : (a.c_iflag & ~tcflag_t(IXOFF));
    // With IXANY any received character would resume stopped output, not just XON.
    a.c_iflag &= ~tcflag_t(IXANY);
    plan->dtr = dtr_ == mcpdtrEnable ? Line::Raise : Line::Drop;
    // Toggle was refused above, so Keep means handshake: the driver moves RTS itself then. For the
    // hardware preset the plan is CRTSCTS on, DTR dropped and RTS kept.
    plan->rts = rts_ == mcprtsEnable ? Line::Raise : rts_ == mcprtsDisable ? Line::Drop : Line::Keep;
    return true;
}

} // namespace orv
