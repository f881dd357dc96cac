#!/usr/bin/env python3
"""A POP3 server that misbehaves in one chosen way, for tests.

    hostile_pop3.py SCENARIO RECORD [--drip SECONDS]

Binds 127.0.0.1 on a free port and prints "port N" as its first line. It
serves one connection at a time until SIGTERM. Every command line it reads
is appended to the file RECORD as received (without CR LF), and "# closed"
when a connection ends, whoever ended it: a test waits for that line before
it judges the record.

Apart from its scenario it is an ordinary server with three messages:
anything is accepted as USER and PASS, CAPA is refused (one command at a
time), and STAT, LIST, TOP, RETR, DELE and QUIT answer as RFC 1939 says.
Endless answers are made as they are sent and stop when the client hangs
up, or at ENDLESS_LIMIT bytes at the latest. The scenarios, one kind of
bad behaviour each, are the names scenario() knows; "plain" has none.
"""

import argparse
import signal
import socket
import struct
import sys
import time

ENDLESS_LIMIT = 256 * 1024 * 1024
CHUNK = 64 * 1024


def message(n):
    return (b"From: Sender %d <s%d@example.org>\r\n"
            b"Subject: Message %d\r\n"
            b"Date: Tue, 14 Nov 2000 10:0%d:00 +0000\r\n"
            b"\r\n"
            b"Body of message %d.\r\n" % (n, n, n, n, n))


MAILBOX = [message(n) for n in (1, 2, 3)]


class Close:
    """Ends the connection with FIN."""


class Reset:
    """Ends the connection with RST (SO_LINGER 0)."""


class Silence:
    """Answers nothing more; reads and records until the client leaves."""


class Drip:
    """The bytes, sent one at a time, each after a pause."""

    def __init__(self, data):
        self.data = data


class DripLines:
    """The lines (each with its CR LF), sent one at a time, each after a pause."""

    def __init__(self, *items):
        self.lines = items


def lines(*items):
    return b"".join(item + b"\r\n" for item in items)


def stuffed(text):
    return b"".join((b"." + line if line.startswith(b".") else line) + b"\r\n"
                    for line in text.split(b"\r\n")[:-1])


def endless(first, filler, limit=ENDLESS_LIMIT):
    """first, then filler again and again up to limit bytes, made as it goes."""
    yield first
    block = filler * max(1, CHUNK // len(filler))
    sent = len(first)
    while sent < limit:
        yield block
        sent += len(block)


class Mailbox:
    """The ordinary answers; a scenario replaces some of them."""

    def greeting(self):
        return lines(b"+OK hostile POP3 ready")

    def user(self, arg):
        return lines(b"+OK")

    def pass_(self, arg):
        return lines(b"+OK logged in")

    def capa(self, arg):
        return lines(b"-ERR no capabilities")

    def stat(self, arg):
        return lines(b"+OK %d %d" % (len(MAILBOX), sum(map(len, MAILBOX))))

    def list(self, arg):
        return lines(b"+OK", *[b"%d %d" % (n, len(m)) for n, m in enumerate(MAILBOX, 1)], b".")

    def message(self, arg):
        try:
            return MAILBOX[int(arg.split()[0]) - 1]
        except (ValueError, IndexError):
            return None

    def top(self, arg):
        text = self.message(arg)
        if text is None:
            return lines(b"-ERR no such message")
        return lines(b"+OK") + stuffed(text.split(b"\r\n\r\n")[0] + b"\r\n\r\n") + lines(b".")

    def retr(self, arg):
        text = self.message(arg)
        if text is None:
            return lines(b"-ERR no such message")
        return lines(b"+OK %d octets" % len(text)) + stuffed(text) + lines(b".")

    def dele(self, arg):
        return lines(b"+OK deleted")

    def quit(self, arg):
        return [lines(b"+OK bye"), Close()]


def scenario(name, base):
    """The mailbox with the answers of the named scenario."""
    box = base
    ok_top = box.top
    ok_dele = box.dele
    endings = {"close": Close, "reset": Reset}

    if name == "greeting-err":
        box.greeting = lambda: lines(b"-ERR not today")
    elif name == "greeting-garbage":
        box.greeting = lambda: b"\x00\xff\xfe\x1b[2J\x07\x80\xc3(\x01binary\x00\r\n"
    elif name == "greeting-lowercase":
        box.greeting = lambda: lines(b"+ok hello")
    elif name == "close-after-greeting":
        box.greeting = lambda: [lines(b"+OK hostile POP3 ready"), Close()]
    elif name == "silent-after-greeting":
        box.user = lambda arg: Silence()
    elif name.startswith("list-") and name[5:] in endings:
        box.list = lambda arg: [lines(b"+OK", b"1 %d" % len(MAILBOX[0])), endings[name[5:]]()]
    elif name.startswith("top-") and name[4:] in endings:
        box.top = lambda arg: ok_top(arg) if arg.startswith("1 ") else [lines(b"+OK", b"From: half"),
                                                                       endings[name[4:]]()]
    elif name.startswith("retr-") and name[5:] in endings:
        box.retr = lambda arg: [lines(b"+OK 500 octets", b"From: half", b"", b"first line"), endings[name[5:]]()]
    elif name.startswith("dele-") and name[5:] in endings:
        box.dele = lambda arg: [lines(b"+OK deleted"), endings[name[5:]]()]
    elif name.startswith("pipelined-dele-") and name[15:] in endings:
        box.capa = lambda arg: lines(b"+OK", b"PIPELINING", b".")
        box.dele = lambda arg: [lines(b"+OK deleted"), endings[name[15:]]()]
    elif name == "pipelined-err-dele":
        box.capa = lambda arg: lines(b"+OK", b"PIPELINING", b".")
        box.dele = lambda arg: lines(b"-ERR locked") if arg == "2" else ok_dele(arg)
    elif name == "drip":
        box.greeting = lambda: Drip(lines(b"+OK dripping greeting"))
    elif name == "drip-list":
        # Every line well within the wait, the answer as a whole far slower
        # than any link.
        box.list = lambda arg: DripLines(b"+OK", *[b"%d %d" % (n, len(m)) for n, m in enumerate(MAILBOX, 1)], b".")
    elif name == "endless-line":
        box.stat = lambda arg: endless(b"+OK ", b"0123456789abcdef")
    elif name == "endless-top":
        box.top = lambda arg: endless(lines(b"+OK"), lines(b"X-Filler: " + b"y" * 100))
    elif name == "huge-message":
        # The list says a few hundred bytes; RETR sends 200 MiB.
        box.retr = lambda arg: endless(lines(b"+OK"), lines(b"z" * 1000), 200 * 1024 * 1024)
    elif name == "retr-listed-huge":
        # Listed at two billion bytes: the list is no bound on what RETR
        # may bring. It sends 6,000 lines of 1,000 bytes.
        box.list = lambda arg: lines(b"+OK", b"1 2000000000", b"2 100", b"3 100", b".")
        box.retr = lambda arg: lines(b"+OK", *[b"z" * 1000] * 6000, b".")
    elif name == "wide-message":
        # One line of a megabyte, within what the message may hold.
        box.retr = lambda arg: lines(b"+OK", b"Subject: wide", b"", b"w" * 1000000, b".")
    elif name == "log-flood":
        # Lines that are no status, each logged while the greeting is awaited.
        def flood():
            yield b"".join(b"* noise %d\r\n" % n for n in range(10500))
            yield lines(b"+OK at last")
        box.greeting = flood
    elif name == "huge-list":
        def huge_list(arg):
            yield lines(b"+OK")
            for start in range(1, 1000001, 10000):
                yield b"".join(b"%d 1000\r\n" % n for n in range(start, start + 10000))
            yield lines(b".")
        box.list = huge_list
    elif name.startswith("stat-"):
        counts = {"missing": b"+OK", "negative": b"+OK -3 300", "word": b"+OK three 300",
                  "overflow": b"+OK 2147483648 300", "max": b"+OK 2147483647 300"}
        box.stat = lambda arg: lines(counts[name[5:]])
    elif name == "fat-list":
        # Lines far longer than a message number and a size.
        box.list = lambda arg: lines(b"+OK", *[b"%d 100 %s" % (n, b"x" * 8000) for n in (1, 2, 3)], b".")
    elif name == "list-odd":
        box.stat = lambda arg: lines(b"+OK 6 600")
        box.list = lambda arg: lines(b"+OK", b"1 -5", b"2 many", b"3 2147483648", b"4", b"5 120 extra words here",
                                     b"-7 100", b".")
    elif name == "nul-headers":
        box.top = lambda arg: lines(b"+OK", b"From: a\x00b <x@example.org>", b"Subject: \x00\x00zero\x00",
                                    b"Date: Tue, 14 Nov 2000 10:00:00 +0000\x00", b"", b".")
    elif name == "lf-only":
        box.greeting = lambda: b"+OK bare line feeds\n"
        for verb in ("user", "pass_", "capa", "stat", "list", "top", "retr", "dele", "quit"):
            setattr(box, verb, lf_only(getattr(box, verb)))
    elif name == "cr-only":
        box.greeting = lambda: b"+OK bare carriage returns\r"
    elif name == "dot-lines":
        box.retr = lambda arg: lines(b"+OK", b"Subject: dots", b"", b" .", b". ", b"..", b"...", b".x", b"end", b".")
        box.top = lambda arg: lines(b"+OK", b"Subject: dotted", b" .", b". ", b"..", b"Date: x", b".")
    elif name == "early-dot":
        box.retr = lambda arg: lines(b"+OK", b"Subject: early", b"", b"before", b".", b"+OK", b"after", b".")
    elif name == "encoded-words":
        words = b" ".join(b"=?UTF-8?B?w6k=?=" for _ in range(5000))
        box.top = lambda arg: lines(b"+OK", b"From: " + words, b"Subject: " + words, b".")
    elif name == "huge-subject":
        # Just within what one header answer may hold.
        box.top = lambda arg: lines(b"+OK", b"Subject: " + b"s" * (1024 * 1024 - 100), b".")
    elif name == "absurd-dates":
        dates = [b"Fri, 31 Dec 2147483647 99:99:99 +99999999999 (and more)", b"Mon, 1 Jan 0001 00:00:00 +2359",
                 b"Fri, 31 Dec 9999 23:59:59 -2359"]
        box.top = lambda arg: lines(b"+OK", b"Date: " + dates[int(arg.split()[0]) - 1], b".")
    elif name == "forwarded-header-bomb":
        # Message 1 is a few MB of header fields: a To of 2 MB, then 400
        # forwarded messages with long From, To and Subject fields and
        # next to no text. STAT and LIST give its true size.
        bomb = forwarded_header_bomb()
        sizes = [len(bomb)] + [len(m) for m in MAILBOX[1:]]
        ok_retr = box.retr
        box.stat = lambda arg: lines(b"+OK %d %d" % (len(sizes), sum(sizes)))
        box.list = lambda arg: lines(b"+OK", *[b"%d %d" % (n, size) for n, size in enumerate(sizes, 1)], b".")
        box.retr = lambda arg: (lines(b"+OK %d octets" % len(bomb)) + stuffed(bomb) + lines(b".")
                                if arg == "1" else ok_retr(arg))
    elif name == "err-top":
        box.top = lambda arg: lines(b"-ERR cannot") if arg.startswith("2 ") else ok_top(arg)
    elif name == "err-dele":
        box.dele = lambda arg: lines(b"-ERR locked") if arg == "2" else ok_dele(arg)
    elif name == "err-retr":
        box.retr = lambda arg: lines(b"-ERR gone")
    elif name == "err-quit":
        box.quit = lambda arg: [lines(b"-ERR some deleted messages not removed"), Close()]
    elif name == "quit-hang":
        box.quit = lambda arg: [lines(b"+OK bye"), Silence()]
    elif name != "plain":
        raise SystemExit("unknown scenario " + name)
    return box


def forwarded_header_bomb():
    # Folded every 40 addresses, as a program writing a list would; the
    # whole message stays within the room the hostile rigs give a viewer.
    recipients = b",\r\n ".join(b", ".join(b"reader%d@example.org" % n for n in range(start, start + 40))
                                 for start in range(0, 50000, 40))
    parts = [b"From: bomb@example.org\r\nTo: " + recipients + b"\r\nSubject: forwarded\r\n"
             b"Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nSee below.\r\n"]
    for n in range(400):
        parts.append(b"--b\r\nContent-Type: message/rfc822\r\n\r\n"
                     b"From: " + b"f" * 2000 + b"@example.org\r\nTo: " + b"t" * 2000 + b"@example.org\r\n"
                     b"Subject: " + b"s" * 2000 + b"\r\n\r\nforwarded %d\r\n" % n)
    return b"".join(parts) + b"--b--\r\n"


def lf_only(answer):
    def bare(arg):
        reply = answer(arg)
        if isinstance(reply, list):
            return [item.replace(b"\r\n", b"\n") if isinstance(item, bytes) else item for item in reply]
        return reply.replace(b"\r\n", b"\n")
    return bare


class Connection:
    def __init__(self, conn, record, drip):
        self.conn = conn
        self.record = record
        self.drip = drip
        self.reader = conn.makefile("rb")

    def note(self, text):
        self.record.write(text + "\n")
        self.record.flush()

    def send(self, reply):
        """Sends a reply; False when the connection is to end."""
        if reply is None:
            return True
        if isinstance(reply, bytes):
            self.conn.sendall(reply)
            return True
        if isinstance(reply, Drip):
            for byte in reply.data:
                self.conn.sendall(bytes([byte]))
                time.sleep(self.drip)
            return True
        if isinstance(reply, DripLines):
            for line in reply.lines:
                self.conn.sendall(line + b"\r\n")
                time.sleep(self.drip)
            return True
        if isinstance(reply, Close):
            self.conn.shutdown(socket.SHUT_RDWR)
            return False
        if isinstance(reply, Reset):
            self.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return False
        if isinstance(reply, Silence):
            while self.read_command() is not None:
                pass
            return False
        for item in reply:
            if not self.send(item):
                return False
        return True

    def read_command(self):
        raw = self.reader.readline(64 * 1024)
        if not raw:
            return None
        line = raw.rstrip(b"\r\n").decode("latin-1")
        self.note(line)
        return line

    def serve(self, box):
        if not self.send(box.greeting()):
            return
        while True:
            line = self.read_command()
            if line is None:
                return
            verb, _, arg = line.partition(" ")
            verb = verb.lower()
            handler = getattr(box, "pass_" if verb == "pass" else verb, None)
            if verb in ("greeting", "message") or handler is None:
                reply = lines(b"-ERR unknown command")
            else:
                reply = handler(arg)
            if not self.send(reply):
                return


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scenario")
    parser.add_argument("record")
    parser.add_argument("--drip", type=float, default=0.5, help="seconds between dripped bytes")
    args = parser.parse_args(argv)
    box = scenario(args.scenario, Mailbox())

    # SIGTERM ends the process at once; the kernel closes the sockets.
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    # A client that hangs up makes a send fail with EPIPE, not kill the server.
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print("port %d" % listener.getsockname()[1], flush=True)
    with open(args.record, "a", encoding="latin-1") as record:
        while True:
            conn, _ = listener.accept()
            session = Connection(conn, record, args.drip)
            try:
                session.serve(box)
            except OSError:
                pass  # the client hung up or reset: what some scenarios want
            finally:
                session.reader.close()
                conn.close()
                session.note("# closed")


if __name__ == "__main__":
    sys.exit(main())
