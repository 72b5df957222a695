/*
 * Runs /usr/bin/ss, captures its standard output through a pipe and turns the text into rows of
 * plain strings. RunSs fills the output; the row functions then take that text, drop its heading,
 * split the lines on blanks and normalize the endpoints. An empty or heading-only output gives no
 * rows.
 */
#include "ss_oracle.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <sstream>

extern char** environ;

namespace endpoint_test {
namespace {

// "0.0.0.0:*" -> "0.0.0.0:0"
std::string Endpoint(const std::string& text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return text;
  std::string address = text.substr(0, colon);
  std::string port = text.substr(colon + 1);
  if (address == "*") address = "0.0.0.0";
  if (port == "*") port = "0";
  return address + ":" + port;
}

std::vector<std::vector<std::string>> Lines(const std::string& output) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(output);
  std::string line;
  std::getline(in, line);  // heading
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    // The columns are state, two queue sizes, local and peer. SsTcpRows indexes fields 3 and 4, so
    // a shorter line must not get through.
    if (fields.size() >= 5) lines.push_back(fields);
  }
  return lines;
}

}  // namespace

bool RunSs(const std::vector<std::string>& args, std::string* output) {
  output->clear();
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  std::vector<std::string> argv = {"ss"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  // These pointers lead into the strings of argv, which must stay unchanged until the spawn.
  for (std::string& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  pid_t pid;
  const int spawned = posix_spawn(&pid, "/usr/bin/ss", &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The read loop sees end of file only when no write end is open, so the parent's copy has to be
  // closed before it.
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return false;
  }
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0)
      output->append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR)
      break;
  }
  close(pipeFds[0]);
  // Waiting comes after draining the pipe: a child blocked on a full pipe would never exit.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> SsTcpRows(const std::string& output) {
  static const std::map<std::string, int> kStates = {
      {"UNCONN", 1},     {"LISTEN", 2},     {"SYN-SENT", 3}, {"SYN-RECV", 4},  {"ESTAB", 5},      {"FIN-WAIT-1", 6},
      {"FIN-WAIT-2", 7}, {"CLOSE-WAIT", 8}, {"CLOSING", 9},  {"LAST-ACK", 10}, {"TIME-WAIT", 11},
  };
  std::vector<std::string> rows;
  for (const auto& fields : Lines(output)) {
    auto state = kStates.find(fields[0]);
    // An unlisted state keeps its name behind a question mark, so its row stays visible.
    const std::string number = state == kStates.end() ? "?" + fields[0] : std::to_string(state->second);
    rows.push_back(number + " " + Endpoint(fields[3]) + " " + Endpoint(fields[4]));
  }
  return rows;
}

std::vector<std::string> SsUdpRows(const std::string& output) {
  std::vector<std::string> rows;
  for (const auto& fields : Lines(output)) rows.push_back(Endpoint(fields[3]));
  return rows;
}

}  // namespace endpoint_test
