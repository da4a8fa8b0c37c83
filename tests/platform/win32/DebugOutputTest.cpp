// Debug output: each process keeps its own lines, in order, in either width.
#include "platform/win32/DebugOutput.h"
#include "platform/win32/UserProcess.h"
#include "tests/platform/win32/TestDriver.h"

#include <gtest/gtest.h>

using namespace win32;
using win32test::TestMachine;

// Text is split into lines at each newline. Narrow pieces with no newline join into one line, and
// the trailing "no end yet" stays unfinished, so it is not in Lines(). The null pointer adds no
// line.
TEST(DebugOutputTest, LinesKeepTheirOrderInBothWidthsAndEachProcessHasItsOwn)
{
    TestMachine machine;
    UserProcess first(machine.mKernel);
    UserProcess second(machine.mKernel);
    first.Run([] {
        OutputDebugStringA("Before add\n");
        OutputDebugStringA("mBrioHandleList[");
        OutputDebugStringA("0]= -1\n");
        OutputDebugStringW(u"Gr\u00fc\u00dfe \u266a \U0001F3B9\n");
        OutputDebugStringA("no end yet");
        OutputDebugStringA(nullptr);
    });
    // The second process's line goes only to its own buffer and never into the first's.
    second.Run([] { OutputDebugString(u"second\n"); });
    EXPECT_EQ(first.DebugOutput().Lines(),
              (std::vector<std::string>{"Before add", "mBrioHandleList[0]= -1", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x99\xAA \xF0\x9F\x8E\xB9"}));
    // TakeLines returns the finished lines and empties the buffer, as the next check shows.
    EXPECT_EQ(second.DebugOutput().TakeLines(), std::vector<std::string>{"second"});
    EXPECT_TRUE(second.DebugOutput().Lines().empty());
}

TEST(DebugOutputTest, AnUnpairedSurrogateBecomesTheReplacementCharacter)
{
    // A high surrogate with no low one after it becomes the replacement character, and the
    // following x is kept. A low surrogate standing alone is replaced the same way.
    EXPECT_EQ(Utf8Of(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(Utf8Of(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}
