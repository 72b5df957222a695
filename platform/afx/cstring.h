// Narrow text in the ANSI code page, with value semantics. Sixteen bytes; a
// text of up to 15 bytes needs no memory of its own.
#pragma once

#include <cstring>

#include "platform/afx/compact_text.h"

// Raised when a string (or any other layer allocation that promises it) runs
// out of memory. Nothing in the program catches it.
class CMemoryException {
 public:
  CMemoryException() = default;
  virtual ~CMemoryException() = default;
};

class CString {
 public:
  CString() = default;
  CString(const char* text);  // NOLINT(google-explicit-constructor): text converts implicitly
  CString(const char* text, int length);
  CString(const CString& other);
  CString(CString&& other) noexcept = default;
  ~CString() = default;

  CString& operator=(const CString& other);
  CString& operator=(CString&& other) noexcept = default;
  CString& operator=(const char* text);

  CString& operator+=(const CString& text);
  CString& operator+=(const char* text);
  CString& operator+=(char ch);

  friend CString operator+(const CString& left, const CString& right);
  friend CString operator+(const CString& left, const char* right);
  friend CString operator+(const char* left, const CString& right);

  friend bool operator==(const CString& left, const CString& right) {
    return left.m_text.size() == right.m_text.size() &&
           std::memcmp(left.m_text.data(), right.m_text.data(), left.m_text.size()) == 0;
  }
  friend bool operator==(const CString& left, const char* right) {
    if (right == nullptr) right = "";
    const size_t length = std::strlen(right);
    return left.m_text.size() == length && std::memcmp(left.m_text.data(), right, length) == 0;
  }
  friend bool operator!=(const CString& left, const CString& right) { return !(left == right); }
  friend bool operator!=(const CString& left, const char* right) { return !(left == right); }

  int GetLength() const { return static_cast<int>(m_text.size()); }
  bool IsEmpty() const { return m_text.empty(); }
  void Empty() { m_text.Truncate(0); }
  const char* GetString() const { return m_text.c_str(); }
  operator const char*() const { return m_text.c_str(); }  // NOLINT(google-explicit-constructor)

  // Remove the run of white space (space, \t, \n, \v, \f, \r) at the end or
  // the start. Bytes of 0x80 and above are never white space.
  CString& TrimRight();
  CString& TrimLeft();

 private:
  platform::CompactText m_text;
};
