// Fixture trees of processes for the tests of the process services and of the
// code that names processes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/seams.h"
#include "fixture_kernel_reader.h"
#include "platform/linux/kernel_reader.h"

namespace proctest {

// tests/data/<name>, whose proc/ subdirectory is the tree.
inline std::string TreeDir(const std::string& name) { return std::string(PORTLENS_PROC_FIXTURES) + "/" + name; }

inline std::shared_ptr<platform::KernelReader> TreeReader(const std::string& name) {
  return std::make_shared<platform::FixtureKernelReader>(TreeDir(name));
}

// Every test leaves the layer as it found it.
class LayerTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::seams::ResetAll(); }
  static void UseTree(const std::string& name) { platform::seams::SetKernelReader(TreeReader(name)); }
};

// Hands every read on to a tree, except that one process exits right after
// its executable link has been read a given number of times: from then on
// none of its files can be read. With 0 it is gone from the start.
class ExitingProcessReader : public platform::KernelReader {
 public:
  ExitingProcessReader(std::shared_ptr<platform::KernelReader> tree, uint32_t pid, int exeReadsBeforeExit)
      : m_tree(std::move(tree)), m_prefix(std::to_string(pid) + "/"), m_exeReadsLeft(exeReadsBeforeExit) {}

  bool ReadFile(const std::string& path, std::string* contents) const override {
    if (Gone(path)) return false;
    return m_tree->ReadFile(path, contents);
  }
  bool ReadLink(const std::string& path, std::string* target) const override {
    if (Gone(path)) return false;
    if (path == m_prefix + "exe") --m_exeReadsLeft;
    return m_tree->ReadLink(path, target);
  }
  bool ListDir(const std::string& path, std::vector<std::string>* names) const override {
    if (Gone(path)) return false;
    return m_tree->ListDir(path, names);
  }
  int DumpSockDiag(int family, int protocol, const ReplyBytes& bytes) const override {
    return m_tree->DumpSockDiag(family, protocol, bytes);
  }

 private:
  bool Gone(const std::string& path) const { return m_exeReadsLeft <= 0 && path.rfind(m_prefix, 0) == 0; }

  std::shared_ptr<platform::KernelReader> m_tree;
  std::string m_prefix;
  mutable int m_exeReadsLeft;
};

}  // namespace proctest
