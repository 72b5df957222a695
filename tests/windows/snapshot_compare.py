#!/usr/bin/env python3
"""Opens a loopback TCP listener and a UDP socket on free ports, then checks
that the Windows portlens-snapshot.exe (under Wine) lists both with the same
protocol, addresses, ports and status as the Linux portlens-snapshot.

usage: snapshot_compare.py LINUX_SNAPSHOT WINE WINDOWS_SNAPSHOT_EXE
"""
import socket
import subprocess
import sys


def rows_for(output, port):
    rows = []
    for line in output.splitlines()[1:]:
        fields = line.split("\t")
        if len(fields) == 7 and fields[2] == "127.0.0.1" and fields[3] == str(port):
            rows.append(fields)
    return rows


def main():
    linux_snapshot, wine, exe = sys.argv[1:4]
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as tcp, \
            socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
        tcp.bind(("127.0.0.1", 0))
        tcp.listen()
        udp.bind(("127.0.0.1", 0))
        ports = {"TCP": tcp.getsockname()[1], "UDP": udp.getsockname()[1]}
        linux = subprocess.run([linux_snapshot], capture_output=True, text=True, check=True).stdout
        windows = subprocess.run([wine, exe], capture_output=True, text=True, check=True, timeout=120).stdout
    heading = "Process\tProtocol\tLocal Address\tLocal Port\tRemote Address\tRemote Port\tStatus"
    failures = []
    if windows.splitlines()[:1] != [heading]:
        failures.append("heading line differs: %r" % windows.splitlines()[:1])
    for protocol, port in ports.items():
        linux_rows = [r for r in rows_for(linux, port) if r[1] == protocol]
        windows_rows = [r for r in rows_for(windows, port) if r[1] == protocol]
        print("%s %d\n  linux:   %s\n  windows: %s" % (protocol, port, linux_rows, windows_rows))
        if len(linux_rows) != 1 or len(windows_rows) != 1:
            failures.append("%s %d: expected one row on each side" % (protocol, port))
            continue
        # Everything but the owner; Wine names no owners ("Unknown").
        if linux_rows[0][1:] != windows_rows[0][1:]:
            failures.append("%s %d: rows differ" % (protocol, port))
        if windows_rows[0][0] not in ("Unknown", linux_rows[0][0]):
            failures.append("%s %d: unexpected owner %r" % (protocol, port, windows_rows[0][0]))
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
