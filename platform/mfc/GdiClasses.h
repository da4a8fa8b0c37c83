/*
 * Wraps drawing handles in objects that give them back when destroyed. CGdiObject subclasses
 * create a font, brush, pen or bitmap into m_hObject and delete it with the object. CDC holds a
 * device context handle and forwards each drawing call to the ui layer with it, while CMemoryDC,
 * CPaintDC and CClientDC each get their context and give it back in their own way. Every wrapper
 * converts to its raw handle type, so it can be passed straight to ui functions.
 */
#pragma once
// The drawing classes: contexts and objects that free what they made.

#include "platform/mfc/Wnd.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Painting.h"

namespace mfc {

class CRect : public RECT {
public:
    CRect() = default;
    CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
    CRect(const RECT& rect) : RECT(rect) {}
    // Moves both edges of each axis by the same amount, so the size is kept: {10, 20, 50, 60}
    // offset by (5, -5) becomes {15, 15, 55, 55}.
    void OffsetRect(LONG x, LONG y)
    {
        left += x;
        right += x;
        top += y;
        bottom += y;
    }
};

class CGdiObject {
public:
    // Every handle created through a subclass is released here through DeleteObject.
    virtual ~CGdiObject() { DeleteObject(); }
    HGDIOBJ m_hObject = nullptr;
    BOOL DeleteObject()
    {
        // Holding nothing gives FALSE, and clearing the handle afterwards keeps the destructor or
        // a second call from deleting it twice.
        if (m_hObject == nullptr) {
            return FALSE;
        }
        const BOOL deleted = ui::DeleteObject(m_hObject);
        m_hObject = nullptr;
        return deleted;
    }
    int GetObject(int size, void* out) const { return ui::GetObject(m_hObject, size, out); }
};

class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONT* font) { return (m_hObject = ToObject(ui::CreateFontIndirect(font))) != nullptr; }
    BOOL CreatePointFont(int tenthsOfPoints, const char* face)
    {
        // Turns tenths of a point into a negative pixel height at a fixed 96 pixels per inch (720
        // tenths per inch). For example, 120 tenths gives -(120 * 96 / 720) = -16, and a negative
        // height asks for the character height rather than the cell height.
        return (m_hObject = ToObject(ui::CreateFont(-(tenthsOfPoints * 96 / 720), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, face))) !=
               nullptr;
    }
    operator HFONT() const { return reinterpret_cast<HFONT>(m_hObject); }
};

class CBrush : public CGdiObject {
public:
    BOOL CreateSolidBrush(COLORREF colour) { return (m_hObject = ToObject(ui::CreateSolidBrush(colour))) != nullptr; }
    operator HBRUSH() const { return reinterpret_cast<HBRUSH>(m_hObject); }
};

class CPen : public CGdiObject {
public:
    BOOL CreatePen(int style, int width, COLORREF colour) { return (m_hObject = ToObject(ui::CreatePen(style, width, colour))) != nullptr; }
    operator HPEN() const { return reinterpret_cast<HPEN>(m_hObject); }
};

class CBitmap : public CGdiObject {
public:
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bits, const void* data)
    {
        return (m_hObject = ToObject(ui::CreateBitmap(width, height, planes, bits, data))) != nullptr;
    }
    operator HBITMAP() const { return reinterpret_cast<HBITMAP>(m_hObject); }
};

class CDC {
public:
    // A plain CDC never releases m_hDC, and each subclass below decides how its context is given
    // back.
    virtual ~CDC() = default;
    HDC m_hDC = nullptr;
    operator HDC() const { return m_hDC; }
    // Returns the object that was selected before, which the caller can select back in.
    HGDIOBJ SelectObject(CGdiObject* object) { return ui::SelectObject(m_hDC, object->m_hObject); }
    HGDIOBJ SelectObject(HGDIOBJ object) { return ui::SelectObject(m_hDC, object); }
    COLORREF SetTextColor(COLORREF colour) { return ui::SetTextColor(m_hDC, colour); }
    COLORREF SetBkColor(COLORREF colour) { return ui::SetBkColor(m_hDC, colour); }
    int SetBkMode(int mode) { return ui::SetBkMode(m_hDC, mode); }
    void MoveTo(int x, int y) { ui::MoveToEx(m_hDC, x, y, nullptr); }
    void LineTo(int x, int y) { ui::LineTo(m_hDC, x, y); }
    void FillRect(const RECT* rect, CBrush* brush) { ui::FillRect(m_hDC, rect, *brush); }
    void TextOut(int x, int y, const char* text) { ui::TextOut(m_hDC, x, y, text, -1); }
    int DrawText(const char* text, RECT* rect, UINT format) { return ui::DrawText(m_hDC, text, -1, rect, format); }
    BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop)
    {
        return ui::BitBlt(m_hDC, x, y, width, height, source->m_hDC, sx, sy, rop);
    }
    SIZE GetTextExtent(const char* text) const
    {
        SIZE size;
        ui::GetTextExtentPoint32(m_hDC, text, -1, &size);
        return size;
    }
    BOOL CreateCompatibleDC(CDC* other)
    {
        // A null other passes a null handle through.
        m_hDC = ui::CreateCompatibleDC(other == nullptr ? nullptr : other->m_hDC);
        // Marks the context as made here, and only CMemoryDC's destructor acts on this flag.
        mOwned = true;
        return m_hDC != nullptr;
    }

protected:
    bool mOwned = false;
    friend class CMemoryDC;
};

// A memory context made with CreateCompatibleDC, deleted with the object.
class CMemoryDC : public CDC {
public:
    ~CMemoryDC() override
    {
        // Deletes only a context that CreateCompatibleDC made, never one assigned to m_hDC
        // directly.
        if (mOwned && m_hDC != nullptr) {
            ui::DeleteDC(m_hDC);
        }
    }
};

class CPaintDC : public CDC {
public:
    // BeginPaint at construction and EndPaint at destruction bracket one paint cycle, so the
    // object belongs on the stack of a paint handler. m_ps holds what BeginPaint filled in.
    explicit CPaintDC(CWnd* wnd) : mWnd(wnd->m_hWnd) { m_hDC = ui::BeginPaint(mWnd, &m_ps); }
    ~CPaintDC() override { ui::EndPaint(mWnd, &m_ps); }
    PAINTSTRUCT m_ps;

private:
    HWND mWnd;
};

class CClientDC : public CDC {
public:
    // A null window passes a null handle to both GetDC and ReleaseDC.
    explicit CClientDC(CWnd* wnd) : mWnd(wnd == nullptr ? nullptr : wnd->m_hWnd) { m_hDC = ui::GetDC(mWnd); }
    ~CClientDC() override { ui::ReleaseDC(mWnd, m_hDC); }

private:
    HWND mWnd;
};

} // namespace mfc
