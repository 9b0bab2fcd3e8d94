#pragma once
// What generators and the programs that drive them agree on: the title by
// which generators find each other, and the numbers of the control messages
// a generator takes. Scripts and test rigs send them by number, so they
// never change.
#include <cstdint>

namespace orv {

// The version text; the generator window's title is "Orvana " followed by it.
inline constexpr const char* kVersion = "3.21";
inline constexpr const char* kTitlePrefix = "Orvana ";

// On the D-Bus session bus each generator process owns the name kNamePrefix
// followed by its process id, with one object of one interface.
inline constexpr const char* kNamePrefix = "org.kelvane.Orvana.Generator";
inline constexpr const char* kObjectPath = "/org/kelvane/Orvana/Generator";
inline constexpr const char* kInterface = "org.kelvane.Orvana.Generator";
// The error a generator answers Message with when it ignores the message
// because a value is not one of its items (a list item, a memory).
inline constexpr const char* kIgnoredError = "org.kelvane.Orvana.Generator.Error.Ignored";

inline constexpr int32_t WM_USER = 1024;
inline constexpr int32_t kMsgOn = WM_USER + 0;
inline constexpr int32_t kMsgOff = WM_USER + 1;
inline constexpr int32_t kMsgPause = WM_USER + 2;
inline constexpr int32_t kMsgSync = WM_USER + 3;
// WM_USER + 4 and + 5 carry nothing.
inline constexpr int32_t kMsgSignalType = WM_USER + 6;
inline constexpr int32_t kMsgFrequency = WM_USER + 7;   // hundredths of a hertz
inline constexpr int32_t kMsgSweepStart = WM_USER + 8;  // hundredths of a hertz
inline constexpr int32_t kMsgSweepFinal = WM_USER + 9;  // hundredths of a hertz
inline constexpr int32_t kMsgDuration = WM_USER + 10;   // tenths of a second
inline constexpr int32_t kMsgLoop = WM_USER + 11;
inline constexpr int32_t kMsgLogarithmic = WM_USER + 12;
inline constexpr int32_t kMsgBidirectional = WM_USER + 13;
inline constexpr int32_t kMsgChannels = WM_USER + 14;      // 0 mono, bit 0 left, bit 1 right
inline constexpr int32_t kMsgChannelPhase = WM_USER + 15;  // whole degrees
inline constexpr int32_t kMsgAmplitude = WM_USER + 16;     // whole dBFS
inline constexpr int32_t kMsgModulation = WM_USER + 17;
inline constexpr int32_t kMsgModPeriod = WM_USER + 18;    // left, right: whole seconds
inline constexpr int32_t kMsgModDepth = WM_USER + 19;     // left, right: whole percent
inline constexpr int32_t kMsgModFunction = WM_USER + 20;  // left, right: list items
inline constexpr int32_t kMsgModPhase = WM_USER + 21;     // left, right: whole degrees
inline constexpr int32_t kMsgWaveForm = WM_USER + 22;     // list item
inline constexpr int32_t kMsgDevice = WM_USER + 23;       // device number, -1 the default
inline constexpr int32_t kMsgMemory = WM_USER + 24;       // 0 recall, 1 store; memory 1 to 4

}  // namespace orv
