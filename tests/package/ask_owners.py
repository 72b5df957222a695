#!/usr/bin/env python3
"""Asks the installed owner helper one TCP request for the inodes given as
arguments and prints its answer: one line per inode with the owner pid (0 for
none), then one line "name PID NAME" per name it told. Exits 1 when the helper
can't be started or gives no complete reply."""

import struct
import subprocess
import sys

HELPER = "/usr/libexec/portlens/portlens-owners"


def read_exactly(stream, size):
    data = stream.read(size)
    if data is None or len(data) != size:
        raise SystemExit(f"short reply: wanted {size} bytes")
    return data


def main():
    inodes = [int(arg) for arg in sys.argv[1:]]
    request = b"PLOQ" + bytes([0, 0, 0, 0]) + struct.pack("=I", len(inodes))
    request += b"".join(struct.pack("=Q", inode) for inode in inodes)
    try:
        helper = subprocess.Popen([HELPER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env={})
    except OSError as error:
        raise SystemExit(f"cannot start {HELPER}: {error}")
    helper.stdin.write(request)
    helper.stdin.flush()
    magic, status, count = struct.unpack("=4sB3xI", read_exactly(helper.stdout, 12))
    if magic != b"PLOA" or status != 0 or count != len(inodes):
        raise SystemExit(f"bad reply header: {magic!r} {status} {count}")
    owners = struct.unpack(f"={count}I", read_exactly(helper.stdout, 4 * count))
    (names,) = struct.unpack("=I", read_exactly(helper.stdout, 4))
    for owner in owners:
        print(owner)
    for _ in range(names):
        pid, length = struct.unpack("=IH", read_exactly(helper.stdout, 6))
        print("name", pid, read_exactly(helper.stdout, length).decode(errors="replace"))
    helper.stdin.close()
    helper.wait(timeout=10)


if __name__ == "__main__":
    main()
