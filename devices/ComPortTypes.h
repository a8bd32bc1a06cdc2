#pragma once

#include <QtGlobal>

namespace orv {

// Settings of a serial line, in declaration order.
using _TMinComPortBaudRate = qint32; // the rate itself, in bits per second

enum _TMinComPortParityBits {
    mcpprNoParity,
    mcpprOddParity,
    mcpprEvenParity,
    mcpprMarkParity,
    mcpprSpaceParity
};
enum _TMinComPortStopBits { mcpsbOneStopBit, mcbsbOneAndAHalfStopBits, mbpsbTwoStopBits };
enum _TMinComPortDataBits { mcpdbFiveDataBits, mcpdbSixDataBits, mcpdbSevenDataBits, mcpdbEightDataBits };
enum _TMinComPortFlowControl { mcpfcNone, mcpfcHardware, mcpfcSoftware, mcpfcCustom };
enum _TMinComPortDTRFlowControl { mcpdtrDisable, mcpdtrEnable, mcpdtrHandshake };
enum _TMinComPortRTSFlowControl { mcprtsDisable, mcprtsEnable, mcprtsHandshake, mcprtsToggle };

// Where the port's settings are stored: the first value the configuration store, any other an INI file.
enum _TSettingsStoreType { sstRegistry, sstIniFile };

} // namespace orv
