#!/usr/bin/env python3
"""size-report.py MAP [--members N] [--limits BINARY OWN]: where the bytes of
the release binary come from, read from the linker map the release build
writes.

Every input section the link kept is counted under the part of the program
it came from: each subsystem folder of the project's own code, the generated
applet table with the packed usage texts, then the libraries (libbz2, the C++
runtime, libgcc, the C library). Bytes in the file and zero-filled bytes
(.bss, which costs memory but no space in the file) are shown apart.
--members N also lists the N largest library members, which is where to
look when a library grows. --limits BINARY OWN makes a binary file over
BINARY bytes, or own code over OWN bytes, a failure (exit status 1).

Whatever the limits, a binary that links the C++ runtime or that runs code
of its own before main (a static constructor) fails: the product throws
nothing and keeps no state that needs building at start-up.
"""
import os
import re
import sys

# Output sections that take no room in the file.
ZERO_FILLED = (".bss", ".tbss")
SUBSYSTEMS = ("core", "shell", "init", "storage", "net", "procps", "files", "text", "gen")

out_section_re = re.compile(r"^(\.\S+|\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)")
in_section_re = re.compile(r"^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
in_name_re = re.compile(r"^ (\S+)$")
in_cont_re = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")


def part_of(origin):
    """(group, member) for the file an input section came from."""
    m = re.search(r"kx_objs\.dir/(\w+)/", origin) or re.search(r"kestrix\.dir/(\w+)/", origin)
    if m:
        return ("own:" + m.group(1), origin.split(".dir/", 1)[1])
    m = re.search(r"/?([^/()]+)\.a\((.*)\)$", origin)
    if m:
        lib = m.group(1)
        if lib in ("libstdc++", "libsupc++"):
            lib = "libstdc++"
        elif lib.startswith("libm"):
            lib = "libm"
        elif lib.startswith("libgcc"):
            lib = "libgcc"
        return (lib, "%s(%s)" % (lib, m.group(2)))
    return ("startup files", origin.rsplit("/", 1)[-1])


def read_map(path):
    sizes = {}
    members = {}
    constructors = []
    in_layout = False
    out_name, out_addr = None, 0
    pending = None
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("Linker script and memory map"):
                in_layout = True
                continue
            if not in_layout:
                continue
            if line and not line[0].isspace():
                m = out_section_re.match(line)
                if m:
                    out_name, out_addr = m.group(1), int(m.group(2), 16)
                else:
                    out_name, out_addr = line.split()[0], None
                pending = None
                continue
            origin = size = None
            m = in_section_re.match(line)
            if m and m.group(1) != "*fill*" and not m.group(4).startswith("0x"):
                size, origin = int(m.group(3), 16), m.group(4)
            else:
                m = in_name_re.match(line)
                if m and not line.startswith(" *"):
                    pending = m.group(1)
                    continue
                m = in_cont_re.match(line)
                if m and pending:
                    size, origin = int(m.group(2), 16), m.group(3)
                pending = None
            if origin is None or not size or not out_addr:
                continue
            kind = "zero" if out_name in ZERO_FILLED else "file"
            group, member = part_of(origin)
            if out_name in (".init_array", ".ctors") and group.startswith("own:"):
                constructors.append(member)
            sizes.setdefault(group, {"file": 0, "zero": 0})[kind] += size
            if not group.startswith("own:"):
                members[member] = members.get(member, 0) + (size if kind == "file" else 0)
    return sizes, members, constructors


def main():
    args = sys.argv[1:]
    if not args:
        raise SystemExit("usage: size-report.py MAP [--members N]")
    top = 0
    binary_limit = own_limit = None
    rest_args = args[1:]
    while rest_args:
        if rest_args[0] == "--members" and len(rest_args) >= 2:
            top = int(rest_args[1])
            rest_args = rest_args[2:]
        elif rest_args[0] == "--limits" and len(rest_args) >= 3:
            binary_limit, own_limit = int(rest_args[1]), int(rest_args[2])
            rest_args = rest_args[3:]
        else:
            raise SystemExit("usage: size-report.py MAP [--members N] [--limits BINARY OWN]")
    sizes, members, constructors = read_map(args[0])
    own_file = own_zero = 0
    print("%-34s %10s %10s" % ("part", "file bytes", "bss bytes"))
    for sub in SUBSYSTEMS:
        s = sizes.get("own:" + sub)
        if not s:
            continue
        own_file += s["file"]
        own_zero += s["zero"]
        label = sub + "/" if sub != "gen" else "gen/ (applet table, usage pack)"
        print("  %-32s %10d %10d" % (label, s["file"], s["zero"]))
    limit_note = "   (limit %d)" % own_limit if own_limit is not None else ""
    print("%-34s %10d %10d%s" % ("project's own code", own_file, own_zero, limit_note))
    rest = sorted((g for g in sizes if not g.startswith("own:")), key=lambda g: -sizes[g]["file"])
    total_file = own_file
    for g in rest:
        total_file += sizes[g]["file"]
        print("%-34s %10d %10d" % (g, sizes[g]["file"], sizes[g]["zero"]))
    print("%-34s %10d" % ("all sections", total_file))
    if top:
        print("largest library members:")
        for name, size in sorted(members.items(), key=lambda kv: -kv[1])[:top]:
            print("  %-50s %8d" % (name, size))
    failed = False
    binary = os.path.join(os.path.dirname(args[0]), "kestrix")
    if binary_limit is not None:
        size = os.path.getsize(binary)
        print("%-34s %10d   (limit %d)" % ("binary file", size, binary_limit))
        if size > binary_limit:
            print("size-report: the binary (%d bytes) is over its limit of %d bytes" % (size, binary_limit))
            failed = True
    if own_limit is not None and own_file > own_limit:
        print("size-report: the project's own code is over its limit of %d bytes" % own_limit)
        failed = True
    if "libstdc++" in sizes:
        print("size-report: the binary links the C++ runtime")
        failed = True
    for member in constructors:
        print("size-report: %s runs a static constructor" % member)
        failed = True
    if failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
