#pragma once
// Style bits and other symbols the resource script uses. The resource
// compiler knows none by itself; kept out of resource.h so the code's own
// constants never meet these.

#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_EX_APPWINDOW 0x00040000L

#define DS_MODALFRAME 0x80L
#define DS_SETFONT 0x40L
#define DS_FIXEDSYS 0x08L

#define SS_LEFT 0x0L
#define SS_ICON 0x3L
#define SS_REALSIZEIMAGE 0x800L

#define LVS_REPORT 0x0001L
#define LVS_ALIGNLEFT 0x0800L

#define DEFAULT_CHARSET 1

#define VS_FFI_FILEFLAGSMASK 0x3FL
#define VOS__WINDOWS32 0x4L
#define VFT_APP 0x1L
#define VFT2_UNKNOWN 0x0L

#define VS_VERSION_INFO 1
#define RT_MANIFEST 24
