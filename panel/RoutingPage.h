#pragma once
// The routing page: three routing parameters of the unit chosen in lists,
// and the routing the unit reports drawn as coloured connections.

#include "panel/CMyPropertyPage.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/GdiClasses.h"
#include "platform/ui/Resources.h"

#include <cstdint>

namespace panel {

inline constexpr ui::UINT kDialogRouting = 107;
inline constexpr ui::UINT kBitmapRouting = 175; // the diagram's background

enum : int32_t {
    kIdcRouteList56 = 1347,
    kIdcRouteCoaxList = 1348,
    kIdcRouteList48 = 1349,
    kIdcAnchor1 = 1350, // P1
    kIdcAnchor3 = 1351, // P3
    kIdcAnchor2 = 1352, // P2
    kIdcAnchor4 = 1353, // P4
    kIdcAnchor6 = 1354, // P6
    kIdcAnchor7 = 1355, // P7
    kIdcRouteBackground = 1356,
    kIdcRouteLabel48 = 1380,
    kIdcRouteLabelCoax = 1381,
    kIdcRouteLabel56 = 1382,
    kIdcRouteLabelDiagram = 1383,
    kIdcAnchor5 = 1391, // P5
};

// The junctions of the diagram, in dialog units: P8 to P11.
inline constexpr ui::RECT kJunctionUnits[4] = {
    {213, 113, 218, 118},
    {212, 140, 217, 145},
    {152, 120, 157, 125},
    {98, 120, 103, 125},
};

class RoutingPage : public CMyPropertyPage {
public:
    RoutingPage();
    ~RoutingPage() override;

    void DoDataExchange(mfc::CDataExchange* dx) override;
    ui::BOOL OnInitDialog() override;
    void OnDevicePresent(bool present) override;
    // A line to `to` through a bend between the columns, with its arrowhead.
    void DrawConnection(mfc::CDC* dc, ui::POINT from, ui::POINT to, int percent);

    mfc::CFont mLabelFont;
    mfc::CComboBox mRouteList56;
    mfc::CComboBox mCoaxList;
    mfc::CComboBox mRouteList48;
    int32_t mRouteIndex56 = 0;
    int32_t mRouteIndex48 = 0;
    int32_t mCoaxIndex = 0;
    bool mInitialized = false;
    bool mUnitPresent = false;
    // The routing indicators the unit reports.
    int32_t mRoute52 = 0;
    int32_t mRoute53 = 0;
    int32_t mRoute54 = 0;
    int32_t mRoute55 = 0;
    // P1 to P11, in the page's client coordinates.
    ui::POINT mAnchors[11] = {};

private:
    void OnSelection(uint32_t parameter, uint32_t value);
    void ComputeAnchors();
    void OnPaint();

    ui::HBITMAP mBackground = nullptr;
};

// Template 107 and its background picture are not among the panel's
// resources: a program that carries the page adds them to its own.
void AddRoutingPageResources(ui::ResourceModule& module);

} // namespace panel
