#pragma once

// The operating-system questions the database settings ask before they touch "\SOFTWARE\Orvelle\ExtDB".
// On Linux there is no user account control, no registry virtualisation and no WOW64, so the answers are
// fixed and the VirtualStore synchronisation never runs.
namespace orv {

// Windows of the NT family, major version 6 or later.
inline bool IsWindowsVistaOrLater() {
    return false;
}
// 1 virtualisation on for the process, 0 off, -1 state unreadable.
inline int GetRegistryVirtualizationState() {
    return 0;
}
// True unless the state is 1 (an unreadable state counts as off).
inline bool IsRegistryVirtualizationOff() {
    return GetRegistryVirtualizationState() != 1;
}
// A 32-bit process on 64-bit Windows.
inline bool IsProcessWow64() {
    return false;
}

} // namespace orv
