#!/usr/bin/env python3
"""Small peers for the wget and tftp tests, for the cases a real server
cannot be made to produce. Each listens on 127.0.0.1 only, writes DIR/ready
once it listens, and logs what it was sent to DIR/log.

  transfer_server.py http PORT DIR
      (also on ::1 and fe80::1%lo) "GET /NAME ..." is answered with the raw bytes of DIR/NAME.resp
      (status line, headers and body as they are), then the connection
      is closed; when NAME begins with "hang", it is kept open and silent
      instead until the client closes it.
  transfer_server.py fullq PORT DIR
      Listens with a full accept queue and never accepts, so that a
      connection attempt is never answered.
  transfer_server.py ftp PORT DIR MODE
      A passive FTP server for DIR/file.  MODE: ok, norest (REST is
      refused), short (the data connection closes halfway through),
      hangup (the control connection closes after the first command).
      Only user "user" with password "pw" may log in.
  transfer_server.py tftp PORT DIR MODE
      Serves the content of DIR/file to any read request.  MODE: stray
      (foreign and invalid datagrams come first), error (ERROR 1 without
      text after the first block), dup (block 1 is sent twice and the
      first ACK of block 2 is ignored).
"""
import os
import select
import socket
import sys


def log(d, text):
    with open(os.path.join(d, "log"), "a") as f:
        f.write(text + "\n")


def ready(d):
    open(os.path.join(d, "ready"), "w").close()


def listener(port, host="127.0.0.1"):
    family, _, _, _, addr = socket.getaddrinfo(host, port, 0, socket.SOCK_STREAM)[0]
    s = socket.socket(family)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(addr)
    s.listen(8)
    return s


def http(port, d):
    socks = [listener(port), listener(port, "::1"), listener(port, "fe80::1%lo")]
    ready(d)
    while True:
        s = select.select(socks, [], [])[0][0]
        c, _ = s.accept()
        req = b""
        while b"\r\n\r\n" not in req:
            got = c.recv(4096)
            if not got:
                break
            req += got
        log(d, req.decode("latin-1").replace("\r\n", "|"))
        name = req.split(b" ")[1].decode().lstrip("/") if b" " in req else ""
        path = os.path.join(d, os.path.basename(name.split("?")[0]) + ".resp")
        if os.path.exists(path):
            with open(path, "rb") as f:
                c.sendall(f.read())
        if os.path.basename(name).startswith("hang"):
            while c.recv(4096):
                pass
        c.close()


def fullq(port, d):
    s = listener(port)
    s.listen(0)
    # The one connection the queue holds; the kernel drops the next ones'
    # first packets.
    keep = socket.create_connection(("127.0.0.1", port))
    ready(d)
    while keep:
        select.select([], [], [])


def ftp(port, d, mode):
    s = listener(port)
    ready(d)
    with open(os.path.join(d, "file"), "rb") as f:
        content = f.read()
    while True:
        c, _ = s.accept()
        r = c.makefile("rb")
        c.sendall(b"220 test server\r\n")
        if mode == "hangup":
            log(d, r.readline().decode().rstrip("\r\n"))
            r.close()
            c.close()
            continue
        data_l = None
        offset = 0
        user = ""
        while True:
            line = r.readline()
            if not line:
                break
            line = line.decode().rstrip("\r\n")
            log(d, line)
            cmd, _, arg = line.partition(" ")
            if cmd == "USER":
                user = arg
                c.sendall(b"331 password please\r\n")
            elif cmd == "PASS":
                ok = user == "user" and arg == "pw"
                c.sendall(b"230 in\r\n" if ok else b"530 Login incorrect.\r\n")
            elif cmd == "TYPE":
                c.sendall(b"200 binary\r\n")
            elif cmd == "SIZE":
                c.sendall(b"213 %d\r\n" % len(content))
            elif cmd == "PASV":
                data_l = listener(0)
                p = data_l.getsockname()[1]
                c.sendall(b"227 Entering Passive Mode (10,9,8,7,%d,%d)\r\n" % (p >> 8, p & 255))
            elif cmd == "REST":
                if mode == "norest":
                    c.sendall(b"502 no restarts here\r\n")
                else:
                    offset = int(arg)
                    c.sendall(b"350 restarting\r\n")
            elif cmd == "RETR":
                dc, _ = data_l.accept()
                c.sendall(b"150 here it comes\r\n")
                body = content[offset:]
                if mode == "short":
                    body = body[: len(body) // 2]
                dc.sendall(body)
                dc.close()
                c.sendall(b"226 done\r\n")
            elif cmd == "QUIT":
                c.sendall(b"221 bye\r\n")
                break
            else:
                c.sendall(b"502 what\r\n")
        c.close()


def tftp(port, d, mode):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", port))
    other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other.bind(("127.0.0.2", 0))
    with open(os.path.join(d, "file"), "rb") as f:
        content = f.read()
    ready(d)
    while True:
        req, peer = s.recvfrom(1024)
        log(d, repr(req))
        t = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        t.bind(("127.0.0.1", 0))
        t.settimeout(5)
        if mode == "stray":
            other.sendto(b"\0\3\0\1stray", peer)   # from another host
            t.sendto(b"\0\7\0\1", peer)            # not a TFTP opcode
            t.sendto(b"\0\3\0\2early", peer)       # not block 1
            t.sendto(b"\0\4\0\0", peer)            # an ACK to a read request
        if mode == "oversized":
            t.sendto(b"\0\3\0\1" + b"Z" * 600, peer)  # longer than any block
        blocks = [content[i:i + 512] for i in range(0, len(content) + 1, 512)]
        for n, b in enumerate(blocks, 1):
            if mode == "error" and n == 2:
                t.sendto(b"\0\5\0\1\0", peer)
                break
            pkt = b"\0\3" + bytes([n >> 8 & 255, n & 255]) + b
            lose = mode == "dup" and n == 2
            while True:
                t.sendto(pkt, peer)
                if mode == "dup" and n == 1:
                    t.sendto(pkt, peer)
                if mode == "stray":
                    other.sendto(b"\0\3" + bytes([(n + 1) >> 8 & 255, (n + 1) & 255]) + b"x", peer)
                try:
                    ack, _ = t.recvfrom(1024)
                except socket.timeout:
                    break
                if ack == b"\0\4" + pkt[2:4]:
                    if lose:
                        # As if this ACK were lost: only its repetition counts.
                        log(d, "dropped ACK %d" % n)
                        lose = False
                        try:
                            ack, _ = t.recvfrom(1024)
                        except socket.timeout:
                            break
                    break
        t.close()


if __name__ == "__main__":
    kind, port, d = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    mode = sys.argv[4] if len(sys.argv) > 4 else "ok"
    {"http": lambda: http(port, d), "ftp": lambda: ftp(port, d, mode), "tftp": lambda: tftp(port, d, mode),
     "fullq": lambda: fullq(port, d)}[kind]()
