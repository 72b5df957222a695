#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/ from the recorded test fixtures,
the compiled resources (build/ui/res/portlens.res; build it with
`cmake --build build --target portlens_res_blob`), the running kernel's type
information (/sys/kernel/btf/vmlinux, cut down to what the layout search
reads) and a few crafted inputs.
Run from anywhere; it overwrites only the seed files it names. Targets named
on the command line (`make_seeds.py btf_layout`) are the only ones written."""

import shutil
import struct
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
DATA = ROOT / "tests" / "data"


def write(target, name, data):
    path = CORPUS / target / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def copy(target, name, source):
    path = CORPUS / target / name
    path.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(source, path)


# --- netlink socket dumps ---------------------------------------------------
NLMSG_ERROR, NLMSG_DONE, SOCK_DIAG_BY_FAMILY = 2, 3, 20
NLM_F_MULTI, NLM_F_DUMP_INTR = 0x2, 0x10
INET_DIAG_INFO, INET_DIAG_SKV6ONLY = 2, 11


def nlmsg(kind, body, flags=NLM_F_MULTI):
    data = struct.pack("<IHHII", 16 + len(body), kind, flags, 1, 0) + body
    return data + b"\0" * (-len(data) % 4)


def tcp_info(size):
    """A tcp_info cut to size bytes, the counters at their ABI offsets."""
    info = bytearray(b"\xa5" * max(size, 144))
    struct.pack_into("<QQII", info, 120, 1000000, 12345, 700, 650)
    return bytes(info[:size])


def attribute(kind, payload):
    data = struct.pack("<HH", 4 + len(payload), kind) + payload
    return data + b"\0" * (-len(data) % 4)


def inet_diag(family, state, src, sport, dst, dport, inode, v6only=None):
    ident = struct.pack(">HH", sport, dport) + src.ljust(16, b"\0") + dst.ljust(16, b"\0")
    ident += struct.pack("<III", 0, 0, 0)
    body = struct.pack("<BBBB", family, state, 0, 0) + ident + struct.pack("<IIIII", 0, 0, 0, 0, inode)
    if v6only is not None:
        body += struct.pack("<HHB", 5, INET_DIAG_SKV6ONLY, v6only) + b"\0\0\0"
    return body


def sock_diag_seeds():
    for name in ("2-6.bin", "2-17.bin", "10-6.bin", "10-17.bin"):
        copy("sock_diag", "loopback-" + name, DATA / "endpoints" / "loopback" / "sock_diag" / name)
    done = nlmsg(NLMSG_DONE, struct.pack("<i", 0))
    write("sock_diag", "empty-dump.bin", done)
    write("sock_diag", "refused.bin", nlmsg(NLMSG_ERROR, struct.pack("<i", -1) + bytes(16), 0))
    write("sock_diag", "failed-part-way.bin", nlmsg(NLMSG_DONE, struct.pack("<i", -105)))
    # Found by fuzzing: INT_MIN as the error code was negated.
    write("sock_diag", "crash-done-int-min.bin", nlmsg(NLMSG_DONE, struct.pack("<i", -2**31)))
    write("sock_diag", "crash-error-int-min.bin", nlmsg(NLMSG_ERROR, struct.pack("<i", -2**31) + bytes(16), 0))
    mapped = b"\0" * 10 + b"\xff\xff\x7f\0\0\1"
    dual = inet_diag(10, 10, b"", 8080, b"", 0, 4242, v6only=0)
    only6 = inet_diag(10, 10, b"", 8081, b"", 0, 4243, v6only=1)
    conn = inet_diag(10, 1, mapped, 8080, mapped, 40000, 4244, v6only=0)
    write("sock_diag", "v6-faces.bin",
          nlmsg(SOCK_DIAG_BY_FAMILY, dual) + nlmsg(SOCK_DIAG_BY_FAMILY, only6)
          + nlmsg(SOCK_DIAG_BY_FAMILY, conn) + done)
    # Traffic counters: a whole tcp_info, an older kernel's shorter ones, and
    # an odd length that cuts a counter.
    counted = b"".join(
        nlmsg(SOCK_DIAG_BY_FAMILY, inet_diag(2, 1, b"\x7f\0\0\1", 80, b"\x7f\0\0\1", 40000 + size, size)
              + attribute(INET_DIAG_INFO, tcp_info(size)))
        for size in (248, 144, 136, 133, 104, 0))
    write("sock_diag", "tcp-counters.bin", counted + done)
    write("sock_diag", "torn.bin",
          nlmsg(SOCK_DIAG_BY_FAMILY, inet_diag(2, 10, b"\x7f\0\0\1", 80, b"", 0, 7), NLM_F_MULTI | NLM_F_DUMP_INTR)
          + done)


# --- /proc/net tables -------------------------------------------------------
def proc_net_seeds():
    for case, name in (("all_states", "tcp"), ("loopback", "tcp6"), ("loopback", "udp"), ("all_states", "udp6")):
        copy("proc_net", case + "-" + name, DATA / "endpoints" / case / "proc" / "net" / name)


# --- a process's files ------------------------------------------------------
def process_files_seeds():
    for fixture, pid in (("proc-names", 120), ("proc-names", 121), ("proc-names", 123), ("proc-names", 125),
                         ("proc-blanks", 203)):
        copy("process_files", f"stat-{fixture}-{pid}", DATA / fixture / "proc" / str(pid) / "stat")
    copy("process_files", "comm-proc-names-120", DATA / "proc-names" / "proc" / "120" / "comm")
    for fixture, pid in (("proc-names", 126), ("proc-names", 131)):
        target = (DATA / fixture / "proc" / str(pid) / "exe").readlink()
        write("process_files", f"exe-{fixture}-{pid}", bytes(target))
    for text in ("4294967295", "4294967296", "012", "0"):
        write("process_files", "pid-" + text, text.encode())
    write("process_files", "utf8-mixed", "\x10\x00名前 🙂 café \xed\x9f\xbf".encode() + b"\xf4\x90\x80\x80\xc0\xaf")


# --- owner helper requests and replies -------------------------------------
def owner_request(protocol, inodes, count=None, magic=b"PLOQ"):
    count = len(inodes) if count is None else count
    return magic + bytes([protocol, 0, 0, 0]) + struct.pack("<I", count) + b"".join(
        struct.pack("<Q", inode) for inode in inodes)


def owner_reply(owners, names, status=0):
    if status != 0:
        return b"PLOA" + bytes([status, 0, 0, 0]) + struct.pack("<I", 0)
    body = b"".join(struct.pack("<I", pid) for pid in owners) + struct.pack("<I", len(names))
    for pid, name in names:
        body += struct.pack("<IH", pid, len(name)) + name
    return b"PLOA" + bytes([status, 0, 0, 0]) + struct.pack("<I", len(owners)) + body


def owner_wire_seeds():
    write("owner_wire", "request-tcp", owner_request(0, [12345, 0, 12346]))
    write("owner_wire", "request-udp-empty", owner_request(1, []))
    write("owner_wire", "request-oversized-count", owner_request(0, [1], count=(1 << 20) + 1))
    write("owner_wire", "request-truncated", owner_request(0, [1, 2])[:-3])
    write("owner_wire", "request-bad-protocol", owner_request(2, [1]))
    write("owner_wire", "reply", owner_reply([812, 0, 812, 1], [(812, b"sshd"), (1, "systemd-r\u00e9solved".encode())]))
    write("owner_wire", "reply-bad-request", owner_reply([], [], status=1))
    write("owner_wire", "reply-stranger-name", owner_reply([5], [(6, b"x")]))


# --- compiled resources -----------------------------------------------------
def res_entries(data):
    """(type, name, header bytes, data bytes) of every entry of a .res."""
    entries, offset = [], 0
    while offset < len(data):
        size, header_size = struct.unpack_from("<II", data, offset)
        header = data[offset:offset + header_size]
        body = data[offset + header_size:offset + header_size + size]
        kind, name = struct.unpack_from("<HHHH", header, 8)[1::2]
        entries.append((kind, name, header, body))
        offset = (offset + header_size + size + 3) & ~3
    return entries


def res_entry(kind, name, body, language=0x0419, flags=0x1030):
    header = struct.pack("<II", len(body), 32) + struct.pack("<HHHH", 0xFFFF, kind, 0xFFFF, name)
    header += struct.pack("<IHHII", 0, flags, language, 0, 0)
    data = header + body
    return data + b"\0" * (-len(data) % 4)


def icon_image(side, bpp, colors=0):
    """A side x side DIB with a gradient and a checkered AND mask."""
    palette_size = (colors or (1 << bpp)) if bpp <= 8 else colors
    header = struct.pack("<IiiHHIIiiII", 40, side, side * 2, 1, bpp, 0, 0, 0, 0, colors, 0)
    palette = b"".join(struct.pack("<BBBB", i * 7 % 256, i * 13 % 256, i * 29 % 256, 0) for i in range(palette_size))
    xor_stride = (side * bpp + 31) // 32 * 4
    and_stride = (side + 31) // 32 * 4
    if bpp <= 8:
        xor = b""
        for row in range(side):
            bits = "".join(format((row + x) % palette_size, f"0{bpp}b") for x in range(side))
            bits = bits.ljust(xor_stride * 8, "0")
            xor += int(bits, 2).to_bytes(xor_stride, "big")
    else:
        xor = bytes((row * 31 + i * 17) % 256 for row in range(side) for i in range(xor_stride))
    mask = bytes((0xAA if row % 2 else 0x55) for row in range(side) for _ in range(and_stride))
    return header + palette + xor + mask


def group_icon(images):
    data = struct.pack("<HHH", 0, 1, len(images))
    for ident, side, bpp, size in images:
        data += struct.pack("<BBBBHHIH", side % 256, side % 256, 0, 0, 1, bpp, size, ident)
    return data


def res_seeds():
    res = ROOT / "build" / "ui" / "res" / "portlens.res"
    if not res.exists():
        raise SystemExit(f"{res} is missing: cmake --build build --target portlens_res_blob")
    real = {(kind, name): body for kind, name, _, body in res_entries(res.read_bytes())}
    dialog = next(body for (kind, _), body in real.items() if kind == 5)
    version = next(body for (kind, _), body in real.items() if kind == 16)
    manifest = next(body for (kind, _), body in real.items() if kind == 24)

    small = icon_image(16, 1)
    deep = icon_image(8, 32)
    group = group_icon([(1, 16, 1, len(small)), (2, 8, 32, len(deep))])
    first = struct.pack("<II", 0, 32) + struct.pack("<HHHH", 0xFFFF, 0, 0xFFFF, 0) + bytes(16)
    write("res", "small.res",
          first + res_entry(3, 1, small) + res_entry(3, 2, deep) + res_entry(14, 128, group)
          + res_entry(5, 102, dialog) + res_entry(16, 1, version, language=0x0019) + res_entry(24, 1, manifest))
    write("res", "dialog.bin", dialog)
    write("res", "version.bin", version)
    write("res", "group-icon.bin", group)
    write("res", "icon-4bpp-6colors.bin", icon_image(12, 4, colors=6))
    write("res", "icon-8bpp.bin", icon_image(4, 8, colors=16))
    write("res", "icon-24bpp.bin", icon_image(6, 24))
    write("res", "icon-32bpp.bin", deep)


# --- kernel type information (BTF) -----------------------------------------
BTF_INT, BTF_PTR, BTF_ARRAY, BTF_STRUCT, BTF_UNION, BTF_ENUM, BTF_FWD, BTF_TYPEDEF = 1, 2, 3, 4, 5, 6, 7, 8
BTF_VOLATILE, BTF_CONST, BTF_RESTRICT, BTF_FUNC, BTF_FUNC_PROTO, BTF_VAR, BTF_DATASEC = 9, 10, 11, 12, 13, 14, 15
BTF_FLOAT, BTF_DECL_TAG, BTF_TYPE_TAG, BTF_ENUM64 = 16, 17, 18, 19
# Kinds whose third word is a type id rather than a size.
BTF_REFERS = {BTF_PTR, BTF_TYPEDEF, BTF_VOLATILE, BTF_CONST, BTF_RESTRICT, BTF_FUNC, BTF_FUNC_PROTO, BTF_VAR,
              BTF_DECL_TAG, BTF_TYPE_TAG}
BTF_ALIASES = {BTF_TYPEDEF, BTF_VOLATILE, BTF_CONST, BTF_TYPE_TAG}


class BtfType:
    """One type: its name, kind, vlen, kflag, third word, and the words of
    what follows it, with the positions of those that are type ids."""

    def __init__(self, name, kind, vlen, kflag, third, extra, extra_refs):
        self.name, self.kind, self.vlen, self.kflag, self.third = name, kind, vlen, kflag, third
        self.extra, self.extra_refs = extra, extra_refs

    def members(self):
        """(name, type, offset) of a struct or union."""
        return [tuple(self.extra[i:i + 3]) for i in range(0, len(self.extra), 3)]


def btf_extra_layout(kind, vlen):
    """(words per item, positions of type ids in an item, item count)."""
    return {
        BTF_INT: (1, (), 1), BTF_VAR: (1, (), 1), BTF_DECL_TAG: (1, (), 1), BTF_ARRAY: (3, (0, 1), 1),
        BTF_STRUCT: (3, (1,), vlen), BTF_UNION: (3, (1,), vlen), BTF_ENUM: (2, (), vlen),
        BTF_FUNC_PROTO: (2, (1,), vlen), BTF_DATASEC: (3, (0,), vlen), BTF_ENUM64: (3, (), vlen),
    }.get(kind, (0, (), 0))


def btf_parse(data):
    """The types (index = id - 1) of a BTF file; names as bytes."""
    magic, version, _, hdr_len, type_off, type_len, str_off, str_len = struct.unpack_from("<HBBIIIII", data)
    if magic != 0xEB9F or version != 1:
        raise SystemExit("not BTF")
    strings = data[hdr_len + str_off:hdr_len + str_off + str_len]
    name = lambda offset: strings[offset:strings.index(b"\0", offset)]
    types, at, end = [], hdr_len + type_off, hdr_len + type_off + type_len
    while at < end:
        name_off, info, third = struct.unpack_from("<III", data, at)
        at += 12
        kind, vlen, kflag = (info >> 24) & 0x1F, info & 0xFFFF, info >> 31
        size, refs, count = btf_extra_layout(kind, vlen)
        extra = list(struct.unpack_from(f"<{size * count}I", data, at))
        at += 4 * size * count
        # Member and parameter names are names too.
        named = kind in (BTF_STRUCT, BTF_UNION, BTF_ENUM, BTF_FUNC_PROTO, BTF_ENUM64)
        if named:
            for i in range(0, len(extra), size):
                extra[i] = name(extra[i])
        types.append(BtfType(name(name_off), kind, vlen, kflag, third,
                             extra, [i + r for i in range(0, len(extra), size or 1) for r in refs]))
    return types


def btf_write(types):
    """A BTF file of the types; type ids beyond the list become 0 (void)."""
    strings, offsets = bytearray(b"\0"), {b"": 0}

    def name(text):
        if text not in offsets:
            offsets[text] = len(strings)
            strings.extend(text + b"\0")
        return offsets[text]

    body = bytearray()
    for t in types:
        size, _, _ = btf_extra_layout(t.kind, t.vlen)
        named = t.kind in (BTF_STRUCT, BTF_UNION, BTF_ENUM, BTF_FUNC_PROTO, BTF_ENUM64)
        extra = [name(w) if named and i % size == 0 else w for i, w in enumerate(t.extra)]
        body += struct.pack("<III", name(t.name), t.kflag << 31 | t.kind << 24 | t.vlen, t.third)
        body += struct.pack(f"<{len(extra)}I", *extra)
    return struct.pack("<HBBIIIII", 0xEB9F, 1, 0, 24, 0, len(body), len(body), len(strings)) + body + strings


def btf_cut_down(types, keep_first=40, depth=4):
    """The first types of the file and those the layout search reads (the
    iterator's function, task_struct, file, inode and super_block, and the
    unnamed members inside them), renumbered in their order; every other
    type id becomes void."""
    by_name = {}
    for index, t in enumerate(types):
        if t.kind in (BTF_STRUCT, BTF_FUNC):
            by_name.setdefault((t.kind, t.name), index)
    wanted = set(range(min(keep_first, len(types))))
    func = by_name[(BTF_FUNC, b"bpf_iter_task_file")]
    wanted |= {func, types[func].third - 1}
    level = [by_name[(BTF_STRUCT, n)] for n in (b"task_struct", b"file", b"inode", b"super_block")]
    for _ in range(depth + 1):
        wanted |= set(level)
        below = []
        for index in level:
            t = types[index]
            if t.kind in (BTF_STRUCT, BTF_UNION):
                below += [member_type - 1 for name, member_type, _ in t.members() if name == b"" and member_type]
            elif t.kind in BTF_ALIASES and t.third:
                below.append(t.third - 1)
        level = below
    kept = sorted(wanted)
    new_id = {old + 1: new + 1 for new, old in enumerate(kept)}
    out = []
    for index in kept:
        t = types[index]
        third = new_id.get(t.third, 0) if t.kind in BTF_REFERS else t.third
        extra = list(t.extra)
        for i in t.extra_refs:
            extra[i] = new_id.get(extra[i], 0)
        out.append(BtfType(t.name, t.kind, t.vlen, t.kflag, third, extra, t.extra_refs))
    return out


def btf_self_nested(width):
    """Every name the search needs, and in task_struct `width` unnamed
    members of a union that holds `width` unnamed members of itself."""
    loop = [(b"", 2, i * 8) for i in range(width)]
    flat = lambda members: [w for m in members for w in m]
    refs = lambda members: [3 * i + 1 for i in range(len(members))]
    struct_of = lambda name, members, size=64: BtfType(name, BTF_STRUCT, len(members), 0, size, flat(members),
                                                       refs(members))
    types = [
        BtfType(b"int", BTF_INT, 0, 0, 4, [32], []),
        BtfType(b"", BTF_UNION, width, 0, 4096, flat(loop), refs(loop)),
        struct_of(b"task_struct", loop, 4096),
        struct_of(b"file", [(b"f_inode", 1, 0)]),
        struct_of(b"super_block", [(b"s_dev", 1, 0)]),
        struct_of(b"inode", [(b"i_mode", 1, 0), (b"i_ino", 1, 64), (b"i_sb", 1, 128)]),
        BtfType(b"bpf_iter_task_file", BTF_FUNC, 0, 0, 0, [], []),
        # Names the search looks for that no type has yet.
        BtfType(b"pid", BTF_FWD, 0, 0, 0, [], []),
        BtfType(b"tgid", BTF_FWD, 0, 0, 0, [], []),
    ]
    return btf_write(types)


def btf_layout_seeds():
    vmlinux = Path("/sys/kernel/btf/vmlinux")
    if not vmlinux.exists():
        raise SystemExit(f"{vmlinux} is missing: the cut-down seed comes from the running kernel")
    write("btf_layout", "kernel-cut-down.btf", btf_write(btf_cut_down(btf_parse(vmlinux.read_bytes()))))
    write("btf_layout", "self-nested.btf", btf_self_nested(400))


SEEDS = {"sock_diag": sock_diag_seeds, "proc_net": proc_net_seeds, "process_files": process_files_seeds,
         "owner_wire": owner_wire_seeds, "res": res_seeds, "btf_layout": btf_layout_seeds}

if __name__ == "__main__":
    for target in sys.argv[1:] or SEEDS:
        if target not in SEEDS:
            raise SystemExit(f"no such target: {target}")
        SEEDS[target]()
