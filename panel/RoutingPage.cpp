/*
 * A routing page: three drop-down lists send settings-block parameters, and a painted diagram
 * draws coloured arrows between anchor points over a background bitmap. Each list change reads the
 * selection with UpdateData(TRUE), maps the index to a value, sends it by offset and then polls.
 * OnInitDialog sets the label font, applies the stored presence, computes the anchors from control
 * positions and junction rectangles, and puts the bitmap into the picture control. OnPaint reads
 * mRoute52 to mRoute55 on every paint to choose which arrows appear.
 */
#include "panel/RoutingPage.h"

#include "platform/mfc/Runtime.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/User.h"
#include "protocol/SettingsBlock.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace panel {

VEXA_IMPLEMENT_DYNCREATE(RoutingPage)

namespace {

// The lists' values by entry. 0 is no value the unit takes: such a
// selection sends nothing.
uint32_t CoaxValue(int entry)
{
    return entry == 0 ? 1 : entry == 1 ? 2 : 0;
}

uint32_t Route48Value(int entry)
{
    // Entries map to 1, 4 and 3; any other index, even no selection, falls back to 1 and is sent.
    switch (entry) {
    case 0: return 1;
    case 1: return 4;
    case 2: return 3;
    default: return 1;
    }
}

uint32_t Route56Value(int entry)
{
    return entry == 0 ? 1 : entry == 1 ? 2 : 0;
}

ui::RECT ClientRectOf(ui::HWND page, int id)
{
    ui::RECT rect{};
    const ui::HWND control = ui::GetDlgItem(page, id);
    // A missing control yields an empty rect.
    if (control == nullptr) {
        return rect;
    }
    ui::GetWindowRect(control, &rect);
    ui::POINT topLeft{rect.left, rect.top};
    ui::POINT bottomRight{rect.right, rect.bottom};
    // GetWindowRect gives screen coordinates, so both corners are converted to the page's client
    // area, where painting happens.
    ui::ScreenToClient(page, &topLeft);
    ui::ScreenToClient(page, &bottomRight);
    return ui::RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

ui::LONG Middle(const ui::RECT& rect)
{
    return (rect.top + rect.bottom) / 2;
}

struct Connection {
    bool shown;
    int from; // anchor numbers, P1 = 1
    int to;
    // Where the vertical part of a bent line lies, as a percentage of the way from anchor 1's x to
    // anchor 6's x.
    int percent;
};

struct ConnectionGroup {
    ui::COLORREF colour;
    std::initializer_list<Connection> connections;
};

} // namespace

RoutingPage::RoutingPage() : CMyPropertyPage(kDialogRouting)
{
    OnControl(ui::CBN_SELCHANGE, kIdcRouteCoaxList, [this] {
        UpdateData(ui::TRUE);
        // Each handler exchanges data first, so the index member holds the new selection.
        OnSelection(offsetof(protocol::SettingsBlock, mCoaxSource), CoaxValue(mCoaxIndex));
    });
    OnControl(ui::CBN_SELCHANGE, kIdcRouteList48, [this] {
        UpdateData(ui::TRUE);
        OnSelection(offsetof(protocol::SettingsBlock, mParameter48), Route48Value(mRouteIndex48));
    });
    OnControl(ui::CBN_SELCHANGE, kIdcRouteList56, [this] {
        UpdateData(ui::TRUE);
        OnSelection(offsetof(protocol::SettingsBlock, mParameter56), Route56Value(mRouteIndex56));
    });
    OnMessage(ui::WM_PAINT, [this](ui::WPARAM, ui::LPARAM) {
        OnPaint();
        return ui::LRESULT(0);
    });
}

RoutingPage::~RoutingPage()
{
    if (mBackground != nullptr) {
        if (m_hWnd != nullptr) {
            // The picture control drops the bitmap before it is deleted, so the control is not
            // left holding a deleted handle.
            ui::SendMessage(ui::GetDlgItem(m_hWnd, kIdcRouteBackground), ui::STM_SETIMAGE, 0, 0);
        }
        ui::DeleteObject(ui::ToObject(mBackground));
    }
}

void RoutingPage::DoDataExchange(mfc::CDataExchange* dx)
{
    mfc::DDX_Control(dx, kIdcRouteList56, mRouteList56);
    mfc::DDX_Control(dx, kIdcRouteList48, mRouteList48);
    mfc::DDX_Control(dx, kIdcRouteCoaxList, mCoaxList);
    mfc::DDX_CBIndex(dx, kIdcRouteList56, mRouteIndex56);
    mfc::DDX_CBIndex(dx, kIdcRouteList48, mRouteIndex48);
    mfc::DDX_CBIndex(dx, kIdcRouteCoaxList, mCoaxIndex);
}

ui::BOOL RoutingPage::OnInitDialog()
{
    CMyPropertyPage::OnInitDialog();
    ui::LOGFONT font;
    // A positive height asks for a cell height of 15 units; a weight of 600 is semibold.
    font.lfHeight = 15;
    font.lfWeight = 600;
    std::strncpy(font.lfFaceName, "Arial", sizeof font.lfFaceName - 1);
    // The font is a member so that it lives as long as the labels that use it.
    mLabelFont.CreateFontIndirect(&font);
    for (int id : {kIdcRouteLabel56, kIdcRouteLabel48, kIdcRouteLabelDiagram, kIdcRouteLabelCoax}) {
        if (mfc::CWnd* label = GetDlgItem(id)) {
            label->SetFont(mLabelFont, ui::TRUE);
        }
    }
    mInitialized = true;
    OnDevicePresent(mUnitPresent);
    // Needs the window and its controls, so it runs only after the base OnInitDialog.
    ComputeAnchors();
    // The picture control shows the diagram's background.
    mBackground = ui::LoadBitmap(nullptr, kBitmapRouting);
    ui::SendMessage(ui::GetDlgItem(m_hWnd, kIdcRouteBackground), ui::STM_SETIMAGE, 0, reinterpret_cast<ui::LPARAM>(mBackground));
    return ui::TRUE;
}

void RoutingPage::OnDevicePresent(bool present)
{
    mUnitPresent = present;
    if (!mInitialized) {
        return;
    }
    for (int id : {kIdcRouteList56, kIdcRouteCoaxList, kIdcRouteList48}) {
        ui::EnableWindow(ui::GetDlgItem(m_hWnd, id), present ? ui::TRUE : ui::FALSE);
    }
}

void RoutingPage::OnSelection(uint32_t parameter, uint32_t value)
{
    // A value of 0 marks a selection with no unit value: nothing is sent, but the sheet still
    // polls.
    if (value != 0) {
        SetSheetParameter(parameter, value);
    }
    PollSheet();
}

void RoutingPage::ComputeAnchors()
{
    const struct {
        int id;
        bool rightEdge;
    } edges[] = {
        {kIdcAnchor1, true}, {kIdcAnchor2, true}, {kIdcAnchor3, true}, {kIdcAnchor4, true},
        {kIdcAnchor5, true}, {kIdcAnchor6, false}, {kIdcAnchor7, false},
    };
    // Anchors 1 to 7 come from controls, and the ones after them come from kJunctionUnits, in that
    // order; a connection's anchor number is its index here plus one.
    int at = 0;
    for (const auto& edge : edges) {
        const ui::RECT rect = ClientRectOf(m_hWnd, edge.id);
        // Anchors 1 to 5 sit 2 pixels right of their control and anchors 6 and 7 sit 2 pixels left
        // of theirs, each at the control's mid height.
        mAnchors[at++] = ui::POINT{edge.rightEdge ? rect.right + 2 : rect.left - 2, Middle(rect)};
    }
    for (const ui::RECT& units : kJunctionUnits) {
        ui::RECT rect = units;
        // Junction rectangles are given in dialog units and are mapped to pixels for this page.
        ui::MapDialogRect(m_hWnd, &rect);
        mAnchors[at++] = ui::POINT{(rect.left + rect.right) / 2, Middle(rect)};
    }
}

void RoutingPage::DrawConnection(mfc::CDC* dc, ui::POINT from, ui::POINT to, int percent)
{
    dc->MoveTo(from.x, from.y);
    // When both ends are at the same height, one straight segment is drawn with no arrowhead.
    if (from.y == to.y) {
        dc->LineTo(to.x, to.y);
        return;
    }
    // Example: with anchor 1 at x 100, anchor 6 at x 300 and percent 30, the bend falls at x 160.
    const ui::LONG bendX = mAnchors[0].x + (mAnchors[5].x - mAnchors[0].x) * percent / 100;
    dc->LineTo(bendX, from.y);
    dc->LineTo(bendX, to.y);
    dc->LineTo(to.x, to.y);
    // The arrowhead's two 8-pixel strokes point back against the last horizontal move: a line
    // drawn rightward gets strokes that reach back to the left.
    const ui::LONG s = from.x > to.x ? -8 : 8;
    dc->MoveTo(to.x, to.y);
    dc->LineTo(to.x - s, to.y - s);
    dc->MoveTo(to.x, to.y);
    dc->LineTo(to.x - s, to.y + s);
}

void RoutingPage::OnPaint()
{
    mfc::CPaintDC dc(this);
    // The background first, so that the lines lie on it.
    if (mfc::CWnd* background = GetDlgItem(kIdcRouteBackground)) {
        // Painting the picture control first puts the background under the lines drawn next.
        background->UpdateWindow();
    }
    const ui::COLORREF yellow = ui::RGB(255, 255, 0);
    const ui::COLORREF green = ui::RGB(0, 255, 0);
    const ui::COLORREF red = ui::RGB(255, 0, 0);
    const ui::COLORREF blue = ui::RGB(0, 128, 255);
    // The conditions are the indicators' values as the unit sets them.
    const ConnectionGroup groups[] = {
        {yellow, {{mRoute55 == 5, 8, 6, 80}, {mRoute53 == 5, 10, 6, 55}}},
        {green, {{mRoute55 == 5, 10, 7, 55}}},
        {red, {{mRoute54 == 5, 1, 9, 30}, {mRoute54 == 4, 3, 9, 30}, {mRoute52 == 5 || mRoute52 == 4, 9, 11, 30}}},
        {blue, {{mRoute52 == 6, 2, 11, 7}, {mRoute52 == 2, 4, 11, 7}, {mRoute52 == 3, 5, 11, 10}}},
    };
    // Each group gets one pen: a 4-pixel geometric solid pen with square ends, built from the
    // brush's LOGBRUSH. For example, mRoute54 == 5 draws red from anchor 1 to anchor 9, bending
    // 30% of the way across.
    for (const ConnectionGroup& group : groups) {
        mfc::CBrush brush;
        brush.CreateSolidBrush(group.colour);
        ui::LOGBRUSH solid;
        brush.GetObject(sizeof solid, &solid);
        solid.lbStyle = ui::BS_SOLID;
        mfc::CPen pen;
        pen.m_hObject = ui::ToObject(ui::ExtCreatePen(ui::PS_GEOMETRIC | ui::PS_SOLID | ui::PS_ENDCAP_SQUARE, 4, &solid, 0, nullptr));
        const ui::HGDIOBJ previous = dc.SelectObject(&pen);
        for (const Connection& connection : group.connections) {
            if (connection.shown) {
                DrawConnection(&dc, mAnchors[connection.from - 1], mAnchors[connection.to - 1], connection.percent);
            }
        }
        // The previous pen is selected back before this group's pen and brush go out of scope.
        dc.SelectObject(previous);
    }
}

} // namespace panel
