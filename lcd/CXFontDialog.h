#pragma once
// The system's font chooser with a template of our own and a hook that
// filters the face list (the bar keeps monospaced faces only) and marks a
// monospaced face with a blue label.

#include "platform/mfc/FontDialog.h"

namespace lcd {

using namespace ui;

inline constexpr const char* kFontTemplate = "IDD_XFONTDIALOG";
inline constexpr int32_t kMonospacedLabel = 1200;
// Shows the label when its first parameter is not 0.
inline constexpr UINT kShowMonospaced = WM_USER + 1;

// Face filters.
inline constexpr int32_t kKeepSymbolFaces = 0x01;
inline constexpr int32_t kRemoveSymbolFaces = 0x02;
inline constexpr int32_t kKeepMonospacedFaces = 0x04;
inline constexpr int32_t kKeepProportionalFaces = 0x08;

class CXFontDialog : public mfc::CFontDialog {
public:
    explicit CXFontDialog(const LOGFONT* initial = nullptr, DWORD flags = CF_EFFECTS | CF_SCREENFONTS, HDC printer = nullptr,
                          CWnd* parent = nullptr);
    ~CXFontDialog() override;

    intptr_t DoModal() override;

    // 1 with the entry's metrics, 0 (metrics zeroed) when they cannot be read.
    static int32_t GetFaceMetrics(HWND dialog, int32_t index, TEXTMETRIC* metrics);
    // 1 for a listed face whose metrics say fixed pitch, else 0.
    static int32_t IsFaceMonospaced(HWND dialog, const char* face);
    static bool RemoveFaceEntry(HWND list, const char* face);
    static void ShowMonospacedState(HWND dialog, int32_t index);

    mfc::CString mCaption = "Font";
    int32_t mFilterFlags = 0;
    uint8_t mSelCharSet = 0;
    uint8_t mSelPitchAndFamily = 0;
    int32_t mSelHeight = 0;
};

uintptr_t FontDialogHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace lcd
