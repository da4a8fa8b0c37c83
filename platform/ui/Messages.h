/*
 * Defines the window system's numbers as inline constexpr constants in namespace ui, so every
 * source that includes the header shares one definition of each. The numbers are grouped by the
 * call or message that uses them. Some groups are bit flags to be ORed, and others are codes
 * compared whole; the comments below say which. Every message number here stays below WM_USER,
 * which leaves WM_USER upward to programs and 0xC000 upward to registered messages.
 */
#pragma once
// Every message, notification, style and flag number of the window system.
// The few numbers programs depend on by value keep those values; the rest are
// this stand-in's own, its fixed messages below WM_USER.

#include "platform/ui/Types.h"

namespace ui {

// Fixed messages.
inline constexpr UINT WM_NULL = 0x000;
// Fixed messages run up from 0x001 with gaps; for example, nothing is defined from 0x01B to 0x01F.
inline constexpr UINT WM_CREATE = 0x001;
inline constexpr UINT WM_DESTROY = 0x002;
inline constexpr UINT WM_MOVE = 0x003;
inline constexpr UINT WM_SIZE = 0x004;
inline constexpr UINT WM_ACTIVATE = 0x005;
inline constexpr UINT WM_SETFOCUS = 0x006;
inline constexpr UINT WM_KILLFOCUS = 0x007;
inline constexpr UINT WM_ENABLE = 0x008;
inline constexpr UINT WM_SETTEXT = 0x009;
inline constexpr UINT WM_GETTEXT = 0x00A;
inline constexpr UINT WM_GETTEXTLENGTH = 0x00B;
inline constexpr UINT WM_PAINT = 0x00C;
inline constexpr UINT WM_CLOSE = 0x00D;
inline constexpr UINT WM_QUIT = 0x00E;
inline constexpr UINT WM_ERASEBKGND = 0x00F;
inline constexpr UINT WM_SHOWWINDOW = 0x010;
inline constexpr UINT WM_SETCURSOR = 0x011;
inline constexpr UINT WM_WINDOWPOSCHANGING = 0x012;
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x013;
inline constexpr UINT WM_SETFONT = 0x014;
inline constexpr UINT WM_GETFONT = 0x015;
inline constexpr UINT WM_SETICON = 0x016;
inline constexpr UINT WM_NCCREATE = 0x017;
inline constexpr UINT WM_NCDESTROY = 0x018;
inline constexpr UINT WM_GETDLGCODE = 0x019;
inline constexpr UINT WM_NEXTDLGCTL = 0x01A;
// Keyboard messages start a new block at 0x020, and WM_INITDIALOG, the command messages and the
// scroll messages follow in the same block.
inline constexpr UINT WM_KEYDOWN = 0x020;
inline constexpr UINT WM_KEYUP = 0x021;
inline constexpr UINT WM_CHAR = 0x022;
inline constexpr UINT WM_INITDIALOG = 0x023;
inline constexpr UINT WM_COMMAND = 0x024;
inline constexpr UINT WM_SYSCOMMAND = 0x025;
inline constexpr UINT WM_TIMER = 0x026;
inline constexpr UINT WM_HSCROLL = 0x027;
inline constexpr UINT WM_VSCROLL = 0x028;
inline constexpr UINT WM_NOTIFY = 0x029;
// The seven WM_CTLCOLOR messages are contiguous, from 0x030 to 0x036, so one range test from
// WM_CTLCOLORMSGBOX to WM_CTLCOLORSTATIC covers them all.
inline constexpr UINT WM_CTLCOLORMSGBOX = 0x030;
inline constexpr UINT WM_CTLCOLOREDIT = 0x031;
inline constexpr UINT WM_CTLCOLORLISTBOX = 0x032;
inline constexpr UINT WM_CTLCOLORBTN = 0x033;
inline constexpr UINT WM_CTLCOLORDLG = 0x034;
inline constexpr UINT WM_CTLCOLORSCROLLBAR = 0x035;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x036;
// Mouse messages take 0x040 to 0x043; button-down, button-up and double-click are separate
// numbers, not flags.
inline constexpr UINT WM_MOUSEMOVE = 0x040;
inline constexpr UINT WM_LBUTTONDOWN = 0x041;
inline constexpr UINT WM_LBUTTONUP = 0x042;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x043;
inline constexpr UINT WM_PASTE = 0x050;
inline constexpr UINT WM_DEVICECHANGE = 0x060;
inline constexpr UINT WM_NCHITTEST = 0x062;
inline constexpr UINT WM_CAPTURECHANGED = 0x063;

// Controls' messages.
inline constexpr UINT BM_GETCHECK = 0x0F0;
// Each control family has its own block below WM_USER: buttons and statics at 0x0F0, edits at
// 0x100, combo boxes at 0x140, sliders at 0x180, up-downs at 0x1A0, tabs at 0x1C0, tooltips at
// 0x1E0 and dialogs at 0x200.
inline constexpr UINT BM_SETCHECK = 0x0F1;
inline constexpr UINT BM_SETSTYLE = 0x0F4;
inline constexpr UINT BM_CLICK = 0x0F5;
inline constexpr UINT STM_SETIMAGE = 0x0F8;
inline constexpr UINT STM_GETIMAGE = 0x0F9;
inline constexpr UINT EM_GETSEL = 0x100;
inline constexpr UINT EM_SETSEL = 0x101;
inline constexpr UINT EM_LIMITTEXT = 0x102;
inline constexpr UINT EM_GETLIMITTEXT = 0x103;
inline constexpr UINT EM_REPLACESEL = 0x104;
inline constexpr UINT EM_SETREADONLY = 0x105;
inline constexpr UINT EM_SCROLLCARET = 0x106;
inline constexpr UINT CB_ADDSTRING = 0x140;
inline constexpr UINT CB_DELETESTRING = 0x141;
inline constexpr UINT CB_GETCOUNT = 0x142;
inline constexpr UINT CB_GETCURSEL = 0x143;
inline constexpr UINT CB_GETLBTEXT = 0x144;
inline constexpr UINT CB_GETLBTEXTLEN = 0x145;
inline constexpr UINT CB_INSERTSTRING = 0x146;
inline constexpr UINT CB_RESETCONTENT = 0x147;
inline constexpr UINT CB_FINDSTRINGEXACT = 0x148;
inline constexpr UINT CB_SETCURSEL = 0x149;
inline constexpr UINT CB_GETITEMDATA = 0x14A;
inline constexpr UINT CB_SETITEMDATA = 0x14B;
inline constexpr UINT CB_GETTOPINDEX = 0x15B;
inline constexpr UINT CB_SETTOPINDEX = 0x15C;
inline constexpr UINT TBM_GETPOS = 0x180;
inline constexpr UINT TBM_GETRANGEMIN = 0x181;
inline constexpr UINT TBM_GETRANGEMAX = 0x182;
inline constexpr UINT TBM_SETPOS = 0x183;
inline constexpr UINT TBM_SETRANGE = 0x184;
inline constexpr UINT TBM_SETRANGEMIN = 0x185;
inline constexpr UINT TBM_SETRANGEMAX = 0x186;
inline constexpr UINT TBM_SETTICFREQ = 0x187;
inline constexpr UINT TBM_SETPAGESIZE = 0x188;
inline constexpr UINT TBM_SETTIC = 0x189;
inline constexpr UINT TBM_CLEARTICS = 0x18A;
inline constexpr UINT TBM_GETNUMTICS = 0x18B;
inline constexpr UINT UDM_SETRANGE = 0x1A0;
inline constexpr UINT UDM_GETRANGE = 0x1A1;
inline constexpr UINT UDM_SETPOS = 0x1A2;
inline constexpr UINT UDM_GETPOS = 0x1A3;
inline constexpr UINT UDM_SETBUDDY = 0x1A4;
inline constexpr UINT UDM_GETBUDDY = 0x1A5;
// The 32-bit range and position messages are numbers separate from UDM_SETRANGE and UDM_SETPOS,
// not flags added to them.
inline constexpr UINT UDM_SETRANGE32 = 0x1A6;
inline constexpr UINT UDM_GETRANGE32 = 0x1A7;
inline constexpr UINT UDM_SETPOS32 = 0x1A8;
inline constexpr UINT UDM_GETPOS32 = 0x1A9;
inline constexpr UINT TCM_GETITEMCOUNT = 0x1C0;
inline constexpr UINT TCM_INSERTITEM = 0x1C1;
inline constexpr UINT TCM_DELETEALLITEMS = 0x1C2;
inline constexpr UINT TCM_GETCURSEL = 0x1C3;
inline constexpr UINT TCM_SETCURSEL = 0x1C4;
inline constexpr UINT TCM_GETITEMRECT = 0x1C5;
inline constexpr UINT TCM_ADJUSTRECT = 0x1C6;
inline constexpr UINT TTM_ADDTOOL = 0x1E0;
inline constexpr UINT TTM_DELTOOL = 0x1E1;
inline constexpr UINT TTM_GETTOOLCOUNT = 0x1E2;
inline constexpr UINT TTM_ACTIVATE = 0x1E3;
inline constexpr UINT TTM_GETTEXT = 0x1E4;
inline constexpr UINT TTM_UPDATETIPTEXT = 0x1E5;
inline constexpr UINT TTM_RELAYEVENT = 0x1E6;
inline constexpr UINT DM_GETDEFID = 0x200;
inline constexpr UINT DM_SETDEFID = 0x201;
// The user's own acts on controls, as the input reaches them.
inline constexpr UINT WM_STANDIN_CHOOSE = 0x300;
// These share a block at 0x300, clear of every control block above and of WM_USER.
inline constexpr UINT WM_STANDIN_DRAG = 0x301;
inline constexpr UINT WM_STANDIN_ARROW = 0x302;

inline constexpr UINT WM_KICKIDLE = 0x36A;
// Programs number their own messages from here up to kFirstRegisteredMessage, so those numbers
// cannot clash with any fixed or control message above.
inline constexpr UINT WM_USER = 0x400;

// Registered messages take ids from here.
inline constexpr UINT kFirstRegisteredMessage = 0xC000;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
// Styles are bit flags in one DWORD. WS_OVERLAPPED is 0, so style & WS_OVERLAPPED is always false;
// that style is chosen by leaving out WS_POPUP and WS_CHILD.
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
// WS_CAPTION is two bits, WS_BORDER | WS_DLGFRAME (0x00800000 | 0x00400000). Test it with (style &
// WS_CAPTION) == WS_CAPTION, because a plain nonzero test is true for a border alone.
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
// Equals 0x00CC0000: the caption 0x00C00000, the system menu 0x00080000 and the thick frame
// 0x00040000.
inline constexpr DWORD WS_OVERLAPPEDWINDOW = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
// Extended styles are read from their own field (GWL_EXSTYLE), and WS_EX_CONTROLPARENT uses the
// same bit as WS_TABSTOP.
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;

// CreateWindowEx: the position the system picks.
inline constexpr int32_t CW_USEDEFAULT = int32_t(0x80000000);

// ShowWindow.
inline constexpr int32_t SW_HIDE = 0;
// ShowWindow commands are whole codes, not flags; 7 is not defined here.
inline constexpr int32_t SW_SHOWNORMAL = 1;
inline constexpr int32_t SW_SHOWMINIMIZED = 2;
inline constexpr int32_t SW_SHOWMAXIMIZED = 3;
inline constexpr int32_t SW_SHOWNOACTIVATE = 4;
inline constexpr int32_t SW_SHOW = 5;
inline constexpr int32_t SW_MINIMIZE = 6;
inline constexpr int32_t SW_SHOWNA = 8;
inline constexpr int32_t SW_RESTORE = 9;

// SetWindowPos.
inline constexpr UINT SWP_NOSIZE = 0x0001;
// SetWindowPos flags are single bits ORed together; 0x0020 is not used here.
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
// These insert-after values are fixed pseudo-handles made with reinterpret_cast. A constant
// expression cannot contain that cast, so they are inline const rather than constexpr. HWND_TOP is
// nullptr.
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(intptr_t(1));
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(intptr_t(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(intptr_t(-2));

// GetWindow.
inline constexpr UINT GW_HWNDFIRST = 0;
// GetWindow relations are whole codes from 0 to 5.
inline constexpr UINT GW_HWNDLAST = 1;
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;

// Get/SetWindowLongPtr.
inline constexpr int32_t GWLP_WNDPROC = -4;
// Window-long indexes are negative, while the dialog slots DWLP_MSGRESULT and DWLP_USER are
// non-negative offsets, so the two sets never overlap.
inline constexpr int32_t GWLP_ID = -12;
inline constexpr int32_t GWL_STYLE = -16;
inline constexpr int32_t GWL_EXSTYLE = -20;
inline constexpr int32_t GWLP_USERDATA = -21;
inline constexpr int32_t DWLP_MSGRESULT = 0;
inline constexpr int32_t DWLP_USER = 16;

// SendMessageTimeout.
inline constexpr UINT SMTO_NORMAL = 0x0000;
// SMTO_NORMAL is 0, so it means only that neither of these two flags is set.
inline constexpr UINT SMTO_BLOCK = 0x0001;
inline constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

// PeekMessage.
inline constexpr UINT PM_NOREMOVE = 0x0000;
// PM_NOREMOVE is 0, so a peek removes a message only when the PM_REMOVE bit is set.
inline constexpr UINT PM_REMOVE = 0x0001;

// Control styles.
inline constexpr DWORD BS_PUSHBUTTON = 0x0;
// The BS_ values up to 0xB are type codes, compared after masking with BS_TYPEMASK, not ORed
// flags. BS_PUSHLIKE lies outside the mask and can be combined with any type.
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
inline constexpr DWORD BS_CHECKBOX = 0x2;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x3;
inline constexpr DWORD BS_RADIOBUTTON = 0x4;
inline constexpr DWORD BS_GROUPBOX = 0x7;
inline constexpr DWORD BS_USERBUTTON = 0x8;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
inline constexpr DWORD BS_OWNERDRAW = 0xB;
inline constexpr DWORD BS_TYPEMASK = 0xF;
inline constexpr DWORD BS_PUSHLIKE = 0x1000;
// Static types are likewise codes under SS_TYPEMASK (0x1F); for example, SS_BITMAP is 0xE.
// SS_NOTIFY and SS_CENTERIMAGE are bits above the mask.
inline constexpr DWORD SS_LEFT = 0x0;
inline constexpr DWORD SS_CENTER = 0x1;
inline constexpr DWORD SS_RIGHT = 0x2;
inline constexpr DWORD SS_LEFTNOWORDWRAP = 0xC;
inline constexpr DWORD SS_BITMAP = 0xE;
inline constexpr DWORD SS_TYPEMASK = 0x1F;
inline constexpr DWORD SS_NOTIFY = 0x100;
inline constexpr DWORD SS_CENTERIMAGE = 0x200;
// The edit, combo, slider and up-down styles are bits, except that CBS_SIMPLE (0x1) and
// CBS_DROPDOWNLIST (0x3) share bit 0x1 and are told apart by the low two bits.
inline constexpr DWORD ES_AUTOHSCROLL = 0x80;
inline constexpr DWORD ES_READONLY = 0x800;
inline constexpr DWORD CBS_SIMPLE = 0x1;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x3;
inline constexpr DWORD CBS_OWNERDRAWFIXED = 0x10;
inline constexpr DWORD CBS_AUTOHSCROLL = 0x40;
inline constexpr DWORD CBS_SORT = 0x100;
inline constexpr DWORD CBS_HASSTRINGS = 0x200;
inline constexpr DWORD CBS_DISABLENOSCROLL = 0x800;
inline constexpr DWORD TBS_AUTOTICKS = 0x1;
inline constexpr DWORD TBS_VERT = 0x2;
inline constexpr DWORD TBS_NOTICKS = 0x10;
inline constexpr DWORD UDS_WRAP = 0x1;
inline constexpr DWORD UDS_SETBUDDYINT = 0x2;
inline constexpr DWORD UDS_ALIGNRIGHT = 0x4;
inline constexpr DWORD UDS_AUTOBUDDY = 0x10;
inline constexpr DWORD UDS_ARROWKEYS = 0x20;
inline constexpr DWORD UDS_NOTHOUSANDS = 0x80;
inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD DS_SETFONT = 0x40;
inline constexpr DWORD DS_CONTROL = 0x400;

// Check states.
inline constexpr WPARAM BST_UNCHECKED = 0;
inline constexpr WPARAM BST_CHECKED = 1;

// Results of the controls' queries.
inline constexpr LRESULT CB_ERR = -1;

// Scroll codes a slider or an up-down sends.
inline constexpr WORD TB_LINEUP = 0;
// SB_THUMBPOSITION has the same value, 4, as TB_THUMBPOSITION further down, so either name matches
// a thumb-position scroll code.
inline constexpr WORD TB_LINEDOWN = 1;
inline constexpr WORD SB_THUMBPOSITION = 4;

// Notification codes carried by WM_NOTIFY.
inline constexpr UINT UDN_DELTAPOS = UINT(-722);
// Negative notification codes are stored as UINT and wrap to large values; for example,
// UDN_DELTAPOS is 2^32 - 722. Compare them against UINT values so that the wrap matches.
inline constexpr UINT TCN_SELCHANGE = UINT(-551);
inline constexpr UINT TCN_SELCHANGING = UINT(-552);
// STN_CLICKED is 0, the same as BN_CLICKED, so the notification code alone does not tell a static
// from a button.
inline constexpr WORD STN_CLICKED = 0;

// Hit-test answers.
inline constexpr LRESULT HTTRANSPARENT = -1;
inline constexpr LRESULT HTCLIENT = 1;

// Commands and notifications.
inline constexpr int32_t IDOK = 1;
// Dialog results are whole codes; 8 is not defined here.
inline constexpr int32_t IDCANCEL = 2;
inline constexpr int32_t IDABORT = 3;
inline constexpr int32_t IDRETRY = 4;
inline constexpr int32_t IDIGNORE = 5;
inline constexpr int32_t IDYES = 6;
inline constexpr int32_t IDNO = 7;
inline constexpr int32_t IDHELP = 9;
inline constexpr int32_t ID_APPLY_NOW = 0x3021;
inline constexpr UINT SC_CLOSE = 0xF060;
inline constexpr UINT SC_RESTORE = 0xF120;
inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD CBN_SELCHANGE = 1;
// The edit notifications are multiples of 0x100, while the button, combo and slider notifications
// are small numbers.
inline constexpr WORD EN_SETFOCUS = 0x0100;
inline constexpr WORD EN_KILLFOCUS = 0x0200;
inline constexpr WORD EN_CHANGE = 0x0300;
inline constexpr WORD BN_SETFOCUS = 6;
inline constexpr WORD BN_KILLFOCUS = 7;
// These are slider scroll codes, used alongside TB_LINEUP and TB_LINEDOWN above.
inline constexpr WORD TB_THUMBPOSITION = 4;
inline constexpr WORD TB_THUMBTRACK = 5;
inline constexpr WORD TB_ENDTRACK = 8;

// Device changes.
using win32::DBT_DEVICEARRIVAL;
using win32::DBT_DEVICEREMOVECOMPLETE;
using win32::DBT_DEVTYP_DEVICEINTERFACE;
using win32::DEV_BROADCAST_DEVICEINTERFACE;
using win32::DEV_BROADCAST_HDR;
using win32::DEVICE_NOTIFY_WINDOW_HANDLE;
// With lParam 0, to every top-level window when the set of devices changed.
inline constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;

// Virtual keys.
inline constexpr int32_t VK_LBUTTON = 0x01;
// Virtual keys are whole codes, not flags.
inline constexpr int32_t VK_BACK = 0x08;
inline constexpr int32_t VK_TAB = 0x09;
inline constexpr int32_t VK_RETURN = 0x0D;
inline constexpr int32_t VK_SHIFT = 0x10;
inline constexpr int32_t VK_CONTROL = 0x11;
inline constexpr int32_t VK_ESCAPE = 0x1B;
inline constexpr int32_t VK_SPACE = 0x20;
inline constexpr int32_t VK_LEFT = 0x25;
inline constexpr int32_t VK_UP = 0x26;
inline constexpr int32_t VK_RIGHT = 0x27;
inline constexpr int32_t VK_DOWN = 0x28;

// Dialog codes.
inline constexpr UINT DLGC_WANTARROWS = 0x0001;
// Dialog codes are single bits, so a control may answer with several ORed together, such as
// DLGC_WANTARROWS | DLGC_WANTCHARS (0x0081).
inline constexpr UINT DLGC_WANTTAB = 0x0002;
inline constexpr UINT DLGC_WANTALLKEYS = 0x0004;
inline constexpr UINT DLGC_HASSETSEL = 0x0008;
inline constexpr UINT DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr UINT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr UINT DLGC_RADIOBUTTON = 0x0040;
inline constexpr UINT DLGC_WANTCHARS = 0x0080;
inline constexpr UINT DLGC_STATIC = 0x0100;
inline constexpr UINT DLGC_BUTTON = 0x2000;

// Last errors of the window system.
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
// These are whole error codes, compared with the stored last error; they are not bits.
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;

} // namespace ui
