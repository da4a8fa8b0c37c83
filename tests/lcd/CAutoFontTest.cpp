// The self-remaking font.
#include "tests/lcd/GlimmerFixture.h"

#include "lcd/CAutoFont.h"
#include "platform/ui/Gdi.h"

using namespace lcdtest;

namespace {

class CAutoFontTest : public GlimmerFixture {};

// Runs in a helper process of its own, so the GDI count is that process's alone. After
// construction and after three setters the count must stay at the baseline plus one, while the
// handle changes after SetHeight. So each setter has to make a new font object without leaving the
// old one alive.
TEST_F(CAutoFontTest, EachSetterLeavesOneLiveFontAndANewObject)
{
    InProcess([&] {
        const size_t baseline = Desk().GdiObjects(ui::GetCurrentProcessId());
        lcd::CAutoFont font;
        EXPECT_EQ(font.GetHeight(), -12);
        EXPECT_STREQ(font.GetFaceName(), "Times New Roman");
        EXPECT_EQ(Desk().GdiObjects(ui::GetCurrentProcessId()), baseline + 1);
        const HGDIOBJ first = font.m_hObject;
        // Each setter returns the value it replaced: -12 for the height, 0x12 for the pitch and
        // family, and the old face name.
        EXPECT_EQ(font.SetHeight(45), -12);
        EXPECT_EQ(font.GetHeight(), 45);
        EXPECT_NE(font.m_hObject, first);
        EXPECT_EQ(font.SetPitchAndFamily(1), 0x12);
        EXPECT_EQ(font.mLogFont.lfPitchAndFamily, 1);
        EXPECT_EQ(std::string(font.SetFaceName(mfc::CString("Courier New"))), "Times New Roman");
        EXPECT_EQ(Desk().GdiObjects(ui::GetCurrentProcessId()), baseline + 1);
        LOGFONT described{};
        // GetObject reads the LOGFONT back from the live handle, which shows that the new height
        // and face reached the GDI object and not only mLogFont.
        ASSERT_GT(font.GetObject(sizeof described, &described), 0);
        EXPECT_EQ(described.lfHeight, 45);
        EXPECT_STREQ(described.lfFaceName, "Courier New");
    });
}

TEST_F(CAutoFontTest, ALongFaceIsCutTo31CharactersAndNeverReadPast32)
{
    InProcess([&] {
        lcd::CAutoFont font;
        const std::string forty(40, 'F');
        // Forty characters in, thirty-one out: the face keeps room for its terminator in LOGFONT's
        // 32-character face field.
        EXPECT_EQ(std::string(font.SetFaceName(forty.c_str())), std::string(31, 'F'));
        // 32 characters and no terminator: only those are read.
        char unterminated[32];
        std::memset(unterminated, 'G', sizeof unterminated);
        // Thirty-two 'G's with no terminator still give thirty-one, so the copy stops at the
        // field's size instead of looking for a zero past the array.
        EXPECT_EQ(std::string(font.SetFaceName(unterminated)), std::string(31, 'G'));
        EXPECT_STREQ(font.SetFaceName(""), "");
    });
}

// Before SetDC the colour is only stored in mColor. Once a context is kept, SetFontColor also sets
// it on that context, and SetTextColor's return of the previous colour is how the test reads it
// back.
TEST_F(CAutoFontTest, TheColourReachesAContextOnlyWhenOneIsKept)
{
    InProcess([&] {
        lcd::CAutoFont font;
        font.SetFontColor(RGB(1, 2, 3));
        EXPECT_EQ(font.mColor, RGB(1, 2, 3));
        const HDC dc = CreateCompatibleDC(nullptr);
        font.SetDC(dc);
        font.SetFontColor(RGB(0, 255, 0));
        EXPECT_EQ(SetTextColor(dc, 0), RGB(0, 255, 0));
        DeleteDC(dc);
    });
}

} // namespace
