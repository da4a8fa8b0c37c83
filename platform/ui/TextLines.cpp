/*
 * Turns a DrawText string into measured lines. Unless DT_NOPREFIX is set, the ampersand marks are
 * stripped first and the mnemonic's byte offset in the plain text is kept. Without DT_SINGLELINE
 * the text is split at each '\n', dropping a '\r' before it, and with DT_WORDBREAK each paragraph
 * goes through LineBreaker, which tries candidate lines with MeasureText. Each resulting piece is
 * then copied out and measured, and it gets the underline offset if the mnemonic falls inside it.
 */
#include "platform/ui/TextLines.h"

#include "platform/ui/Fonts.h"
#include "platform/ui/controls/Utf8.h"

namespace ui {

namespace {

// "&x" marks x as the mnemonic; "&&" is one "&".
std::string WithoutMarks(const std::string& text, int32_t& mnemonic)
{
    std::string plain;
    mnemonic = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '&' as the last character has nothing to mark and is kept as itself; only the first
        // marked letter becomes the mnemonic, so "&a&b" gives "ab" with mnemonic 0.
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != '&' && mnemonic < 0) {
                mnemonic = int32_t(plain.size());
            }
        }
        plain += text[i];
    }
    return plain;
}

size_t NextCharacter(const std::string& text, size_t at)
{
    // Steps over UTF-8 continuation bytes so that a cut never splits a character.
    do {
        ++at;
    } while (at < text.size() && Continuation(text[at]));
    return at;
}

struct Piece {
    size_t start = 0;
    size_t end = 0;
};

class LineBreaker {
public:
    LineBreaker(const LOGFONT& font, const std::string& text, LONG width) : mFont(font), mText(text), mWidth(width) {}

    // The lines of one paragraph [start, end): broken at spaces, and a word
    // wider than the width where it overflows.
    void Break(size_t start, size_t end, std::vector<Piece>& lines) const
    {
        size_t lineStart = start;
        size_t lineEnd = start;
        size_t at = start;
        while (at < end) {
            size_t wordEnd = at;
            while (wordEnd < end && mText[wordEnd] != ' ') {
                ++wordEnd;
            }
            // A word that would overflow a non-empty line starts a new one: if "ab" fits but "ab
            // cd" does not, "ab cd" becomes the lines "ab" and "cd".
            if (lineEnd > lineStart && !Fits(lineStart, wordEnd)) {
                lines.push_back({lineStart, lineEnd});
                lineStart = at;
            }
            if (!Fits(lineStart, wordEnd)) {
                lineStart = SplitLongWord(lineStart, wordEnd, lines);
            }
            lineEnd = wordEnd;
            at = wordEnd;
            while (at < end && mText[at] == ' ') {
                ++at;
            }
        }
        // Lines end at a word's end, so the spaces before a break are dropped; an empty paragraph
        // still yields one empty line.
        lines.push_back({lineStart, lineEnd});
    }

private:
    bool Fits(size_t start, size_t end) const { return MeasureText(mFont, mText.substr(start, end - start)).cx <= mWidth; }

    // Whole lines of as many characters as fit (at least one each); returns
    // where the rest of the word starts.
    size_t SplitLongWord(size_t start, size_t end, std::vector<Piece>& lines) const
    {
        while (!Fits(start, end)) {
            // Each line takes at least one character, even one wider than the width, so the loop
            // always advances.
            size_t cut = NextCharacter(mText, start);
            for (size_t next = NextCharacter(mText, cut); next <= end && Fits(start, next); next = NextCharacter(mText, next)) {
                cut = next;
            }
            lines.push_back({start, cut});
            start = cut;
        }
        return start;
    }

    const LOGFONT& mFont;
    const std::string& mText;
    LONG mWidth;
};

} // namespace

std::vector<TextLine> LayOutText(const LOGFONT& font, const std::string& text, UINT format, LONG width)
{
    int32_t mnemonic = -1;
    const std::string plain = (format & DT_NOPREFIX) ? text : WithoutMarks(text, mnemonic);
    std::vector<Piece> pieces;
    if (format & DT_SINGLELINE) {
        pieces.push_back({0, plain.size()});
    } else {
        const LineBreaker breaker(font, plain, width);
        size_t start = 0;
        while (true) {
            const size_t newline = plain.find('\n', start);
            const size_t end = newline == std::string::npos ? plain.size() : newline;
            const size_t textEnd = end > start && plain[end - 1] == '\r' ? end - 1 : end;
            if (format & DT_WORDBREAK) {
                breaker.Break(start, textEnd, pieces);
            } else {
                pieces.push_back({start, textEnd});
            }
            if (newline == std::string::npos) {
                break;
            }
            start = newline + 1;
        }
    }
    std::vector<TextLine> lines;
    for (const Piece& piece : pieces) {
        TextLine line;
        line.text = plain.substr(piece.start, piece.end - piece.start);
        line.size = MeasureText(font, line.text);
        // A mnemonic that sits on a space dropped at a line break falls in no piece and underlines
        // nothing.
        if (mnemonic >= 0 && size_t(mnemonic) >= piece.start && size_t(mnemonic) < piece.end) {
            line.underline = int32_t(size_t(mnemonic) - piece.start);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace ui
