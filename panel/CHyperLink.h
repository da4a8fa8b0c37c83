#pragma once
// A static text that behaves as a web link: link colours, an underline while
// the mouse is over it, the target in a tooltip, the hand cursor, and the
// target opened in the web browser on a click.

#include "platform/mfc/CString.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/GdiClasses.h"

#include <cstdint>
#include <string>

namespace panel {

// The target of the pages' links: a placeholder of our own (the reserved
// example domain names no maker).
inline constexpr const char* kPanelLinkTarget = "https://www.example.com/vexa/";

class CHyperLink : public mfc::CStatic {
public:
    static constexpr uintptr_t kHoverTimerId = 100;
    static constexpr ui::UINT kHoverMilliseconds = 100;
    static constexpr uintptr_t kToolId = 1;
    // 1 always underlined, 0 never, -1 only while the mouse is over it.
    static constexpr int kUnderlineHover = -1;

    CHyperLink();

    void SetTarget(const char* target);
    const mfc::CString& GetTarget() const { return mTarget; }
    // A hover colour of -1 is the system's highlight colour.
    void SetLinkColors(ui::COLORREF link, ui::COLORREF visited, ui::COLORREF hover = ui::COLORREF(-1));
    ui::COLORREF GetLinkColor() const { return mLinkColour; }
    ui::COLORREF GetVisitedColor() const { return mVisitedColour; }
    ui::COLORREF GetHoverColor() const { return mHoverColour; }
    void SetVisitedState(bool visited);
    bool GetVisitedState() const { return mVisited; }
    void SetUnderlineMode(int mode);
    int GetUnderlineMode() const { return mUnderline; }
    void SetFitToText(bool fit);
    bool GetFitToText() const { return mFitToText; }
    // None loads the hand.
    void SetHoverCursor(ui::HCURSOR cursor);
    ui::HCURSOR GetHoverCursor() const { return mHoverCursor; }

    void PreSubclassWindow() override;
    ui::BOOL PreTranslateMessage(ui::MSG* msg) override;
    ui::BOOL DestroyWindow() override;

    // Opens a web address in the browser; answers above 32 on success, else
    // the shell's or the program start's code (5 for a target refused).
    static intptr_t OpenLinkTarget(const char* target, int show);
    static void ShowOpenError(intptr_t code);
    // The text of a shell or program-start error code.
    static std::string OpenErrorText(intptr_t code);

    bool OverControl() const { return mOverControl; }
    const mfc::CToolTipCtrl& ToolTip() const { return mToolTip; }

private:
    void FitToText();
    void LoadHandCursor();
    void OnClicked();
    void OnHoverTimer();

    ui::COLORREF mLinkColour;
    ui::COLORREF mVisitedColour;
    ui::COLORREF mHoverColour;
    bool mOverControl = false;
    bool mVisited = false;
    int mUnderline = kUnderlineHover;
    bool mFitToText = true;
    mfc::CString mTarget;
    mfc::CFont mUnderlineFont;
    mfc::CFont mPlainFont;
    ui::HCURSOR mHoverCursor = nullptr;
    mfc::CToolTipCtrl mToolTip;
    uintptr_t mTimerId = kHoverTimerId;
};

} // namespace panel
