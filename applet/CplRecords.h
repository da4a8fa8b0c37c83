#pragma once
// The Control Panel's messages and the two records an applet fills. The
// records cross into the shell, so their layout is fixed: packed, handles and
// the data word as 64-bit fields.

#include <cstddef>
#include <cstdint>

namespace applet {

inline constexpr uint32_t CPL_INIT = 1;
inline constexpr uint32_t CPL_GETCOUNT = 2;
inline constexpr uint32_t CPL_INQUIRE = 3;
inline constexpr uint32_t CPL_SELECT = 4;
inline constexpr uint32_t CPL_DBLCLK = 5;
inline constexpr uint32_t CPL_STOP = 6;
inline constexpr uint32_t CPL_EXIT = 7;
inline constexpr uint32_t CPL_NEWINQUIRE = 8;
inline constexpr uint32_t CPL_STARTWPARMSA = 9;

#pragma pack(push, 1)
struct CplInfo {
    int32_t idIcon;
    int32_t idName;
    int32_t idInfo;
    int64_t lData;
};

struct NewCplInfo {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwHelpContext;
    int64_t lData;
    uint64_t hIcon;
    char szName[32];
    char szInfo[64];
    char szHelpFile[128];
};
#pragma pack(pop)

static_assert(sizeof(CplInfo) == 20);
static_assert(offsetof(CplInfo, idName) == 4);
static_assert(offsetof(CplInfo, idInfo) == 8);
static_assert(offsetof(CplInfo, lData) == 12);

static_assert(sizeof(NewCplInfo) == 252);
static_assert(offsetof(NewCplInfo, dwFlags) == 4);
static_assert(offsetof(NewCplInfo, dwHelpContext) == 8);
static_assert(offsetof(NewCplInfo, lData) == 12);
static_assert(offsetof(NewCplInfo, hIcon) == 20);
static_assert(offsetof(NewCplInfo, szName) == 28);
static_assert(offsetof(NewCplInfo, szInfo) == 60);
static_assert(offsetof(NewCplInfo, szHelpFile) == 124);

} // namespace applet
