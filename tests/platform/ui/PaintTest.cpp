// Painting and drawing: paint order, raster operations on pixel data, fonts,
// drawing objects, pictures.
#include "platform/ui/Fonts.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Painting.h"
#include "tests/platform/ui/DialogFixture.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>

using namespace ui;
using uitest::DesktopFixture;

namespace {
class PaintTest : public uitest::DialogFixture {};

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kBlue = 0x0000FF;

std::vector<COLORREF> Row(HDC dc, int32_t width)
{
    std::vector<COLORREF> row;
    for (int32_t x = 0; x < width; ++x) {
        row.push_back(GetPixel(dc, x, 0));
    }
    return row;
}
} // namespace

// Inside the parent's WM_PAINT handler the child is painted synchronously by UpdateWindow before
// the parent draws its line, so the picture log must hold the child's rectangle first and the
// parent's line last, with the line on top.
TEST_F(PaintTest, AChildUpdatedInsideItsParentsPaintStaysUnderTheParentsLaterDrawing)
{
    HWND top = nullptr;
    Start("Paint.exe", [&] {
        top = MakeWindow([&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_PAINT) {
                return std::nullopt;
            }
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(hwnd, &paint);
            // UpdateWindow paints the child here, inside BeginPaint/EndPaint, and that clears the
            // child's pending paint, so its queued WM_PAINT never arrives.
            UpdateWindow(GetWindow(hwnd, GW_CHILD));
            MoveToEx(dc, 0, 0, nullptr);
            LineTo(dc, 100, 50);
            EndPaint(hwnd, &paint);
            return 0;
        }, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        MakeWindow([&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_PAINT) {
                return std::nullopt;
            }
            Log("child paint");
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(hwnd, &paint);
            Rectangle(dc, 0, 0, 20, 20);
            EndPaint(hwnd, &paint);
            return 0;
        }, WS_CHILD | WS_VISIBLE, top, 1);
        return Loop();
    });
    // Settle runs the process until nothing is pending, so every queued paint has been handled
    // before the log is checked.
    Desk().Settle();
    // Painted once, inside the parent's paint: the queued paint was skipped.
    EXPECT_EQ(mLog, (std::vector<std::string>{"child paint"}));
    // The picture log of the top window includes what its child drew, so front() can be the
    // child's rectangle.
    const std::vector<DrawRecord>* log = Desk().PictureLog(top);
    ASSERT_NE(log, nullptr);
    ASSERT_FALSE(log->empty());
    EXPECT_EQ(log->back().kind, "line");
    EXPECT_EQ(log->back().window, top);
    EXPECT_EQ(log->front().kind, "rectangle");
    ASSERT_NE(Desk().LastPaint(top), nullptr);
    // LastPaint holds only the parent's own last paint, which is the single line.
    EXPECT_EQ(Desk().LastPaint(top)->size(), 1u);
}

// Traces the mask-and-paint sprite technique on a three-pixel row: image white, red, black over a
// blue background.
TEST_F(PaintTest, RasterOperationsWorkOnThePixelDataOfMemoryBitmaps)
{
    std::vector<COLORREF> logo;
    std::vector<COLORREF> mask;
    std::vector<COLORREF> coloured;
    Start("Blit.exe", [&] {
        // Pixel words are 0xRRGGBB, and GetPixel reads them back as COLORREF values, so kRed comes
        // back as RGB(255, 0, 0).
        const uint32_t image[3] = {kWhite, kRed, kBlack};
        const uint32_t background[3] = {kBlue, kBlue, kBlue};
        HDC screen = GetDC(nullptr);
        HDC imageDc = CreateCompatibleDC(screen);
        HDC maskDc = CreateCompatibleDC(screen);
        HDC targetDc = CreateCompatibleDC(screen);
        HBITMAP imageBits = CreateBitmap(3, 1, 1, 32, image);
        // A one-bit bitmap with no initial bits; the first BitBlt fills all of it.
        HBITMAP maskBits = CreateBitmap(3, 1, 1, 1, nullptr);
        HBITMAP targetBits = CreateBitmap(3, 1, 1, 32, background);
        SelectObject(imageDc, ToObject(imageBits));
        SelectObject(maskDc, ToObject(maskBits));
        SelectObject(targetDc, ToObject(targetBits));
        // Colour to mono: the source's background colour becomes 1.
        SetBkColor(imageDc, RGB(255, 255, 255));
        // With white as the source background, white gives 1 and red and black give 0, so the mask
        // reads white, black, black.
        BitBlt(maskDc, 0, 0, 3, 1, imageDc, 0, 0, SRCCOPY);
        mask = Row(maskDc, 3);
        // Mono to colour: 1 becomes the target's background, 0 its text colour.
        SetBkColor(imageDc, RGB(0, 0, 0));
        SetTextColor(imageDc, RGB(255, 255, 255));
        BitBlt(imageDc, 0, 0, 3, 1, maskDc, 0, 0, SRCAND);
        // For the target the mask's 1 becomes white and 0 black, so the AND keeps blue only where
        // the image was white: blue, black, black.
        SetBkColor(targetDc, RGB(255, 255, 255));
        SetTextColor(targetDc, RGB(0, 0, 0));
        BitBlt(targetDc, 0, 0, 3, 1, maskDc, 0, 0, SRCAND);
        coloured = Row(targetDc, 3);
        // The OR lays the masked image over the punched target: blue|black, black|red, black|black
        // gives blue, red, black.
        BitBlt(targetDc, 0, 0, 3, 1, imageDc, 0, 0, SRCPAINT);
        logo = Row(targetDc, 3);
        // Only the screen DC is released; the memory DCs and bitmaps are left to the end of the
        // process.
        ReleaseDC(nullptr, screen);
        return FALSE;
    });
    Desk().Settle();
    EXPECT_EQ(mask, (std::vector<COLORREF>{RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 0, 0)}));
    EXPECT_EQ(coloured, (std::vector<COLORREF>{RGB(0, 0, 255), RGB(0, 0, 0), RGB(0, 0, 0)}));
    EXPECT_EQ(logo, (std::vector<COLORREF>{RGB(0, 0, 255), RGB(255, 0, 0), RGB(0, 0, 0)}));
}

// Each known face maps to one family whatever the pitch asked for; a face not in the table falls
// back to a generic pattern chosen by pitch.
TEST(Fonts, EachFaceOfTheTableResolvesToItsFamily)
{
    const std::vector<std::pair<const char*, const char*>> table{
        {"MS Sans Serif", "Liberation Sans"}, {"MS Shell Dlg", "Liberation Sans"},
        {"Arial", "Liberation Sans"},         {"Times New Roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},   {"MS Gothic", "DejaVu Sans Mono"},
    };
    for (const auto& [face, family] : table) {
        EXPECT_EQ(ResolveFontFamily(face, VARIABLE_PITCH), family) << face;
    }
    EXPECT_EQ(FontPatternFor("Unknown Face", VARIABLE_PITCH), "sans-serif");
    EXPECT_EQ(FontPatternFor("Unknown Face", FIXED_PITCH), "monospace");
    // The two fallbacks must resolve to different families, or fixed-pitch text would be laid out
    // like variable-pitch text.
    EXPECT_NE(ResolveFontFamily("Unknown Face", FIXED_PITCH), ResolveFontFamily("Unknown Face", VARIABLE_PITCH));
}

// The metrics of ANSI_VAR_FONT must agree with MeasureText on the DEFAULT_GUI_FONT logfont, so
// drawing and measuring cannot drift apart.
TEST_F(PaintTest, TextIsMeasuredWithTheLayoutThatDrawsItAndStockFontsAreMsSansSerif)
{
    SIZE shortText;
    SIZE longText;
    TEXTMETRIC metrics;
    LOGFONT stock;
    Start("Measure.exe", [&] {
        HDC dc = GetDC(nullptr);
        GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof stock, &stock);
        SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
        GetTextExtentPoint32(dc, "Vexa", 4, &shortText);
        // The count of -1 is relied on to measure the whole string up to its terminator.
        GetTextExtentPoint32(dc, "Vexa Control Panel", -1, &longText);
        GetTextMetrics(dc, &metrics);
        ReleaseDC(nullptr, dc);
        return FALSE;
    });
    Desk().Settle();
    EXPECT_STREQ(stock.lfFaceName, "MS Sans Serif");
    EXPECT_EQ(stock.lfHeight, -11);
    EXPECT_GT(shortText.cx, 0);
    EXPECT_GT(longText.cx, shortText.cx);
    // A single line is as tall as the font, whatever its length, and that height equals tmHeight.
    EXPECT_EQ(longText.cy, shortText.cy);
    EXPECT_EQ(metrics.tmHeight, shortText.cy);
    EXPECT_EQ(MeasureText(stock, "Vexa"), shortText);
}

// The count starts at 2 for the pen and the brush. A pen selected into a DC cannot be deleted;
// once the old object is selected back it can. After a second brush is created the count is 2
// again. Ending the process frees what was left undeleted.
TEST_F(PaintTest, DrawingObjectsAreCountedPerProcessAndASelectedOneIsNotDeleted)
{
    std::vector<std::string> steps;
    uint32_t id = 0;
    // The body reads id through the captured reference, so it sees the value Start returned only
    // because it runs after Start returns.
    id = Start("Objects.exe", [&] {
        HDC dc = CreateCompatibleDC(nullptr);
        HPEN pen = CreatePen(PS_SOLID | PS_GEOMETRIC | PS_ENDCAP_SQUARE, 3, RGB(1, 2, 3));
        HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
        steps.push_back("live " + std::to_string(CallerDesktop("test").GdiObjects(id)));
        HGDIOBJ old = SelectObject(dc, ToObject(pen));
        // Deleting the pen while it is selected must fail and leave it alive, so the later
        // SelectObject and DeleteObject still act on a valid pen.
        steps.push_back(DeleteObject(ToObject(pen)) ? "deleted selected" : "refused selected");
        SelectObject(dc, old);
        steps.push_back(DeleteObject(ToObject(pen)) ? "deleted" : "refused");
        LOGPEN info;
        // A LOGPEN-sized buffer is enough to show the brush is still a known object; only a
        // nonzero result is checked.
        steps.push_back(GetObject(ToObject(brush), sizeof info, &info) != 0 ? "brush known" : "?");
        // The handle is dropped on purpose, so the final count shows the pen gone and two brushes
        // live.
        CreateSolidBrush(RGB(7, 8, 9));
        steps.push_back("live " + std::to_string(CallerDesktop("test").GdiObjects(id)));
        return Loop();
    });
    Desk().Settle();
    EXPECT_EQ(steps, (std::vector<std::string>{"live 2", "refused selected", "deleted", "brush known", "live 2"}));
    Desk().EndProcess(id);
    // Zero after EndProcess shows that both leftover brushes were freed with the process.
    EXPECT_EQ(Desk().GdiObjects(id), 0u);
}

TEST_F(PaintTest, ControlsAskTheirColoursFirstAndADialogErasesWithItsOwnBrush)
{
    OpenDialog();
    const HWND check = Item(uitest::kCheck);
    const std::vector<DrawRecord>* dialogPaint = Desk().LastPaint(mDialog);
    ASSERT_NE(dialogPaint, nullptr);
    ASSERT_FALSE(dialogPaint->empty());
    EXPECT_EQ(dialogPaint->front().kind, "fill");
    // The dialog's paint begins by erasing with a fill in the button-face colour before it draws
    // anything else.
    EXPECT_EQ(dialogPaint->front().brushColour, GetSysColor(COLOR_BTNFACE));
    const std::vector<DrawRecord>* checkPaint = Desk().LastPaint(check);
    ASSERT_NE(checkPaint, nullptr);
    bool labelled = false;
    for (const DrawRecord& record : *checkPaint) {
        labelled = labelled || (record.kind == "text" && record.text == "Check");
    }
    EXPECT_TRUE(labelled);
}

namespace {
// A null paint counts as "drew nothing", so a control that never painted fails the with-focus
// check instead of crashing.
bool Drew(const std::vector<DrawRecord>* paint, const std::function<bool(const DrawRecord&)>& wanted)
{
    return paint != nullptr && std::any_of(paint->begin(), paint->end(), wanted);
}
} // namespace

// For each control the same repaint runs twice, first with the focus on the dialog and then on the
// control, and the focus mark must appear only in the second paint.
TEST_F(PaintTest, EachKindOfControlShowsTheKeyboardFocusAsThePlatformDoes)
{
    OpenDialog();
    OnThread([&] {
        // Gives the combo box and the tab control items, so there is a selected entry to highlight
        // and a tab to mark.
        for (const char* item : {"one", "two"}) {
            SendMessage(Item(uitest::kCombo), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
            TCITEM tab;
            tab.mask = TCIF_TEXT;
            tab.pszText = item;
            SendMessage(Item(uitest::kTabs), TCM_INSERTITEM, 2, reinterpret_cast<LPARAM>(&tab));
        }
        SendMessage(Item(uitest::kCombo), CB_SETCURSEL, 0, 0);
        SetWindowText(Item(uitest::kEdit), "abc");
    });
    const auto dotted = [](const DrawRecord& record) { return record.kind == "focus"; };
    const auto highlighted = [](const DrawRecord& record) {
        return record.kind == "fill" && record.brushColour == GetSysColor(COLOR_HIGHLIGHT);
    };
    // The caret is recorded as a vertical line, with both end points at the same x.
    const auto caret = [](const DrawRecord& record) {
        return record.kind == "line" && record.points[0].x == record.points[1].x;
    };
    // kind is only the label for failures; select, when set, prepares the control's state before
    // each paint.
    const struct {
        const char* kind;
        int32_t id;
        std::function<void(HWND)> select;
        std::function<bool(const DrawRecord&)> shows;
    } cases[] = {
        {"push button", uitest::kButton, nullptr, dotted},
        {"check box", uitest::kCheck, nullptr, dotted},
        {"radio button", uitest::kRadioA, nullptr, dotted},
        {"drop-down list", uitest::kCombo, nullptr, highlighted},
        {"edit, the caret", uitest::kEdit, nullptr, caret},
        {"edit, its text selected", uitest::kEdit, [](HWND edit) { SendMessage(edit, EM_SETSEL, 0, -1); }, highlighted},
        {"tab control", uitest::kTabs, nullptr, dotted},
    };
    for (const auto& c : cases) {
        const HWND control = Item(c.id);
        OnThread([&] {
            // Moves the focus away from every control first, so the no-focus paint starts from a
            // known state.
            SetFocus(mDialog);
            // The selection is redone in both passes so the focus is the only difference between
            // them.
            if (c.select) {
                c.select(control);
            }
            // Erasing the whole control forces a full repaint, so LastPaint holds a complete fresh
            // record of it.
            InvalidateRect(control, nullptr, TRUE);
        });
        Desk().Settle();
        EXPECT_FALSE(Drew(Desk().LastPaint(control), c.shows)) << c.kind << " without the focus";
        OnThread([&] {
            SetFocus(control);
            if (c.select) {
                c.select(control);
            }
            InvalidateRect(control, nullptr, TRUE);
        });
        Desk().Settle();
        EXPECT_TRUE(Drew(Desk().LastPaint(control), c.shows)) << c.kind << " with the focus";
    }
}

TEST_F(PaintTest, ARadioButtonIsRoundWithADotAndACheckBoxSquareWithATick)
{
    OpenDialog();
    OnThread([&] {
        SendMessage(Item(uitest::kCheck), BM_SETCHECK, BST_CHECKED, 0);
        SendMessage(Item(uitest::kRadioA), BM_SETCHECK, BST_CHECKED, 0);
        SendMessage(Item(uitest::kRadioB), BM_SETCHECK, BST_UNCHECKED, 0);
    });
    Desk().Settle();
    // Returns -1 when no paint was recorded, which fails every count check and so cannot pass as
    // zero.
    const auto ellipses = [&](int32_t id) {
        const std::vector<DrawRecord>* paint = Desk().LastPaint(Item(id));
        return paint == nullptr ? -1 : std::count_if(paint->begin(), paint->end(), [](const DrawRecord& r) { return r.kind == "ellipse"; });
    };
    const auto lines = [&](int32_t id) {
        return Drew(Desk().LastPaint(Item(id)), [](const DrawRecord& r) { return r.kind == "line"; });
    };
    EXPECT_EQ(ellipses(uitest::kRadioA), 2) << "the round button and its dot";
    // An unchecked radio button draws only its round outline, one ellipse; checked, it adds the
    // dot as a second.
    EXPECT_EQ(ellipses(uitest::kRadioB), 1) << "unchecked: no dot";
    EXPECT_FALSE(lines(uitest::kRadioA)) << "no tick";
    // A check box draws no ellipse at all; its tick is drawn as lines.
    EXPECT_EQ(ellipses(uitest::kCheck), 0);
    EXPECT_TRUE(lines(uitest::kCheck)) << "the tick";
}

TEST_F(PaintTest, APictureIsAPngOfTheWindowsSizeAndAHiddenWindowHasNone)
{
    OpenDialog();
    const std::filesystem::path folder = mMachine.Files().Root() / "pictures";
    // WritePicture writes <name>.png into the folder and returns false when it writes nothing.
    ASSERT_TRUE(Desk().WritePicture(mDialog, folder, "dialog"));
    std::ifstream png(folder / "dialog.png", std::ios::binary);
    std::vector<unsigned char> header(24);
    png.read(reinterpret_cast<char*>(header.data()), 24);
    ASSERT_TRUE(png);
    // Bytes 1 and 2 of the PNG signature are 'P' and 'N'.
    EXPECT_EQ(header[1], 'P');
    EXPECT_EQ(header[2], 'N');
    // Reads a big-endian 32-bit word; in a PNG the IHDR width sits at offset 16 and the height at
    // 20.
    const auto word = [&](size_t at) {
        return (uint32_t(header[at]) << 24) | (uint32_t(header[at + 1]) << 16) | (uint32_t(header[at + 2]) << 8) | header[at + 3];
    };
    const RECT rect = Desk().ScreenRect(*Desk().Find(mDialog));
    // The picture covers the dialog's whole screen rectangle, frame included, not just its client
    // area.
    EXPECT_EQ(word(16), uint32_t(rect.Width()));
    EXPECT_EQ(word(20), uint32_t(rect.Height()));
    // No ".new" file is left behind beside the finished picture.
    EXPECT_FALSE(std::filesystem::exists(folder / "dialog.png.new"));
    // A hidden window has no picture: the call fails and creates no file.
    EXPECT_FALSE(Desk().WritePicture(Item(uitest::kHidden), folder, "hidden"));
    EXPECT_FALSE(std::filesystem::exists(folder / "hidden.png"));
}

TEST_F(PaintTest, AModuleBitmapIsDrawnThroughCairoWhenLoaded)
{
    // Static so the module outlives this test body, and the registration below is made only once
    // when the test repeats.
    static ResourceModule module;
    module.name = "Pictures";
    // Bitmap 7 is 4 by 2 pixels; its draw callback gets a cairo context and paints it all red.
    module.bitmaps[7] = BitmapResource{4, 2, [](void* context) {
                                           auto* cairo = static_cast<cairo_t*>(context);
                                           cairo_set_source_rgb(cairo, 1, 0, 0);
                                           cairo_paint(cairo);
                                       }};
    static const ResourceModuleRegistration registration{module};
    std::vector<COLORREF> row;
    BITMAP info{};
    Start("Bitmaps.exe", [&] {
        HBITMAP bitmap = LoadBitmap(module.Handle(), 7);
        GetObject(ToObject(bitmap), sizeof info, &info);
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, ToObject(bitmap));
        row = Row(dc, 4);
        // Asking for an id the module lacks must return null.
        Log(LoadBitmap(module.Handle(), 8) == nullptr ? "missing none" : "?");
        return FALSE;
    });
    Desk().Settle();
    EXPECT_EQ(info.bmWidth, 4);
    EXPECT_EQ(info.bmHeight, 2);
    // A loaded bitmap is 32 bits per pixel, whatever the draw callback does.
    EXPECT_EQ(info.bmBitsPixel, 32);
    EXPECT_EQ(row, std::vector<COLORREF>(4, RGB(255, 0, 0)));
    EXPECT_EQ(mLog, (std::vector<std::string>{"missing none"}));
}

// Hiding and showing the middle panel must repaint the grandchild too; the panel's own procedure
// handles nothing, so the repaint comes from the platform.
TEST_F(PaintTest, AChildShownAgainRepaintsItsOwnChildren)
{
    HWND top = nullptr;
    HWND panel = nullptr;
    Start("Paint.exe", [&] {
        top = MakeWindow([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_USER) {
                return std::nullopt;
            }
            ShowWindow(panel, SW_HIDE);
            ShowWindow(panel, SW_SHOW);
            return 0;
        }, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        panel = MakeWindow([](HWND, UINT, WPARAM, LPARAM) -> std::optional<LRESULT> { return std::nullopt; },
                           WS_CHILD | WS_VISIBLE, top, 1);
        MakeWindow([&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_PAINT) {
                return std::nullopt;
            }
            Log("inner paint");
            PAINTSTRUCT paint;
            BeginPaint(hwnd, &paint);
            EndPaint(hwnd, &paint);
            return 0;
        }, WS_CHILD | WS_VISIBLE, panel, 2);
        return Loop();
    });
    Desk().Settle();
    // The first settle paints the grandchild once, which gives the count before it is shown again.
    ASSERT_EQ(mLog.size(), 1u);
    Desk().Send(top, WM_USER, 0, 0);
    Desk().Settle();
    // Exactly one more paint follows the hide and show.
    EXPECT_EQ(mLog.size(), 2u);
}

namespace {

// name labels the generated test; text and format go to DrawText; lines are the text records
// expected in order.
struct DrawTextCase {
    const char* name;
    std::string text;
    UINT format;
    // The width of the rectangle: that of this text in the stock font, plus one.
    std::string widthOf;
    std::vector<std::string> lines;
};

// Lets GoogleTest print a failing case by its name instead of dumping its bytes.
inline void PrintTo(const DrawTextCase& row, std::ostream* out)
{
    *out << row.name;
}

class DrawTextTest : public DesktopFixture, public ::testing::WithParamInterface<DrawTextCase> {};

} // namespace

TEST_P(DrawTextTest, DrawsOneRecordPerLine)
{
    const DrawTextCase& row = GetParam();
    std::vector<std::string> lines;
    Start("Text.exe", [&] {
        HDC dc = CreateCompatibleDC(nullptr);
        SIZE size;
        // The extent is measured on the new DC, so it uses the same default font DrawText will
        // use.
        GetTextExtentPoint32(dc, row.widthOf.c_str(), -1, &size);
        // One pixel more than the widthOf text, so that text just fits while anything longer has
        // to break; the 200 height leaves room for every line.
        RECT rect{0, 0, size.cx + 1, 200};
        DrawText(dc, row.text.c_str(), -1, &rect, row.format);
        // Only text records count as lines; other records such as mnemonic underlines are skipped.
        for (const DrawRecord& record : *DrawRecordsOf(dc)) {
            if (record.kind == "text") {
                lines.push_back(record.text);
            }
        }
        DeleteDC(dc);
        return FALSE;
    });
    Desk().Settle();
    EXPECT_EQ(lines, row.lines);
}

// With an empty widthOf the rectangle is only as wide as the empty string plus one, narrower than
// the text, yet DT_SINGLELINE keeps it on one line; && gives a single literal & and &F drops its
// mark unless DT_NOPREFIX.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawTextTest,
    ::testing::Values(DrawTextCase{"AtSpaces", "one two three", DT_WORDBREAK, "one two", {"one two", "three"}},
                      DrawTextCase{"AWordWiderThanTheLineWhereItOverflows", "go abcdefgh", DT_WORDBREAK, "abcd", {"go", "abcd", "efgh"}},
                      DrawTextCase{"NotWithoutWordBreak", "one two three", DT_LEFT, "one", {"one two three"}},
                      DrawTextCase{"NotOnASingleLine", "one two three", DT_WORDBREAK | DT_SINGLELINE, "one", {"one two three"}},
                      DrawTextCase{"AtNewlines", "one\r\ntwo", DT_LEFT, "one two", {"one", "two"}},
                      DrawTextCase{"WithoutTheMnemonicMarks", "&Font && Size", DT_SINGLELINE, "", {"Font & Size"}},
                      DrawTextCase{"WithTheMarksUnderNoPrefix", "&Font", DT_SINGLELINE | DT_NOPREFIX, "", {"&Font"}}),
    [](const ::testing::TestParamInfo<DrawTextCase>& info) { return std::string(info.param.name); });

// "Sc&ript:" draws "Script:" with no &, followed by one horizontal line under the r, running from
// the end of "Sc" to the end of "Scr".
TEST_F(PaintTest, TheMnemonicsLetterIsUnderlinedAndNotTheMark)
{
    std::vector<DrawRecord> records;
    SIZE before;
    SIZE through;
    Start("Mnemonic.exe", [&] {
        HDC dc = CreateCompatibleDC(nullptr);
        RECT rect{10, 0, 200, 20};
        DrawText(dc, "Sc&ript:", -1, &rect, DT_SINGLELINE);
        records = *DrawRecordsOf(dc);
        GetTextExtentPoint32(dc, "Sc", 2, &before);
        GetTextExtentPoint32(dc, "Scr", 3, &through);
        DeleteDC(dc);
        return FALSE;
    });
    Desk().Settle();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, "Script:");
    EXPECT_EQ(records[1].kind, "line");
    // The line's x positions are offset by the rectangle's left edge, 10.
    EXPECT_EQ(records[1].points[0].x, 10 + before.cx);
    EXPECT_EQ(records[1].points[1].x, 10 + through.cx);
    EXPECT_EQ(records[1].points[0].y, records[1].points[1].y);
}
