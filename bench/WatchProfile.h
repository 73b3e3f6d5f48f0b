#pragma once
// The profile the watch benchmarks write every tracker with.

inline constexpr const char* kWatchProfile =
    "[SERVER]\nServPassDef=srv12345\nIP=198.51.100.7\nPort=5001\n[APN]\nApnDef=internet\n"
    "[DEVICE]\nPIN=1234\n";
