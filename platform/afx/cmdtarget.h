// Message maps and the root of every class that receives messages.
//
// A message map is a static table per class, chained to its base class's
// table. Each entry carries a small function that unpacks wParam/lParam and
// calls the handler with its own signature, so handlers are type-checked.
#pragma once

#include "platform/user/winuser.h"

class CCmdTarget;

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // WM_* (0 ends the table)
  UINT nCode;     // notification code for WM_COMMAND / WM_NOTIFY
  UINT nID;       // first control or command identifier
  UINT nLastID;   // last one (same as nID for a single identifier)
  LRESULT (*pfn)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

class CCmdTarget {
 public:
  CCmdTarget() = default;
  virtual ~CCmdTarget() = default;

  // Runs the WM_COMMAND handler for (nID, nCode) from this object's map
  // chain. False when no entry matches.
  virtual BOOL OnCmdMsg(UINT nID, int nCode);

  // The first entry for a message in the map chain: for WM_COMMAND by
  // identifier and code, for WM_NOTIFY by control and code, otherwise by
  // message alone. Null when none matches.
  const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message, UINT code, UINT id) const;

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;

 private:
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
};

#define afx_msg

#define DECLARE_MESSAGE_MAP()                   \
 protected:                                     \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

// ThisClass names the class in the entry macros; a map without entries
// leaves it unused.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    using ThisClass [[maybe_unused]] = theClass;                                    \
    using TheBaseClass [[maybe_unused]] = baseClass;                                \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                       \
  { 0, 0, 0, 0, nullptr }                                                                       \
  }                                                                                             \
  ;                                                                                             \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                           \
  }

// Handlers' signatures follow the platform class library.
#define AFX_THIS_ (static_cast<ThisClass*>(target_))

// void memberFxn(); memberFxn given as &Class::Member.
#define ON_COMMAND(id, memberFxn)                                                                                    \
  {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), [](CCmdTarget* target_, WPARAM, LPARAM) -> LRESULT { \
     (AFX_THIS_->*(memberFxn))();                                                                                    \
     return 0;                                                                                                       \
   }},

// void memberFxn(NMHDR* pNotifyStruct, LRESULT* result); the handler's result
// becomes the message's.
#define ON_NOTIFY(wNotifyCode, id, memberFxn)                                               \
  {WM_NOTIFY, static_cast<UINT>(wNotifyCode), static_cast<UINT>(id), static_cast<UINT>(id), \
   [](CCmdTarget* target_, WPARAM, LPARAM lParam_) -> LRESULT {                             \
     LRESULT result_ = 0;                                                                   \
     (AFX_THIS_->*(memberFxn))(reinterpret_cast<NMHDR*>(lParam_), &result_);                \
     return result_;                                                                        \
   }},

// LRESULT memberFxn(WPARAM, LPARAM).
#define ON_MESSAGE(message, memberFxn)                                                                       \
  {static_cast<UINT>(message), 0, 0, 0, [](CCmdTarget* target_, WPARAM wParam_, LPARAM lParam_) -> LRESULT { \
     return (AFX_THIS_->*(memberFxn))(wParam_, lParam_);                                                     \
   }},

#define ON_WM_PAINT()                                                      \
  {WM_PAINT, 0, 0, 0, [](CCmdTarget* target_, WPARAM, LPARAM) -> LRESULT { \
     AFX_THIS_->OnPaint();                                                 \
     return 0;                                                             \
   }},

#define ON_WM_QUERYDRAGICON()                                                      \
  {WM_QUERYDRAGICON, 0, 0, 0, [](CCmdTarget* target_, WPARAM, LPARAM) -> LRESULT { \
     return reinterpret_cast<LRESULT>(AFX_THIS_->OnQueryDragIcon());               \
   }},

#define ON_WM_ACTIVATEAPP()                                                                      \
  {WM_ACTIVATEAPP, 0, 0, 0, [](CCmdTarget* target_, WPARAM wParam_, LPARAM lParam_) -> LRESULT { \
     AFX_THIS_->OnActivateApp(static_cast<BOOL>(wParam_), static_cast<DWORD>(lParam_));          \
     return 0;                                                                                   \
   }},

#define ON_WM_TIMER()                                                              \
  {WM_TIMER, 0, 0, 0, [](CCmdTarget* target_, WPARAM wParam_, LPARAM) -> LRESULT { \
     AFX_THIS_->OnTimer(static_cast<UINT_PTR>(wParam_));                           \
     return 0;                                                                     \
   }},

#define ON_WM_MOUSEMOVE()                                                                      \
  {WM_MOUSEMOVE, 0, 0, 0, [](CCmdTarget* target_, WPARAM wParam_, LPARAM lParam_) -> LRESULT { \
     AFX_THIS_->OnMouseMove(static_cast<UINT>(wParam_), CPoint(lParam_));                      \
     return 0;                                                                                 \
   }},

#define ON_WM_LBUTTONDOWN()                                                                      \
  {WM_LBUTTONDOWN, 0, 0, 0, [](CCmdTarget* target_, WPARAM wParam_, LPARAM lParam_) -> LRESULT { \
     AFX_THIS_->OnLButtonDown(static_cast<UINT>(wParam_), CPoint(lParam_));                      \
     return 0;                                                                                   \
   }},
