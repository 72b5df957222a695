// Plain types and constants of the window services: handles, messages,
// styles, resource names and the list-view control's records. Both the
// window services and the window backend use them; types only.
#pragma once

#include "platform/types/windef.h"

#define CALLBACK

// Each handle type points to its own struct, so passing an HDC where an HWND is expected fails to
// compile. HCURSOR is the exception: it is the same type as HICON.
struct HWND__;
typedef HWND__* HWND;
struct HICON__;
typedef HICON__* HICON;
typedef HICON HCURSOR;
struct HDC__;
typedef HDC__* HDC;

struct POINT {
  LONG x;
  LONG y;
};
typedef POINT* LPPOINT;

// Holds edges, not a size. A client area 200 wide and 100 high is {0, 0, 200, 100}: the width is
// right - left, and column 200 already lies outside.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
};

// Comes first in NMLISTVIEW, so code holding a pointer to either can read code through this type
// and cast to the larger record once the code is known.
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};
typedef NMHDR* LPNMHDR;

// Resource names are either strings or small numbers in the pointer.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
// True for values up to 65535, and for a null pointer too, which then reads as resource number 0.
// Test this before treating a name as a string.
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

typedef ULONG_PTR DWORD_PTR;
// C casts on purpose: these take numbers and resource-name pointers alike.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xFFFF))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xFFFF))
// The WORD casts keep a negative low half from spilling into the high one: MAKELONG(-1, 2) is
// 0x0002FFFF.
#define MAKELONG(a, b) \
  (static_cast<LONG>(static_cast<DWORD>(static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
// The DWORD step stops sign extension where WPARAM has 64 bits: a high half of 0x8000 makes
// MAKELONG negative, yet the result stays 0x80000000.
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
// Signed client coordinates out of a mouse message's lParam.
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
// The cast to short restores the sign, as a captured mouse can lie above or left of the window:
// 0xFFFB becomes -5, not 65531.
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))

// Window messages.
enum : UINT {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_ERASEBKGND = 0x0014,
  WM_ACTIVATEAPP = 0x001C,
  WM_SETCURSOR = 0x0020,
  WM_ICONERASEBKGND = 0x0027,
  WM_QUERYDRAGICON = 0x0037,
  WM_NOTIFY = 0x004E,
  WM_GETICON = 0x007F,
  WM_SETICON = 0x0080,
  WM_KEYDOWN = 0x0100,
  WM_INITDIALOG = 0x0110,
  WM_COMMAND = 0x0111,
  WM_SYSCOMMAND = 0x0112,
  WM_TIMER = 0x0113,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_USER = 0x0400,
};

// Key and button flags of mouse messages.
enum : UINT {
  MK_LBUTTON = 0x0001,
  MK_RBUTTON = 0x0002,
  MK_SHIFT = 0x0004,
  MK_CONTROL = 0x0008,
  MK_MBUTTON = 0x0010,
};

// Command identifiers.
enum : int {
  IDOK = 1,
  IDCANCEL = 2,
};
#define IDC_STATIC (-1)
#define ID_HELP 0xE146  // 57670

#define ICON_SMALL 0
#define ICON_BIG 1

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

// Styles the layer reads from dialog templates.
enum : DWORD {
  WS_POPUP = 0x80000000,
  WS_CHILD = 0x40000000,
  WS_MINIMIZE = 0x20000000,
  WS_VISIBLE = 0x10000000,
  WS_DISABLED = 0x08000000,
  // Includes the WS_BORDER bit, so a test for a caption must compare the whole mask; a nonzero AND
  // also matches a window with just a border.
  WS_CAPTION = 0x00C00000,
  WS_BORDER = 0x00800000,
  WS_SYSMENU = 0x00080000,
  WS_THICKFRAME = 0x00040000,
  WS_GROUP = 0x00020000,
  WS_TABSTOP = 0x00010000,
  // Same bit as WS_GROUP, as WS_MAXIMIZEBOX is the same as WS_TABSTOP. Which meaning holds depends
  // on whether the style belongs to a control or to a framed window.
  WS_MINIMIZEBOX = 0x00020000,
  WS_MAXIMIZEBOX = 0x00010000,
  // An extended style, kept apart from the ordinary ones: its value equals WS_THICKFRAME.
  WS_EX_APPWINDOW = 0x00040000,
  DS_ABSALIGN = 0x0001,
  DS_SETFONT = 0x0040,
  DS_MODALFRAME = 0x0080,
  DS_FIXEDSYS = 0x0008,
  DS_CENTER = 0x0800,
  DS_CENTERMOUSE = 0x1000,
  SS_LEFT = 0x0000,
  SS_CENTER = 0x0001,
  SS_RIGHT = 0x0002,
  SS_ICON = 0x0003,
  // The low five bits hold one type number, not flags. SS_ICON (3) equals SS_CENTER | SS_RIGHT, so
  // mask first and then compare for equality.
  SS_TYPEMASK = 0x001F,
  SS_LEFTNOWORDWRAP = 0x000C,
  SS_NOPREFIX = 0x0080,
  SS_NOTIFY = 0x0100,
  SS_REALSIZEIMAGE = 0x0800,
};

// System metrics.
enum : int {
  SM_CXSCREEN = 0,
  SM_CYSCREEN = 1,
  SM_CXICON = 11,
  SM_CYICON = 12,
  SM_CXSMICON = 49,
  SM_CYSMICON = 50,
};

// Stock cursors and icons (resource numbers with no module).
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_SIZEALL MAKEINTRESOURCE(32646)
#define IDC_NO MAKEINTRESOURCE(32648)
#define IDC_HAND MAKEINTRESOURCE(32649)
#define IDI_APPLICATION MAKEINTRESOURCE(32512)

typedef void(CALLBACK* TIMERPROC)(HWND hwnd, UINT message, UINT_PTR idEvent, DWORD time);

// List-view control ("SysListView32").
#define WC_LISTVIEWA "SysListView32"

enum : UINT {
  LVM_FIRST = 0x1000,
  LVM_GETITEMCOUNT = LVM_FIRST + 4,
  LVM_INSERTITEMA = LVM_FIRST + 7,
  LVM_DELETEITEM = LVM_FIRST + 8,
  LVM_DELETEALLITEMS = LVM_FIRST + 9,
  LVM_GETNEXTITEM = LVM_FIRST + 12,
  LVM_ENSUREVISIBLE = LVM_FIRST + 19,
  LVM_GETCOLUMNA = LVM_FIRST + 25,
  LVM_INSERTCOLUMNA = LVM_FIRST + 27,
  LVM_GETCOLUMNWIDTH = LVM_FIRST + 29,
  LVM_GETTOPINDEX = LVM_FIRST + 39,
  LVM_SETITEMSTATE = LVM_FIRST + 43,
  LVM_GETITEMSTATE = LVM_FIRST + 44,
  LVM_GETITEMTEXTA = LVM_FIRST + 45,
  LVM_SETITEMTEXTA = LVM_FIRST + 46,
  LVM_INSERTITEM = LVM_INSERTITEMA,
  LVM_GETCOLUMN = LVM_GETCOLUMNA,
  LVM_INSERTCOLUMN = LVM_INSERTCOLUMNA,
  LVM_GETITEMTEXT = LVM_GETITEMTEXTA,
  LVM_SETITEMTEXT = LVM_SETITEMTEXTA,
};

// Notification codes are small negative numbers carried as UINT.
#define LVN_FIRST (0U - 100U)
// Unsigned wraparound gives 0xFFFFFF9C here, which compares directly with the unsigned NMHDR code.
#define LVN_ITEMCHANGING (LVN_FIRST - 0)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)

// Several separate flag sets share these values: 0x0002 is LVIF_IMAGE, LVIS_SELECTED,
// LVNI_SELECTED or LVCF_WIDTH, depending on the field or message it goes with.
enum : UINT {
  LVIF_TEXT = 0x0001,
  LVIF_IMAGE = 0x0002,
  LVIF_PARAM = 0x0004,
  LVIF_STATE = 0x0008,
  LVIS_FOCUSED = 0x0001,
  LVIS_SELECTED = 0x0002,
  LVNI_ALL = 0x0000,
  LVNI_FOCUSED = 0x0001,
  LVNI_SELECTED = 0x0002,
  LVCF_FMT = 0x0001,
  LVCF_WIDTH = 0x0002,
  LVCF_TEXT = 0x0004,
  LVCF_SUBITEM = 0x0008,
  LVS_REPORT = 0x0001,
  LVS_SINGLESEL = 0x0004,
  LVS_ALIGNLEFT = 0x0800,
};

enum : int {
  LVCFMT_LEFT = 0x0000,
  LVCFMT_RIGHT = 0x0001,
  LVCFMT_CENTER = 0x0002,
};

// A marker, not an address: compare pszText with it before reading any text through the pointer.
#define LPSTR_TEXTCALLBACKA (reinterpret_cast<LPSTR>(static_cast<LONG_PTR>(-1)))

struct LVCOLUMNA {
  UINT mask;
  int fmt;
  int cx;
  LPSTR pszText;
  int cchTextMax;
  int iSubItem;
};

// mask tells which fields count, and stateMask which bits of state do. With state 0 and stateMask
// LVIS_SELECTED, setting the state clears the selection and leaves the focus alone.
struct LVITEMA {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};

// An item has just become selected when LVIS_SELECTED is in uNewState but not in uOldState;
// looking at uNewState alone also catches changes to other bits.
struct NMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
};
