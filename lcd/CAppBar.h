#pragma once
// A dialog that is a desktop application bar: it docks at a screen edge (the
// shell keeps other windows out of its band), floats, or hides at its edge
// and slides out when touched. Its whole state is one AppBarState that a
// derived class stores and restores.

#include "lcd/AppBarState.h"
#include "platform/mfc/Dialog.h"

namespace lcd {

using namespace ui;

// The bar's shell callback, registered once per process.
UINT AppBarNotifyMessage();

class CAppBar : public mfc::CDialog {
public:
    CAppBar(UINT templateId, mfc::CWnd* parent);

    uintptr_t AppBarMessage(DWORD message, int32_t edge, LPARAM parameter, RECT* rect);
    int32_t EdgeAtPoint(uint32_t flags, POINT point) const;
    int32_t EdgeForCursor(POINT point) const;
    void DockRect(int32_t edge, RECT& rect);
    bool PlaceAutoHide(bool show, RECT& rect) const;
    void MoveAnimated(const RECT& rect);
    void SlideTo(bool show);
    int32_t GetAutoHideEdge();
    void ApplyDockEdge(int32_t edge);
    void ApplyBarState(const AppBarState& record);
    void FollowTaskbarState(uint32_t mask, uint32_t state);

    // Added behind the dialog's own, in this order.
    virtual void OnBarStateChange(bool proposed, int32_t edge);
    virtual void OnAutoHideRefused();
    virtual void OnFullScreenApp(bool open);
    virtual void OnShellPosChanged();
    virtual void OnTaskbarStateChange(uint32_t mask, uint32_t state);
    virtual void OnWindowArrange(bool beginning);

    BOOL OnInitDialog() override;

    // mProposedEdge while the user moves or sizes the bar, else the record's edge.
    int32_t CurrentState() const { return mProposedEdge != kEdgeNone ? mProposedEdge : mBarState.mEdge; }

    int32_t mHoldTicks = 0;
    uint32_t mTaskbarState = 0;
    AppBarState mBarState;
    uint32_t mAllowFlags = 0;
    int32_t mSizeStepX = 0;
    int32_t mSizeStepY = 0;
    int32_t mProposedEdge = kEdgeNone;
    uint32_t mFullScreenApp = 0;
    uint32_t mShown = 0;

protected:
    // The message handlers; a derived class may replace the sizing one.
    LRESULT OnAppBarNotify(WPARAM code, LPARAM parameter);
    LRESULT OnBarCreate();
    LRESULT OnBarDestroy();
    LRESULT OnBarTimer(WPARAM id);
    LRESULT OnBarHitTest(LPARAM lParam);
    LRESULT OnBarMoving(RECT& rect);
    virtual LRESULT OnBarSizing(WPARAM side, RECT& rect);
    LRESULT OnBarExitSizeMove();
    // Runs the class's own handling of the message in hand.
    LRESULT DefaultHandling();

private:
    bool mCreated = false;
};

} // namespace lcd
