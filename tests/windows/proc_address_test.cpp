/*
 * Checks a replacement for GetProcAddress by asking it and the system the same question and
 * comparing the two pointers. The fixture loads the IP helper and kernel libraries before each
 * test and frees them afterwards. One test covers the two names for which a supplement function
 * may stand in, the other covers lookups where the answer must equal the system's, null included.
 * Pointers of different function types are cast to NeutralProc so that they can be compared.
 */
#include <gtest/gtest.h>

#include "platform/kernel/kernel32.h"
#include "platform/iphlpapi/ext_table_supplement.h"
#include "process/system_paths.h"

// The test compares the front with the system's own GetProcAddress.
#undef GetProcAddress

namespace {

using platform::win32::GetProcAddressFront;
using platform::win32::NeutralProc;

NeutralProc SystemProc(HMODULE module, const char* name) {
  // The step through void* avoids a direct cast between unlike function pointer types, which some
  // compilers warn about.
  return reinterpret_cast<NeutralProc>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

NeutralProc Neutral(PFN_ALLOCATE_AND_GET_TCPEX_TABLE f) { return reinterpret_cast<NeutralProc>(f); }
NeutralProc Neutral(PFN_ALLOCATE_AND_GET_UDPEX_TABLE f) { return reinterpret_cast<NeutralProc>(f); }

class ProcAddressFront : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loaded the way the tables load it: by full path in the system directory.
    ipHelper = LoadLibraryA(GetSystemLibraryPath("\\system32\\iphlpapi.dll"));
    kernel = LoadLibraryA(GetSystemLibraryPath("\\system32\\kernel32.dll"));
    // A fatal failure here skips the test body, but TearDown still runs, which is why it checks
    // each handle for null.
    ASSERT_NE(ipHelper, nullptr);
    ASSERT_NE(kernel, nullptr);
  }
  void TearDown() override {
    if (ipHelper != nullptr) FreeLibrary(ipHelper);
    if (kernel != nullptr) FreeLibrary(kernel);
  }
  HMODULE ipHelper = nullptr;
  HMODULE kernel = nullptr;
};

// Each old export: the system's own where it has one, else the supplement.
TEST_F(ProcAddressFront, FindsBothTableExportsOnTheIpHelper) {
  struct Case {
    const char* name;
    NeutralProc supplement;
  };
  const Case cases[] = {
      {"AllocateAndGetTcpExTableFromStack", Neutral(&platform::win32::SupplementTcpExTable)},
      {"AllocateAndGetUdpExTableFromStack", Neutral(&platform::win32::SupplementUdpExTable)},
  };
  for (const Case& c : cases) {
    NeutralProc system = SystemProc(ipHelper, c.name);
    NeutralProc front = GetProcAddressFront(ipHelper, c.name);
    ASSERT_NE(front, nullptr) << c.name;
    // The supplement is expected only where the system returns null; a system export must win over
    // it.
    EXPECT_EQ(front, system != nullptr ? system : c.supplement) << c.name;
    std::printf("%s: %s\n", c.name, system != nullptr ? "the system's" : "the supplement");
  }
}

TEST_F(ProcAddressFront, AnswersLikeTheSystemEverywhereElse) {
  // The table holds addresses of the fixture's handles, which are read in the loop after SetUp has
  // filled them.
  const struct {
    HMODULE* module;
    const char* name;
  } cases[] = {
      {&kernel, "AllocateAndGetUdpExTableFromStack"},  // not the IP helper: no supplement
      {&kernel, "AllocateAndGetTcpExTableFromStack"},
      {&ipHelper, "AllocateAndGetUdpExTableFromStackX"},
      {&ipHelper, "GetExtendedTcpTable"},
      {&kernel, "CreateToolhelp32Snapshot"},
      {&kernel, "Process32First"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetProcAddressFront(*c.module, c.name), SystemProc(*c.module, c.name)) << c.name;
  }
  // These two pin the result itself, since the loop above would also pass if both lookups were
  // wrong in the same way.
  EXPECT_EQ(GetProcAddressFront(kernel, "AllocateAndGetUdpExTableFromStack"), nullptr);
  EXPECT_NE(GetProcAddressFront(ipHelper, "GetExtendedTcpTable"), nullptr);
  // A null module is not the IP helper, so even a supplement's name must get the system's own
  // answer.
  EXPECT_EQ(GetProcAddressFront(nullptr, "AllocateAndGetTcpExTableFromStack"),
            SystemProc(nullptr, "AllocateAndGetTcpExTableFromStack"));
}

}  // namespace
