#!/usr/bin/env python3
"""A scripted POP3 server that answers in many small pieces.

    pieces_server.py [--port 0] [--messages 1000]

Some POP3 servers write a reply's status line, each of its lines and the
closing "." in separate small writes. With Nagle's algorithm on the
server's side (left on here: TCP_NODELAY is never set) and delayed
acknowledgements on the client's, every reply then waits for the client's
acknowledgement timer. This server behaves that way on 127.0.0.1, serving
MESSAGES synthetic messages with fixed, realistic headers; it accepts USER,
PASS (anything), STAT, LIST, TOP n 0, RETR, NOOP and QUIT and answers -ERR
to everything else. With --port 0 it picks a free port. Either way its first
line on stdout is "port N". One connection at a time; it serves until
SIGTERM.
"""

import argparse
import signal
import socket
import sys

HEADER_LINES = [
    "Return-Path: <alice@example.net>",
    "Received: from relay7.example.net (relay7.example.net [198.51.100.7])",
    "\tby mx.example.org (Postfix) with ESMTPS id 4F2A9C1D03",
    "\tfor <user@example.org>; Tue, 14 Nov 2000 10:00:01 -0500",
    "Received: from [192.0.2.15] (unknown [192.0.2.15])",
    "\tby relay7.example.net (Postfix) with ESMTPSA id 9B1E7A0042;",
    "\tTue, 14 Nov 2000 09:59:58 -0500 (EST)",
    "From: =?utf-8?B?SsO8cmdlbiBNw7xsbGVy?= <alice@example.net>",
    "To: \"User Example\" <user@example.org>",
    "Subject: =?iso-8859-1?Q?R=E9union_du_comit=E9:?=",
    " =?iso-8859-1?Q?_ordre_du_jour?=",
    "Date: Tue, 14 Nov 2000 10:00:00 -0500",
    "Message-ID: <20001114150000.{number:07d}@example.net>",
    "MIME-Version: 1.0",
    "Content-Type: text/plain; charset=iso-8859-1",
    "Content-Transfer-Encoding: 8bit",
]

BODY_LINES = [
    "Hello,",
    "",
    "the agenda for the meeting is below; please send corrections by Monday.",
    ".a line that begins with a dot",
    "1. budget figures for the next quarter",
    "2. the release schedule",
    ".",
    "Regards,",
    "Alice",
]


def stuff(line):
    return "." + line if line.startswith(".") else line


class Mailbox:
    def __init__(self, count):
        self.count = count
        body = "".join(stuff(line) + "\r\n" for line in BODY_LINES).encode("ascii")
        self.body_wire = body
        # The size of message n as sent (CRLF, before dot-stuffing).
        body_size = sum(len(line) + 2 for line in BODY_LINES)
        self.sizes = [len("".join(h + "\r\n" for h in self.header(n))) + 2 + body_size
                      for n in range(1, count + 1)]

    def header(self, number):
        return [line.format(number=number) for line in HEADER_LINES]


def serve_connection(conn, mailbox):
    reader = conn.makefile("rb")

    def send(text):
        conn.sendall(text.encode("ascii") if isinstance(text, str) else text)

    def message_number(arg):
        try:
            number = int(arg)
        except ValueError:
            return None
        return number if 1 <= number <= mailbox.count else None

    send("+OK pieces server ready\r\n")
    while True:
        raw = reader.readline(4096)
        if not raw:
            return
        words = raw.decode("latin-1").strip().split()
        verb = words[0].upper() if words else ""
        args = words[1:]
        if verb in ("USER", "PASS"):
            send("+OK\r\n")
        elif verb == "NOOP":
            send("+OK\r\n")
        elif verb == "QUIT":
            send("+OK bye\r\n")
            return
        elif verb == "STAT":
            send("+OK %d %d\r\n" % (mailbox.count, sum(mailbox.sizes)))
        elif verb == "LIST" and not args:
            send("+OK %d messages\r\n" % mailbox.count)
            for number, size in enumerate(mailbox.sizes, 1):
                send("%d %d\r\n" % (number, size))
            send(".\r\n")
        elif verb == "LIST" and len(args) == 1 and message_number(args[0]):
            number = message_number(args[0])
            send("+OK %d %d\r\n" % (number, mailbox.sizes[number - 1]))
        elif verb == "TOP" and len(args) == 2 and message_number(args[0]) and args[1] == "0":
            number = message_number(args[0])
            send("+OK top of message follows\r\n")
            for line in mailbox.header(number):
                send(stuff(line) + "\r\n")
            send("\r\n")
            send(".\r\n")
        elif verb == "RETR" and len(args) == 1 and message_number(args[0]):
            number = message_number(args[0])
            send("+OK %d octets\r\n" % mailbox.sizes[number - 1])
            for line in mailbox.header(number):
                send(stuff(line) + "\r\n")
            send(b"\r\n" + mailbox.body_wire)
            send(".\r\n")
        else:
            send("-ERR unknown command or bad argument\r\n")


def main(argv=None):
    parser = argparse.ArgumentParser(description="POP3 server answering in small pieces")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--messages", type=int, default=1000)
    args = parser.parse_args(argv)
    if args.messages < 0:
        parser.error("--messages must not be negative")

    # SIGTERM ends the server through the normal exit path (sockets closed).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    mailbox = Mailbox(args.messages)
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
                    serve_connection(conn, mailbox)
                except (ConnectionError, OSError):
                    pass


if __name__ == "__main__":
    sys.exit(main())
