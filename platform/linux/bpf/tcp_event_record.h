// The record the kernel half of the TCP trace sends for each event, shared
// by the BPF program and its loader: plain fixed-size fields only.
#pragma once

#ifdef __cplusplus
#include <cstdint>
#define TCP_EVENT_U8 uint8_t
#define TCP_EVENT_U16 uint16_t
#define TCP_EVENT_U32 uint32_t
#define TCP_EVENT_U64 uint64_t
#else
#define TCP_EVENT_U8 __u8
#define TCP_EVENT_U16 __u16
#define TCP_EVENT_U32 __u32
#define TCP_EVENT_U64 __u64
#endif

enum tcp_event_kind { TCP_EVENT_CONNECT = 1, TCP_EVENT_ACCEPT = 2, TCP_EVENT_CLOSE = 3 };

// Slots of the per-CPU counters map.
enum tcp_event_counter { TCP_EVENT_LOST = 0, TCP_EVENT_UNTRACKED = 1, TCP_EVENT_COUNTERS = 2 };

struct tcp_event_record {
  TCP_EVENT_U64 time_ns;      // CLOCK_MONOTONIC
  TCP_EVENT_U64 duration_ns;  // open to this event, when timed
  TCP_EVENT_U64 bytes_acked;  // close only
  TCP_EVENT_U64 bytes_received;
  TCP_EVENT_U64 inode;  // 0 while the socket has no file
  TCP_EVENT_U32 netns;
  TCP_EVENT_U32 tgid;  // when owned
  TCP_EVENT_U32 uid;
  TCP_EVENT_U16 sport;  // host order
  TCP_EVENT_U16 dport;
  TCP_EVENT_U16 family;  // AF_INET or AF_INET6
  TCP_EVENT_U8 kind;     // tcp_event_kind
  TCP_EVENT_U8 state;    // Linux TCP state: the new one, or for a close the one it left
  TCP_EVENT_U8 owned;
  TCP_EVENT_U8 timed;
  TCP_EVENT_U8 saddr[16];  // IPv4 in the first four bytes
  TCP_EVENT_U8 daddr[16];
  char comm[16];
};
