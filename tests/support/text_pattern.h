// A regular expression (ECMAScript) for the tests, compiled in one place:
// std::regex takes seconds to build in every file that instantiates it, many
// times that under the sanitizers.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

class TextPattern {
 public:
  explicit TextPattern(const std::string& expression);
  ~TextPattern();
  TextPattern(const TextPattern&) = delete;
  TextPattern& operator=(const TextPattern&) = delete;

  // Whether it matches somewhere in `text`; the first match's groups go to
  // *groups, the whole match first.
  bool Search(const std::string& text, std::vector<std::string>* groups = nullptr) const;
  // How many times it matches in `text`, one match after the other.
  size_t Count(const std::string& text) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> m_compiled;
};

}  // namespace test_support
