#pragma once

// Exchange blocks of the HES analysis library, shared by the program and the process
// that runs the library. Plain C++: the runner links nothing else.

#include <array>
#include <cstdint>

// Fixed-size exchange blocks of the outside HES analysis library. All little-endian;
// a path slot is 255 bytes with at most 254 characters and a terminating NUL.
namespace orv::hes {
constexpr int kSlotSize = 255;
constexpr int kSlotMaxChars = 254;
constexpr int kLTEParSize = 24;
constexpr int kLTEInSize = 516;
constexpr int kLTEOutSize = 1024;
constexpr int kSTAParSize = 20;
constexpr int kSTAInSize = 1316;
constexpr int kSTAOutSize = 2044;
constexpr int kHeaderSize = 1024;
constexpr int kCfgFileSize = 63;

// Extensions of the result slots, in slot order.
inline const char* const kLTEOutExt[] = {".btf", ".etf", ".qtf", ".stf"};
inline const char* const kSTAInExt[] = {".btf", ".etf", ".qtf", ".ubf", ".uef"};
inline const char* const kSTAOutExt[] = {".sef", ".raf", ".hrv", ".fft", ".arm", ".lmb", ".eph", ".smy"};

struct Blocks {
    std::array<char, kLTEParSize> LTEPar{};
    std::array<char, kLTEInSize> LTEIn{};
    std::array<char, kLTEOutSize> LTEOut{};
    std::array<char, kSTAParSize> STAPar{};
    std::array<char, kSTAInSize> STAIn{};
    std::array<char, kSTAOutSize> STAOut{};
};

// Settings of the engine that stands in for the vendor's libraries.
// "\SOFTWARE\Orvelle\HES": "EnginePath" (text, absolute path of a shared library that
// exports HES_LTE and HES_STA; empty = no HES analysis) and "nMutexTimeoutSek"
// (integer, how long a run waits for another process's run; default 1800).
inline constexpr const char* kRegKey = "\\SOFTWARE\\Orvelle\\HES";
inline constexpr const char* kRegEnginePath = "EnginePath";
inline constexpr const char* kRegMutexTimeout = "nMutexTimeoutSek";
constexpr int kDefaultMutexTimeoutSek = 1800;
} // namespace orv::hes

namespace orv::hes {
// Blocks of one run in memory shared with the engine's process, followed by the two
// results. The caller reads the LTE progress from it while the engine runs.
struct SharedRun {
    Blocks blocks;
    std::int32_t lteResult;
    std::int32_t staResult;
};
} // namespace orv::hes
