#pragma once
// The panel's resource and control identifiers.

#include <cstdint>

namespace panel {

enum : uint32_t {
    kStringTarroCaption = 3,
    kStringSelkaCaption = 4,
    kStringVexaCaption = 5,
    kIconPanel = 162,
    kBitmapBadge = 167, // 52 x 67, the Settings page's picture
    kBitmapLogo = 170,  // 223 x 38, white is transparent
    kDialogSettings = 106,
    kDialogMidiProg = 108,
    kDialogQuickStart = 109,
};

// The poll timer of the sheet.
inline constexpr uintptr_t kPollTimerId = 1105;
inline constexpr uint32_t kPollMilliseconds = 500;

// Settings page (106).
enum : int32_t {
    kIdcMasterFader = 1002,
    kIdcProtocolList = 1017,
    kIdcRateList = 1018,
    kIdcClockList = 1020,
    kIdcThresholdSpin = 1029,
    kIdcThresholdEdit = 1031,
    kIdcLedTest = 1032,
    kIdcFaderTest = 1033,
    kIdcLatencySlider = 1342,
    kIdcCoaxList = 1348,
    kIdcRegisterText = 1357,
    kIdcArmText = 1358,
    kIdcHardwareText = 1359,
    kIdcFpgaText = 1360,
    kIdcVersionGroup = 1378,
    kIdcSyncText = 1385,
    kIdcConverterDelay = 1392,
};

// MIDI Programming page (108).
enum : int32_t {
    kIdcPort1 = 1002,
    kIdcPort2 = 1003,
    kIdcPortBit14 = 1004,
    kIdcPortBit15 = 1005,
    kIdcPortVp1 = 1006,
    kIdcPortVp2 = 1007,
    kIdcNumberEdit = 1031,
    kIdcController = 1145,
    kIdcToggledController = 1146,
    kIdcNoteOnOff = 1147,
    kIdcChannelEdit = 1362,
    kIdcChannelSpin = 1363,
    kIdcControlName = 1364,
    kIdcBankName = 1365,
    kIdcActionGroup = 1366,
    kIdcChannelGroup = 1367,
    kIdcPortGroup = 1368,
    kIdcPort1Label = 1369,
    kIdcPort2Label = 1370,
    kIdcVp1Label = 1371,
    kIdcVp2Label = 1372,
    kIdcControlLabel = 1373,
    kIdcBankLabel = 1374,
    kIdcNumberLabel = 1375,
    kIdcHint = 1376,
    kIdcNumberSpin = 1377,
};

// Quick Start page (109): box 1200 + i for i = 0 to 17, inputs first.
enum : int32_t {
    kIdcFirstStreamBox = 1200,
    kStreamPairs = 9,
    kStreamBoxes = 18,
};

} // namespace panel
