/*
 * Runs a recorder over an in-memory kernel reader and then opens the directory it wrote with
 * FixtureKernelReader, to check that a replay gives back the same answers. The recorder passes
 * requests on to its source and keeps what came back, refusals included. Source, recorder and
 * replay share no state but the files under `dir`, which is new for each test. A recording that
 * can't be written shows up in Ok(), not in the reads.
 */
#include "platform/linux/recording_kernel_reader.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>

#include "fixture_kernel_reader.h"
#include "memory_kernel_reader.h"

namespace {

namespace fs = std::filesystem;
using endpoint_test::MemoryKernelReader;

class RecordingKernelReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "portlens-recording-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so it needs the string's own buffer,
    // and `dir` is taken from it only after it succeeded.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // With an error code, remove_all reports a failed cleanup there instead of throwing out of
    // TearDown.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  std::string dir;
};

TEST_F(RecordingKernelReaderTest, WhatWasReadReplaysAndNothingElse) {
  auto source = std::make_shared<MemoryKernelReader>();
  source->AddFile("net/tcp", "header\nline\n");
  source->AddLink("12/fd/3", "socket:[77]");
  source->AddLink("12/fd/4", "socket:[78]");  // never read
  source->AddDir("13/fd");
  // The length is given because the reply holds a zero byte: built from the bare literal, the
  // string would end after one byte.
  source->QueueDump(AF_INET, IPPROTO_TCP, {0, std::string("\x01\x00\x02", 3)});
  platform::RecordingKernelReader recorder(source, dir);

  std::string text;
  std::vector<std::string> names;
  EXPECT_TRUE(recorder.ReadFile("net/tcp", &text));
  EXPECT_EQ(text, "header\nline\n");
  EXPECT_TRUE(recorder.ListDir("13/fd", &names));
  EXPECT_TRUE(recorder.ReadLink("12/fd/3", &text));
  EXPECT_EQ(text, "socket:[77]");
  // A read that fails is not a recording error: Ok() must still hold below, and the replay must
  // fail for this path too.
  EXPECT_FALSE(recorder.ReadFile("net/udp", &text));
  EXPECT_EQ(recorder.ReadSockDiagReply(AF_INET, IPPROTO_TCP, &text), 0);
  EXPECT_TRUE(recorder.Ok());

  platform::FixtureKernelReader replay(dir);
  EXPECT_TRUE(replay.ReadFile("net/tcp", &text));
  EXPECT_EQ(text, "header\nline\n");
  EXPECT_FALSE(replay.ReadFile("net/udp", &text));
  EXPECT_TRUE(replay.ReadLink("12/fd/3", &text));
  EXPECT_EQ(text, "socket:[77]");
  // Its neighbour 12/fd/3 was recorded, so the directory exists in the replay, but a link that was
  // never asked for must not appear in it.
  EXPECT_FALSE(replay.ReadLink("12/fd/4", &text));
  EXPECT_TRUE(replay.ListDir("13/fd", &names));
  // An empty directory has to replay as one that exists and lists nothing, not as a missing one.
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(replay.ListDir("", &names));
  std::sort(names.begin(), names.end());
  // The names are sorted first because the order of a listing isn't fixed. The recorded dump must
  // not show up here as a fourth entry of the root.
  EXPECT_EQ(names, (std::vector<std::string>{"12", "13", "net"}));
  EXPECT_EQ(replay.ReadSockDiagReply(AF_INET, IPPROTO_TCP, &text), 0);
  EXPECT_EQ(text, std::string("\x01\x00\x02", 3));
}

// Queued dumps are handed out in order, so the same request succeeds once and is then refused.
TEST_F(RecordingKernelReaderTest, RefusedDumpIsRecordedAsRefused) {
  auto source = std::make_shared<MemoryKernelReader>();
  source->QueueDump(AF_INET6, IPPROTO_UDP, {0, "whole"});
  source->QueueDump(AF_INET6, IPPROTO_UDP, {EPERM, ""});
  platform::RecordingKernelReader recorder(source, dir);
  std::string reply;
  EXPECT_EQ(recorder.ReadSockDiagReply(AF_INET6, IPPROTO_UDP, &reply), 0);
  EXPECT_EQ(recorder.ReadSockDiagReply(AF_INET6, IPPROTO_UDP, &reply), EPERM);
  // The later refusal replaces the earlier reply.
  EXPECT_NE(platform::FixtureKernelReader(dir).ReadSockDiagReply(AF_INET6, IPPROTO_UDP, &reply), 0);
}

TEST_F(RecordingKernelReaderTest, UnwritableDirectoryIsReported) {
  auto source = std::make_shared<MemoryKernelReader>();
  source->AddFile("net/tcp", "x");
  const std::string file = dir + "/plain-file";
  fs::create_directories(dir);
  { std::ofstream(file) << "x"; }
  platform::RecordingKernelReader recorder(source, file);  // a file, not a directory
  std::string text;
  EXPECT_TRUE(recorder.ReadFile("net/tcp", &text));  // reading still works
  // ReadFile returned true although nothing could be stored, so only Ok() tells a caller that the
  // recording is incomplete.
  EXPECT_FALSE(recorder.Ok());
}

}  // namespace
