#include "platform/afx/cstring.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace {

bool IsBlank(char ch) {
  switch (ch) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
      return true;
    default:
      return false;
  }
}

// Runs a string operation and turns exhausted memory into the layer's exception.
template <typename Fn>
void Guarded(Fn fn) {
  try {
    fn();
  } catch (const std::bad_alloc&) {
    throw CMemoryException();
  } catch (const std::length_error&) {
    throw CMemoryException();
  }
}

}  // namespace

CString::CString(const char* text) {
  if (text != nullptr) Guarded([&] { m_text.assign(text); });
}

CString::CString(const char* text, int length) {
  if (text != nullptr && length > 0) Guarded([&] { m_text.assign(text, static_cast<size_t>(length)); });
}

CString::CString(const CString& other) {
  Guarded([&] { m_text = other.m_text; });
}

CString& CString::operator=(const CString& other) {
  if (this != &other) Guarded([&] { m_text = other.m_text; });
  return *this;
}

CString& CString::operator=(const char* text) {
  // The text may point into this string's own buffer.
  Guarded([&] { m_text = std::string(text != nullptr ? text : ""); });
  return *this;
}

CString& CString::operator+=(const CString& text) {
  Guarded([&] { m_text += text.m_text; });
  return *this;
}

CString& CString::operator+=(const char* text) {
  if (text != nullptr) Guarded([&] { m_text += std::string(text); });
  return *this;
}

CString& CString::operator+=(char ch) {
  Guarded([&] { m_text += ch; });
  return *this;
}

CString operator+(const CString& left, const CString& right) {
  CString result(left);
  result += right;
  return result;
}

CString operator+(const CString& left, const char* right) {
  CString result(left);
  result += right;
  return result;
}

CString operator+(const char* left, const CString& right) {
  CString result(left);
  result += right;
  return result;
}

CString& CString::TrimRight() {
  size_t end = m_text.size();
  while (end > 0 && IsBlank(m_text[end - 1])) --end;
  m_text.resize(end);
  return *this;
}

CString& CString::TrimLeft() {
  size_t start = 0;
  while (start < m_text.size() && IsBlank(m_text[start])) ++start;
  m_text.erase(0, start);
  return *this;
}
