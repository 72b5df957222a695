/*
 * Wraps std::regex behind a pointer to a type defined only here, so that users of the header don't
 * compile it.
 */
#include "text_pattern.h"

#include <iterator>
#include <regex>

namespace test_support {

struct TextPattern::Compiled {
  std::regex expression;
};

TextPattern::TextPattern(const std::string& expression) : m_compiled(new Compiled{std::regex(expression)}) {}

// Defined here because unique_ptr needs the complete Compiled to delete it.
TextPattern::~TextPattern() = default;

bool TextPattern::Search(const std::string& text, std::vector<std::string>* groups) const {
  std::smatch match;
  if (!std::regex_search(text, match, m_compiled->expression)) return false;
  if (groups != nullptr) {
    // Without a match the old groups stay.
    groups->clear();
    for (const auto& group : match) groups->push_back(group.str());
  }
  return true;
}

// Matches don't overlap: "aa" counts twice in "aaaa".
size_t TextPattern::Count(const std::string& text) const {
  return static_cast<size_t>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), m_compiled->expression), std::sregex_iterator()));
}

}  // namespace test_support
