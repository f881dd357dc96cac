#!/usr/bin/env python3
"""A scripted POP3 server that tries to make its client's memory grow.

    hostile_server.py --mode endless-line|endless-greeting|huge-list|huge-retr
                      [--port 0] [--bytes 104857600] [--messages 1000000]

Modes:
  endless-line      greets with "+OK", accepts USER and PASS (anything) with
                    "+OK", then answers STAT with one line of BYTES bytes
                    that never ends: no CR, no LF, no zero byte.
  endless-greeting  the greeting itself is that line.
  huge-list         accepts USER and PASS, answers STAT with "+OK MESSAGES
                    total" and LIST with MESSAGES lines "n size" and ".",
                    then QUIT with "+OK".
  huge-retr         lists one message of 2,000,000,000 bytes and answers
                    RETR 1 with lines of 1,000 bytes up to BYTES and ".".
Anything else is answered with -ERR. The endless line goes out in chunks as
fast as the client reads it (a blocking send waits for room); the server
stops sending when the client closes, and closes the connection itself once
BYTES are out, so that a client which keeps reading still comes to an end.
With --port 0 it picks a free port. Either way its first line on stdout is
"port N". One connection at a time, on 127.0.0.1; it serves until SIGTERM.
"""

import argparse
import signal
import socket
import sys

CHUNK_SIZE = 64 * 1024
# Printable, no CR or LF: a line that only its length makes hostile.
FILLER = b"abcdefghijklmnopqrstuvwxyz0123456789" * (CHUNK_SIZE // 36 + 1)


def send_endless_line(conn, total):
    """Writes "+OK " and filler up to TOTAL bytes. A client that hangs up
    meanwhile makes the send fail (ConnectionError), which ends the line."""
    head = b"+OK "
    conn.sendall(head[:total])
    left = total - min(total, len(head))
    view = memoryview(FILLER)
    while left > 0:
        count = min(left, CHUNK_SIZE)
        conn.sendall(view[:count])
        left -= count


def send_huge_message(conn, total):
    """RETR's answer: lines of 1,000 bytes up to TOTAL bytes, then ".". """
    conn.sendall(b"+OK\r\n")
    block = (b"z" * 1000 + b"\r\n") * (CHUNK_SIZE // 1002)
    left = total
    while left > 0:
        conn.sendall(block)
        left -= len(block)
    conn.sendall(b".\r\n")


def message_size(number):
    # Sizes of a realistic spread, the same on every run.
    return 1500 + (number * 7919) % 60000


class HugeList:
    """The STAT and LIST replies, built once: a client run must not wait
    for Python to format a million lines."""

    def __init__(self, count):
        self.count = count
        self._stat = None
        self._list = None

    def stat(self):
        if self._stat is None:
            total = sum(message_size(n) for n in range(1, self.count + 1))
            self._stat = b"+OK %d %d\r\n" % (self.count, total)
        return self._stat

    def list(self):
        if self._list is None:
            lines = [b"+OK %d messages\r\n" % self.count]
            lines += [b"%d %d\r\n" % (n, message_size(n)) for n in range(1, self.count + 1)]
            lines.append(b".\r\n")
            self._list = b"".join(lines)
        return self._list


def serve_connection(conn, args, huge):
    reader = conn.makefile("rb")

    if args.mode == "endless-greeting":
        send_endless_line(conn, args.bytes)
        return
    conn.sendall(b"+OK hostile server ready\r\n")
    while True:
        raw = reader.readline(4096)
        if not raw:
            return
        words = raw.decode("latin-1").strip().split()
        verb = words[0].upper() if words else ""
        has_argument = len(words) > 1
        if verb in ("USER", "PASS"):
            conn.sendall(b"+OK\r\n")
        elif verb == "STAT" and args.mode == "endless-line":
            send_endless_line(conn, args.bytes)
            return
        elif verb == "STAT" and args.mode == "huge-retr":
            conn.sendall(b"+OK 1 2000000000\r\n")
        elif verb == "LIST" and not has_argument and args.mode == "huge-retr":
            conn.sendall(b"+OK\r\n1 2000000000\r\n.\r\n")
        elif verb == "RETR" and words[1:] == ["1"] and args.mode == "huge-retr":
            send_huge_message(conn, args.bytes)
        elif verb == "STAT":
            conn.sendall(huge.stat())
        elif verb == "LIST" and not has_argument and args.mode == "huge-list":
            conn.sendall(huge.list())
        elif verb == "QUIT":
            conn.sendall(b"+OK bye\r\n")
            return
        else:
            conn.sendall(b"-ERR unknown command or bad argument\r\n")


def main(argv=None):
    parser = argparse.ArgumentParser(description="POP3 server that sends endless lines or huge lists")
    parser.add_argument("--mode", required=True, choices=("endless-line", "endless-greeting", "huge-list", "huge-retr"))
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--bytes", type=int, default=100 * 1024 * 1024,
                        help="length of the endless line, or of the huge message (default %(default)s)")
    parser.add_argument("--messages", type=int, default=1000000,
                        help="messages of the huge list (default %(default)s)")
    args = parser.parse_args(argv)
    if args.bytes < 1 or args.messages < 0:
        parser.error("--bytes must be positive and --messages not negative")

    # SIGTERM keeps its default action (the kernel closes the sockets): a
    # handler raising SystemExit was now and then swallowed while a send to
    # a client that had just hung up failed, and the server went back to
    # accept() for good.
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    huge = HugeList(args.messages)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(4)
    print("port %d" % listener.getsockname()[1], flush=True)
    with listener:
        while True:
            conn, _ = listener.accept()
            with conn:
                try:
                    serve_connection(conn, args, huge)
                except (ConnectionError, OSError):
                    # The client hung up mid-reply: what it is meant to do.
                    pass


if __name__ == "__main__":
    sys.exit(main())
