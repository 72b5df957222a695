// The kernel half of the TCP connection trace: one record per connect,
// accept and close, handed to user space through a ring buffer.
//
// The kernel's structures are declared here, reduced to the fields read,
// with preserve_access_index: libbpf moves each field access to where the
// running kernel keeps it (CO-RE). That keeps the build free of the build
// machine's kernel (a package builder or container may have no
// /sys/kernel/btf), and shows in one place everything the program reads.
#include <linux/bpf.h>
#include <linux/types.h>
#include <bpf/bpf_endian.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>
#include <bpf/bpf_core_read.h>

#include "tcp_event_record.h"

typedef __u32 u32;
typedef __u64 u64;

// Linux TCP states (include/net/tcp_states.h) and families.
enum {
  TCP_ESTABLISHED = 1,
  TCP_SYN_SENT = 2,
  TCP_SYN_RECV = 3,
  TCP_CLOSE = 7,
  TCP_LISTEN = 10,
};
#define AF_INET 2
#define AF_INET6 10
#define IPPROTO_TCP 6

struct in6_addr {
  __u8 u6_addr8[16];
} __attribute__((preserve_access_index));

struct ns_common {
  unsigned int inum;
} __attribute__((preserve_access_index));

struct net {
  struct ns_common ns;
} __attribute__((preserve_access_index));

typedef struct {
  struct net *net;
} possible_net_t;

typedef struct {
  unsigned int val;
} kuid_t;

struct sock_common {
  __be32 skc_daddr;
  __be32 skc_rcv_saddr;
  __be16 skc_dport;
  __u16 skc_num;
  unsigned short skc_family;
  volatile unsigned char skc_state;
  possible_net_t skc_net;
  struct in6_addr skc_v6_daddr;
  struct in6_addr skc_v6_rcv_saddr;
} __attribute__((preserve_access_index));

struct inode {
  unsigned long i_ino;
} __attribute__((preserve_access_index));

struct file {
  struct inode *f_inode;
  void *private_data;  // a socket file's struct socket
} __attribute__((preserve_access_index));

struct sock;

struct socket {
  struct file *file;
  struct sock *sk;
} __attribute__((preserve_access_index));

struct fdtable {
  unsigned int max_fds;
  struct file **fd;
} __attribute__((preserve_access_index));

struct files_struct {
  struct fdtable *fdt;
} __attribute__((preserve_access_index));

struct task_struct {
  struct files_struct *files;
} __attribute__((preserve_access_index));

// The system call's number in the saved registers, and those of accept()
// and accept4().
#if defined(__TARGET_ARCH_x86)
struct pt_regs {
  long orig_ax;
} __attribute__((preserve_access_index));
#define SYSCALL_NR_REG orig_ax
#define SYSCALL_ACCEPT 43
#define SYSCALL_ACCEPT4 288
#elif defined(__TARGET_ARCH_arm64)
struct pt_regs {
  int syscallno;
} __attribute__((preserve_access_index));
#define SYSCALL_NR_REG syscallno
#define SYSCALL_ACCEPT 202
#define SYSCALL_ACCEPT4 242
#else
#error "the accept hook needs the system call numbers of this architecture"
#endif

struct sock {
  struct sock_common __sk_common;
  __u8 sk_shutdown;  // a bitfield in older kernels: read with BPF_CORE_READ_BITFIELD_PROBED
  __u16 sk_protocol;
  kuid_t sk_uid;
  struct socket *sk_socket;
} __attribute__((preserve_access_index));

// The local port stays here after the close has released skc_num.
struct inet_sock {
  __be16 inet_sport;
} __attribute__((preserve_access_index));

struct tcp_sock {
  __u64 bytes_received;
  __u64 bytes_acked;
  __u32 snd_una;
  __u32 write_seq;
} __attribute__((preserve_access_index));

#define RCV_SHUTDOWN 1
#define SEND_SHUTDOWN 2

char LICENSE[] SEC("license") = "Dual BSD/GPL";  // the tracing helpers ask for a GPL-compatible one

// Set by the loader before the program is loaded: 0 lets everything through.
const volatile __u32 filter_tgid = 0;
const volatile __u16 filter_port = 0;
const volatile __u8 filter_by_port = 0;

// What is known of a connection between its open and its close.
struct connection {
  u64 start_ns;    // 0: opened before the trace began
  u64 inode;       // the socket's, once it has a file
  u64 acked_base;  // bytes_acked once open: the SYN of an active open counts
  u32 tgid;
  u32 owned;  // tgid and comm name the owner
  char comm[16];
};

// Connections by socket address. A full map loses the owner of the
// connections it can't hold, counted in counters[kCounterUntracked].
struct {
  __uint(type, BPF_MAP_TYPE_HASH);
  __uint(max_entries, 65536);
  __type(key, u64);
  __type(value, struct connection);
} connections SEC(".maps");

// Large enough for bursts of tens of thousands of records between two reads.
struct {
  __uint(type, BPF_MAP_TYPE_RINGBUF);
  __uint(max_entries, 8 << 20);
} events SEC(".maps");

// Per CPU: records the ring buffer had no room for, connections the map had
// no room for.
struct {
  __uint(type, BPF_MAP_TYPE_PERCPU_ARRAY);
  __uint(max_entries, TCP_EVENT_COUNTERS);
  __type(key, u32);
  __type(value, u64);
} counters SEC(".maps");

static __always_inline void count(u32 which) {
  u64 *value = bpf_map_lookup_elem(&counters, &which);
  if (value) *value += 1;
}

static __always_inline int passes(const struct connection *c, __u16 sport, __u16 dport) {
  if (filter_tgid && (!c || !c->owned || c->tgid != filter_tgid)) return 0;
  if (filter_by_port && sport != filter_port && dport != filter_port) return 0;
  return 1;
}

// Sends one record of sk; c is what is known of it, or null.
static __always_inline void emit(const struct sock *sk, __u8 kind, __u8 state, const struct connection *c) {
  const __u16 sport = bpf_ntohs(BPF_CORE_READ((const struct inet_sock *)sk, inet_sport));
  const __u16 dport = bpf_ntohs(BPF_CORE_READ(sk, __sk_common.skc_dport));
  if (!passes(c, sport, dport)) return;
  struct tcp_event_record *r = bpf_ringbuf_reserve(&events, sizeof *r, 0);
  if (!r) {
    count(TCP_EVENT_LOST);
    return;
  }
  const u64 now = bpf_ktime_get_ns();
  r->time_ns = now;
  r->kind = kind;
  r->state = state;
  r->sport = sport;
  r->dport = dport;
  r->family = BPF_CORE_READ(sk, __sk_common.skc_family);
  if (r->family == AF_INET6) {
    BPF_CORE_READ_INTO(&r->saddr, sk, __sk_common.skc_v6_rcv_saddr);
    BPF_CORE_READ_INTO(&r->daddr, sk, __sk_common.skc_v6_daddr);
  } else {
    __builtin_memset(r->saddr, 0, sizeof r->saddr);
    __builtin_memset(r->daddr, 0, sizeof r->daddr);
    BPF_CORE_READ_INTO((__be32 *)r->saddr, sk, __sk_common.skc_rcv_saddr);
    BPF_CORE_READ_INTO((__be32 *)r->daddr, sk, __sk_common.skc_daddr);
  }
  r->uid = BPF_CORE_READ(sk, sk_uid.val);
  r->netns = BPF_CORE_READ(sk, __sk_common.skc_net.net, ns.inum);
  // An accepted socket gets its file only after the accept returns.
  r->inode = BPF_CORE_READ(sk, sk_socket, file, f_inode, i_ino);
  if (!r->inode && c) r->inode = c->inode;  // closed: the file is gone
  r->owned = c && c->owned;
  r->tgid = r->owned ? c->tgid : 0;
  if (r->owned) {
    __builtin_memcpy(r->comm, c->comm, sizeof r->comm);
  } else {
    __builtin_memset(r->comm, 0, sizeof r->comm);
  }
  r->duration_ns = c && c->start_ns ? now - c->start_ns : 0;
  r->timed = c && c->start_ns;
  const struct tcp_sock *tp = (const struct tcp_sock *)sk;
  r->bytes_acked = 0;
  r->bytes_received = 0;
  if (kind == TCP_EVENT_CLOSE) {
    // The counters run over sequence numbers, which the SYN and the FIN
    // take one each of: what is left is data.
    const __u8 shutdown = BPF_CORE_READ_BITFIELD_PROBED(sk, sk_shutdown);
    u64 acked = BPF_CORE_READ(tp, bytes_acked) - (c ? c->acked_base : 0);
    if ((shutdown & SEND_SHUTDOWN) && acked && BPF_CORE_READ(tp, snd_una) == BPF_CORE_READ(tp, write_seq)) acked -= 1;
    u64 received = BPF_CORE_READ(tp, bytes_received);
    if ((shutdown & RCV_SHUTDOWN) && received) received -= 1;
    r->bytes_acked = acked;
    r->bytes_received = received;
  }
  bpf_ringbuf_submit(r, 0);
}

static __always_inline void remember(u64 key, const struct connection *c) {
  if (bpf_map_update_elem(&connections, &key, c, BPF_ANY) != 0) count(TCP_EVENT_UNTRACKED);
}

static __always_inline void own(struct connection *c) {
  c->tgid = bpf_get_current_pid_tgid() >> 32;
  c->owned = 1;
  bpf_get_current_comm(c->comm, sizeof c->comm);
}

// Every TCP state change. The change to SYN_SENT runs in the connecting
// task, before the local port is chosen: the owner is noted there and the
// connect reported when the handshake ends. A passive open is born in
// SYN_RECV in softirq, with no owner until it is accepted.
SEC("tp_btf/inet_sock_set_state")
int BPF_PROG(on_state_change, struct sock *sk, int oldstate, int newstate) {
  if (BPF_CORE_READ(sk, sk_protocol) != IPPROTO_TCP) return 0;
  const u64 key = (u64)sk;
  if (newstate == TCP_SYN_SENT) {
    struct connection c = {.start_ns = bpf_ktime_get_ns()};
    own(&c);
    remember(key, &c);
    return 0;
  }
  if (newstate == TCP_SYN_RECV && oldstate == TCP_LISTEN) {
    struct connection c = {.start_ns = bpf_ktime_get_ns()};
    remember(key, &c);
    return 0;
  }
  struct connection *c = bpf_map_lookup_elem(&connections, &key);
  if (oldstate == TCP_SYN_SENT && c) {
    c->inode = BPF_CORE_READ(sk, sk_socket, file, f_inode, i_ino);
    c->acked_base = BPF_CORE_READ((const struct tcp_sock *)sk, bytes_acked);
    emit(sk, TCP_EVENT_CONNECT, newstate, c);
  }
  if (newstate == TCP_CLOSE && oldstate != TCP_LISTEN) {
    emit(sk, TCP_EVENT_CLOSE, oldstate, c);
    if (c) bpf_map_delete_elem(&connections, &key);
  }
  return 0;
}

static __always_inline void on_accepted(struct sock *sk) {
  const u64 key = (u64)sk;
  struct connection *known = bpf_map_lookup_elem(&connections, &key);
  struct connection c = {};
  if (known) c = *known;
  own(&c);
  c.inode = BPF_CORE_READ(sk, sk_socket, file, f_inode, i_ino);
  // A connection reset while it waited to be accepted has had its close
  // already, and no other comes to remove an entry.
  if (BPF_CORE_READ(sk, __sk_common.skc_state) != TCP_CLOSE) remember(key, &c);
  emit(sk, TCP_EVENT_ACCEPT, TCP_ESTABLISHED, &c);
}

// The accept itself, in the accepting task. bpf_get_func_ret reads the
// returned socket whatever the function's arguments are (they changed in
// 6.10). Where the kernel refuses trampolines, the loader takes the
// hooks below instead.
SEC("fexit/inet_csk_accept")
int BPF_PROG(on_accept) {
  u64 ret = 0;
  if (bpf_get_func_ret(ctx, &ret) != 0 || ret == 0) return 0;
  on_accepted((struct sock *)ret);
  return 0;
}

// The socket of the descriptor an accept() or accept4() returned, in the
// accepting task, through the task's descriptor table.
static __always_inline void on_accepted_descriptor(long fd) {
  if (fd < 0) return;
  struct task_struct *task = (struct task_struct *)bpf_get_current_task();
  struct fdtable *table = BPF_CORE_READ(task, files, fdt);
  if (!table || (unsigned long)fd >= BPF_CORE_READ(table, max_fds)) return;
  struct file **files = BPF_CORE_READ(table, fd);
  struct file *file = 0;
  if (bpf_probe_read_kernel(&file, sizeof file, &files[fd]) != 0 || !file) return;
  const struct socket *socket = BPF_CORE_READ(file, private_data);
  struct sock *sk = BPF_CORE_READ(socket, sk);
  if (!sk || BPF_CORE_READ(sk, sk_protocol) != IPPROTO_TCP) return;
  const unsigned short family = BPF_CORE_READ(sk, __sk_common.skc_family);
  if (family == AF_INET || family == AF_INET6) on_accepted(sk);
}

// The fields of the events syscalls:sys_exit_accept and sys_exit_accept4
// after the common ones (their format files in tracefs).
struct syscall_exit_event {
  __u64 common;
  int syscall_nr;
  long ret;
};

// The return of accept() and accept4() only: the kernel's own test of the
// system call's number, before any program runs. Attaching needs tracefs.
SEC("tracepoint/syscalls/sys_exit_accept")
int on_accept_exit(struct syscall_exit_event *event) {
  on_accepted_descriptor(event->ret);
  return 0;
}

SEC("tracepoint/syscalls/sys_exit_accept4")
int on_accept4_exit(struct syscall_exit_event *event) {
  on_accepted_descriptor(event->ret);
  return 0;
}

// The return of every system call: it leaves all but accept() and
// accept4() at once.
SEC("tp_btf/sys_exit")
int BPF_PROG(on_accept_return, struct pt_regs *regs, long ret) {
  if (ret < 0) return 0;
  const long nr = BPF_CORE_READ(regs, SYSCALL_NR_REG);
  if (nr == SYSCALL_ACCEPT || nr == SYSCALL_ACCEPT4) on_accepted_descriptor(ret);
  return 0;
}
