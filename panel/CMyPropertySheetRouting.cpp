// The unit's routing indicators, shown by a carried routing page's diagram.
#include "panel/CMyPropertySheet.h"

namespace panel {

void CMyPropertySheet::ShowRoute(int32_t RoutingPage::*route, uint8_t value)
{
    for (const std::unique_ptr<CMyPropertyPage>& page : mCarriedPages) {
        if (auto* routing = dynamic_cast<RoutingPage*>(page.get())) {
            routing->*route = value;
            // The page's invalidate repaints the diagram.
            routing->RefreshIfActive();
        }
    }
}

void CMyPropertySheet::OnIndicator52Changed(uint8_t value) { ShowRoute(&RoutingPage::mRoute52, value); }
void CMyPropertySheet::OnIndicator53Changed(uint8_t value) { ShowRoute(&RoutingPage::mRoute53, value); }
void CMyPropertySheet::OnIndicator55Changed(uint8_t value) { ShowRoute(&RoutingPage::mRoute55, value); }

} // namespace panel
