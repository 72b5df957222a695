// Records a replayable fixture of this machine's endpoint tables with a known
// set of loopback sockets open:
//   record_loopback_fixture <out-dir> [base-port]
// The sockets take base-port + n (default 47000). Everything the table
// requests read is captured through RecordingKernelReader, then trimmed to
// the scenario's own sockets, this process and its helper child, so the
// fixture is small and holds nothing of anyone else's.
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "loopback_scenario.h"
#include "platform/iphlpapi/ext_tables.h"
#include "platform/kernel/kernel32.h"
#include "platform/kernel/seams.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/proc_net_parser.h"
#include "platform/linux/recording_kernel_reader.h"
#include "platform/linux/socket_owners.h"

namespace fs = std::filesystem;
using endpoint_test::Fd;
using endpoint_test::LoopbackScenario;

namespace {

// What survives trimming. The ports are set up front; the inodes are gathered from the sockets the
// filters keep, and then decide which fd links are kept.
struct Keep {
  std::set<uint16_t> ports;
  std::set<uint64_t> inodes;  // filled while filtering
  // Either end may match, so both directions of a loopback connection are kept, including the end
  // whose local port isn't in the set.
  bool Wants(uint16_t local, uint16_t remote) const { return ports.count(local) || ports.count(remote); }
};

// A file that can't be opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The stream won't create missing directories, so they are made first. The temporary stream is
// closed at the end of its statement, so the bytes are written out on return.
void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Keeps the scenario's socket messages and every non-socket message (DONE).
std::string FilterDump(const std::string& reply, Keep* keep) {
  std::string out;
  size_t offset = 0;
  // The subtraction can't wrap, because each step below is clamped to the bytes that are left.
  while (reply.size() - offset >= sizeof(nlmsghdr)) {
    nlmsghdr header;
    std::memcpy(&header, reply.data() + offset, sizeof header);
    // A length below the header size could keep the loop from moving on, and one past the end
    // would read outside the reply. Either one ends the copy and drops the rest.
    if (header.nlmsg_len < sizeof header || header.nlmsg_len > reply.size() - offset) break;
    bool wanted = true;
    // Messages too short to hold a socket are passed through unjudged, since their ports can't be
    // read.
    if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY && header.nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      inet_diag_msg msg;
      // Copied out because the bytes in the string have no guaranteed alignment for the struct.
      std::memcpy(&msg, reply.data() + offset + sizeof header, sizeof msg);
      wanted = keep->Wants(ntohs(msg.id.idiag_sport), ntohs(msg.id.idiag_dport));
      // Inode 0 means no owning file, as with TIME_WAIT sockets, so there is no fd link to look
      // for.
      if (wanted && msg.idiag_inode != 0) keep->inodes.insert(msg.idiag_inode);
    }
    // Messages start on 4-byte boundaries, so a length of 74 moves on by 76. The last message may
    // come without its padding, hence the clamp.
    const size_t step = std::min<size_t>(NLMSG_ALIGN(header.nlmsg_len), reply.size() - offset);
    if (wanted) out.append(reply, offset, step);
    offset += step;
  }
  return out;
}

// Keeps the header line and the scenario's lines.
std::string FilterProcNet(const std::string& text, int family, Keep* keep) {
  std::istringstream lines(text);
  std::string line, out;
  bool first = true;
  while (std::getline(lines, line)) {
    // Each line is parsed as a table of its own, so the original text can be kept exactly while
    // the parsed ports decide. A malformed line gives no entry and is dropped.
    std::vector<platform::SocketEntry> entries;
    platform::ParseProcNetTable(line, family, &entries);
    if (first || (entries.size() == 1 && keep->Wants(entries[0].localPort, entries[0].remotePort))) {
      out += line + "\n";
      // The header line gives no entry, so entries[0] may be touched only after the first line;
      // for later lines the condition above has checked the size.
      if (!first && entries[0].inode != 0) keep->inodes.insert(entries[0].inode);
    }
    first = false;
  }
  return out;
}

// Copies the wanted part of the raw recording to the fixture. Both socket filters must run before
// the fd links are looked at, because they fill the inode set that selects the links.
bool Trim(const fs::path& raw, const fs::path& out, Keep* keep, const std::vector<pid_t>& pids) {
  // The names are address family and protocol: on Linux 2 is AF_INET, 10 is AF_INET6, 6 is TCP and
  // 17 is UDP.
  for (const char* name : {"2-6.bin", "10-6.bin", "2-17.bin", "10-17.bin"}) {
    const fs::path dump = raw / "sock_diag" / name;
    if (fs::exists(dump)) WriteAll(out / "sock_diag" / name, FilterDump(ReadAll(dump), keep));
  }
  const std::pair<const char*, int> tables[] = {
      {"tcp", AF_INET}, {"tcp6", AF_INET6}, {"udp", AF_INET}, {"udp6", AF_INET6}};
  for (const auto& [name, family] : tables) {
    const fs::path file = raw / "proc" / "net" / name;
    if (fs::exists(file)) WriteAll(out / "proc" / "net" / name, FilterProcNet(ReadAll(file), family, keep));
  }
  for (pid_t pid : pids) {
    const fs::path fds = raw / "proc" / std::to_string(pid) / "fd";
    if (!fs::exists(fds)) continue;
    // Made even if no link is kept, so the process still has an fd directory on replay.
    fs::create_directories(out / "proc" / std::to_string(pid) / "fd");
    for (const auto& link : fs::directory_iterator(fds)) {
      const std::string target = fs::read_symlink(link.path()).string();
      // The filters never insert inode 0, so a target that yields 0 can't match.
      if (keep->inodes.count(platform::SocketInodeFromLink(target)) == 0) continue;
      // The target is a text such as "socket:[77]" and names no real file; a symlink may dangle,
      // so it can be recreated as it was.
      fs::create_symlink(target, out / "proc" / std::to_string(pid) / "fd" / link.path().filename());
    }
  }
  return true;
}

}  // namespace

// The order matters: the sockets are opened before the fork so the child shares them, the tables
// are read while the child is still alive, and trimming comes last because it works on the
// finished raw recording.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: record_loopback_fixture <out-dir> [base-port]\n";
    return 2;
  }
  const fs::path out = argv[1];
  const uint16_t base = argc > 2 ? static_cast<uint16_t>(std::stoi(argv[2])) : 47000;
  if (fs::exists(out)) {
    std::cerr << out << " exists; remove it first\n";
    return 2;
  }

  std::string error;
  LoopbackScenario scenario;
  if (!scenario.Open(base, &error)) {
    std::cerr << "scenario: " << error << "\n";
    return 1;
  }
  // The helper child inherits every socket, so each is shared and owned by
  // the lower pid, and holds one UDP socket of its own.
  int ready[2], release[2];
  // The child reports over "ready" whether its socket opened, and then waits on "release" until
  // the parent closes its end.
  if (pipe(ready) != 0 || pipe(release) != 0) return 1;
  pid_t child = fork();
  if (child == 0) {
    // The child must drop its own copy of the write end of "release", or its read below would
    // never see end of file.
    close(ready[0]);
    close(release[1]);
    Fd own =
        endpoint_test::UdpSocket("127.0.0.1", static_cast<uint16_t>(base + 106), endpoint_test::Stack::kIpv4, &error);
    char byte = own.Get() >= 0 ? 'k' : 'x';
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    if (read(release[0], &byte, 1) < 0) _exit(1);  // until the parent is done
    _exit(0);
  }
  // With the parent's write end closed, a child that dies before writing makes the read below
  // return 0 instead of blocking for good.
  close(ready[1]);
  close(release[0]);
  char byte = 0;
  if (read(ready[0], &byte, 1) != 1 || byte != 'k') {
    std::cerr << "child failed\n";
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let loopback closes settle

  const fs::path raw = out.string() + ".raw";
  // Clears what an earlier run that stopped half-way may have left.
  fs::remove_all(raw);
  auto recorder =
      std::make_shared<platform::RecordingKernelReader>(std::make_shared<platform::ProcKernelReader>(), raw.string());
  // From here the table functions read through the recorder, which passes each request on to the
  // real /proc reader and stores the answer.
  platform::seams::SetKernelReader(recorder);
  MIB_TCPEXTABLE* tcp = nullptr;
  MIB_UDPEXTABLE* udp = nullptr;
  DWORD tcpResult = AllocateAndGetTcpExTableFromStack(&tcp, TRUE, GetProcessHeap(), 0, 2);
  DWORD udpResult = AllocateAndGetUdpExTableFromStack(&udp, TRUE, GetProcessHeap(), 0, 2);
  std::string text;
  // Read directly, so the text tables are in the recording whatever source the two requests above
  // used.
  for (const char* name : {"net/tcp", "net/tcp6", "net/udp", "net/udp6"}) recorder->ReadFile(name, &text);
  HeapFree(GetProcessHeap(), 0, tcp);
  HeapFree(GetProcessHeap(), 0, udp);
  platform::seams::ResetAll();

  // Closing the last write end gives the child end of file, so it exits and can be reaped. Done
  // any earlier, its socket and /proc entry could be gone before they were recorded.
  close(release[1]);
  waitpid(child, nullptr, 0);
  if (tcpResult != 0 || udpResult != 0 || !recorder->Ok()) {
    std::cerr << "recording failed: " << tcpResult << " " << udpResult << "\n";
    return 1;
  }

  Keep keep;
  for (uint16_t port : scenario.TcpPorts()) keep.ports.insert(port);
  for (uint16_t port : scenario.UdpPorts()) keep.ports.insert(port);
  // The child opened this port itself, so the scenario doesn't list it.
  keep.ports.insert(static_cast<uint16_t>(base + 106));
  Trim(raw, out, &keep, {getpid(), child});
  fs::remove_all(raw);
  // The fd directories are named by pid, which changes from run to run; this file says which is
  // the parent and which the child.
  std::ofstream(out / "pids") << "parent " << getpid() << "\nchild " << child << "\n";
  std::cout << "recorded " << out << " (parent " << getpid() << ", child " << child << ")\n";
  return 0;
}
