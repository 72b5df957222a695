// A kernel reader put in front of the layer's own for the snapshot command.
// It passes every read on unchanged and keeps, from the last tick, the whole
// socket dumps the endpoint tables were made from (both families, with the
// fields the tables drop) and the tables as they were handed out, so that
// each table row can be told its socket without asking the kernel twice.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/kernel_reader.h"
#include "platform/linux/socket_entry.h"
#include "platform/linux/table_observer.h"

namespace platform {

class EndpointTap : public KernelReader, public TableObserver {
 public:
  explicit EndpointTap(std::shared_ptr<const KernelReader> inner);

  const std::shared_ptr<const KernelReader>& Inner() const { return m_inner; }
  // Off: reads pass straight on and nothing is kept (a plain table run).
  void SetRecording(bool recording) { m_recording = recording; }
  // Forgets the last tick.
  void Clear();

  struct Sockets {
    // IPv4 sockets and IPv6 ones, each in kernel order; they stay until the
    // next Clear or read of the same table.
    const std::vector<SocketEntry>* families[2] = {};
    bool v6onlyKnown = true;  // false when read from /proc/net text

    size_t Size() const { return families[0]->size() + families[1]->size(); }
    template <typename Each>
    void ForEach(Each each) const {
      for (const std::vector<SocketEntry>* family : families) {
        for (const SocketEntry& entry : *family) each(entry);
      }
    }
  };
  // The sockets of the last whole reads of a protocol's tables since Clear;
  // false when either family's read didn't come through.
  bool SocketsOf(EndpointProtocol protocol, Sockets* sockets) const;
  // The last table of that kind handed out since Clear, or null (also when
  // not recording).
  const std::vector<Ipv4Endpoint>* TableOf(EndpointProtocol protocol) const;

  bool ReadFile(const std::string& path, std::string* contents) const override;
  bool ReadLink(const std::string& path, std::string* target) const override;
  bool ListDir(const std::string& path, std::vector<std::string>* names) const override;
  bool CountDir(const std::string& path, size_t* count) const override;
  bool ListProcesses(std::vector<ProcessDirEntry>* processes) const override;
  bool ReadDescriptors(uint32_t pid, const WantLink& want, const GotLink& got) const override;
  bool ReadDescriptorLinks(uint32_t pid, const std::vector<uint32_t>& fds, const GotLink& got) const override;
  bool ReadDescriptorSockets(uint32_t pid, const WantLink& want, const GotSocket& got) const override;
  bool ReadDescriptorSocketsAt(uint32_t pid, const std::vector<uint32_t>& fds, const GotSocket& got) const override;
  bool ReadAllDescriptorSockets(std::vector<HeldDescriptor>* descriptors) const override;
  int DumpSockDiag(int family, int protocol, const ReplyBytes& bytes) const override;
  bool ReadsLiveProc() const override { return m_inner->ReadsLiveProc(); }

  void TableHandedOut(EndpointProtocol protocol, const std::vector<Ipv4Endpoint>& endpoints) const override;

 private:
  struct Part {
    bool whole = false;
    bool fromText = false;
    std::vector<SocketEntry> entries;
  };

  std::shared_ptr<const KernelReader> m_inner;
  bool m_recording = true;
  mutable Part m_parts[2][2];  // [TCP, UDP][IPv4, IPv6]
  mutable std::optional<std::vector<Ipv4Endpoint>> m_tables[2];
};

}  // namespace platform
