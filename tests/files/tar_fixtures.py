#!/usr/bin/env python3
"""Writes the tar test archives into the directory given as the argument.

types.tar  every member type of a ustar archive, with owners, modes, times
long.tar   GNU long names and link targets ('L' and 'K' members)
pax.tar    a global ('g') extended header and per-member ('x') ones with
           a long path, a long link target, a large uid and a fractional
           mtime, none of which fits the ustar fields
"""
import io
import sys
import tarfile

MTIME = 1000000000  # 2001-09-09 01:46:40 UTC


def member(name, kind=tarfile.REGTYPE, mode=0o644, uid=0, gid=0, link="", data=b"", major=0, minor=0):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mode = mode
    info.uid, info.gid = uid, gid
    info.uname = info.gname = ""
    info.mtime = MTIME
    info.linkname = link
    info.devmajor, info.devminor = major, minor
    info.size = len(data)
    return info, (io.BytesIO(data) if data else None)


def write(path, members, **kw):
    with tarfile.open(path, "w", **kw) as tar:
        for info, data in members:
            tar.addfile(info, data)


def main(out):
    write(out + "/types.tar", [
        member("d/", tarfile.DIRTYPE, 0o750, 1234, 5678),
        member("d/f", mode=0o4755, uid=1234, gid=5678, data=b"file data\n"),
        member("d/l", tarfile.SYMTYPE, 0o777, link="f"),
        member("d/h", tarfile.LNKTYPE, 0o4755, 1234, 5678, link="d/f"),
        member("d/p", tarfile.FIFOTYPE, 0o640),
        member("d/c", tarfile.CHRTYPE, 0o600, major=1, minor=3),
        member("d/b", tarfile.BLKTYPE, 0o660, major=7, minor=200),
    ], format=tarfile.USTAR_FORMAT)

    long_name = "n" * 60 + "/" + "m" * 90
    long_link = "t" * 150
    write(out + "/long.tar", [
        member(long_name, data=b"long\n"),
        member("s", tarfile.SYMTYPE, 0o777, link=long_link),
        member("after", data=b"after\n"),
    ], format=tarfile.GNU_FORMAT)

    pax_name = "p/" + "q" * 120 + "/" + "r" * 120
    long_file = member(pax_name, data=b"long pax\n")
    long_file[0].mtime = MTIME + 0.75  # the header field gets it rounded up
    big_uid = member("u", uid=3000000000, gid=7, data=b"u\n")
    write(out + "/pax.tar", [
        long_file,
        member("s", tarfile.SYMTYPE, 0o777, link="t" * 150),
        big_uid,
        member("y", data=b"y\n"),
    ], format=tarfile.PAX_FORMAT, pax_headers={"comment": "global", "uid": "4321"})


if __name__ == "__main__":
    main(sys.argv[1])
