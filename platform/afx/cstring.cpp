/*
 * Puts null handling and the layer's memory exception around CompactText. Operations that may
 * allocate run inside Guarded, so callers see CMemoryException instead of the standard exceptions.
 * Trimming only shrinks the text, which never allocates, and so runs without it. Null pointers
 * count as empty text throughout.
 */
#include "platform/afx/cstring.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// The fixed list doesn't depend on the locale, and it is well defined for negative char values,
// which isspace is not.
bool IsBlank(char ch) {
  switch (ch) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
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
  if (text != nullptr) Guarded([&] { m_text.Assign(text, std::strlen(text)); });
}

// Copies exactly length bytes, zero bytes included, without looking for a terminator. A null
// pointer or a length of zero or less gives an empty string.
CString::CString(const char* text, int length) {
  if (text != nullptr && length > 0) Guarded([&] { m_text.Assign(text, static_cast<size_t>(length)); });
}

CString::CString(const CString& other) {
  Guarded([&] { m_text.Assign(other.m_text.data(), other.m_text.size()); });
}

CString& CString::operator=(const CString& other) {
  if (this != &other) Guarded([&] { m_text.Assign(other.m_text.data(), other.m_text.size()); });
  return *this;
}

CString& CString::operator=(const char* text) {
  // The text may point into this string's own buffer; Assign allows that.
  if (text == nullptr) text = "";
  Guarded([&] { m_text.Assign(text, std::strlen(text)); });
  return *this;
}

// Appending a string to itself works: Append copies both parts into place before it frees the old
// block.
CString& CString::operator+=(const CString& text) {
  Guarded([&] { m_text.Append(text.m_text.data(), text.m_text.size()); });
  return *this;
}

CString& CString::operator+=(const char* text) {
  if (text != nullptr) Guarded([&] { m_text.Append(text, std::strlen(text)); });
  return *this;
}

// A zero character is appended like any other and adds one to the length.
CString& CString::operator+=(char ch) {
  Guarded([&] { m_text.Append(&ch, 1); });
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

// Finds the new end first and cuts once: "ab \n" goes from end 4 to 2. A string of nothing but
// blanks reaches 0 and becomes empty.
CString& CString::TrimRight() {
  const char* text = m_text.data();
  size_t end = m_text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  m_text.Truncate(end);
  return *this;
}

CString& CString::TrimLeft() {
  const char* text = m_text.data();
  size_t start = 0;
  while (start < m_text.size() && IsBlank(text[start])) ++start;
  // The text pointer must not be used after this call, which may free the block it points into.
  m_text.DropFront(start);
  return *this;
}
