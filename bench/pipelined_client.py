#!/usr/bin/env python3
"""A pipelining POP3 client that decodes nothing: the floor of a listing.

    pipelined_client.py --host H --port P --user U --password W
                        [--tls | --starttls] [--ca PEMFILE]

USER, PASS, STAT, LIST, then "TOP n 0" for every message, pipelined in the
window Pelorin uses for TOP (RFC 2449 section 6.6): 64 commands at first,
one more for every answer while commands still wait, up to 1,024, refilled
an eighth of the window at a time in one write. Each answer is only counted
(its lines are split off and dropped), so the time is what the server, the
link and the TLS layer cost. The connection is closed without QUIT. --tls
speaks TLS from the first byte, --starttls sends STLS after the greeting;
either verifies the server's certificate and name against the system's
authorities, or against --ca alone. Prints one line of JSON with the
figures; on failure one line {"error": ...} and exit status 1.
"""

import argparse
import json
import resource
import socket
import ssl
import sys
import time

from client_options import add_server_options

START_WINDOW = 64
CEILING_WINDOW = 1024
CHUNK = 64 * 1024


class Protocol(Exception):
    pass


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


class Lines:
    """The server's lines, CR LF removed, read in large chunks."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""
        self.lines = []
        self.next = 0
        self.bytes = 0

    def line(self):
        while self.next >= len(self.lines):
            data = self.sock.recv(CHUNK)
            if not data:
                raise Protocol("the server closed the connection")
            self.bytes += len(data)
            parts = (self.buffer + data).split(b"\r\n")
            self.buffer = parts.pop()
            self.lines = parts
            self.next = 0
        line = self.lines[self.next]
        self.next += 1
        return line

    def status(self):
        line = self.line()
        if not line.startswith(b"+OK"):
            raise Protocol("server said %r" % line[:80])
        return line

    def multi_line(self):
        """Skips a multi-line answer up to its "."; the lines it had."""
        count = 0
        while self.line() != b".":
            count += 1
        return count


def command(sock, text):
    sock.sendall(text.encode("ascii") + b"\r\n")


def run(args):
    result = {"client": "pipelined", "task": "headers",
              "security": "tls" if args.tls else "starttls" if args.starttls else "none"}
    context = ssl.create_default_context(cafile=args.ca) if args.tls or args.starttls else None
    cpu = cpu_seconds()
    start = time.monotonic()
    sock = socket.create_connection((args.host, args.port), timeout=args.timeout)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    try:
        if args.tls:
            sock = context.wrap_socket(sock, server_hostname=args.host)
        lines = Lines(sock)
        lines.status()
        if args.starttls:
            command(sock, "STLS")
            lines.status()
            sock = context.wrap_socket(sock, server_hostname=args.host)
            lines = Lines(sock)
        command(sock, "USER " + args.user)
        lines.status()
        command(sock, "PASS " + args.password)
        lines.status()
        command(sock, "STAT")
        count = int(lines.status().split()[1])
        command(sock, "LIST")
        lines.status()
        numbers = []
        while True:
            line = lines.line()
            if line == b".":
                break
            numbers.append(line.split()[0].decode("ascii"))
        if len(numbers) != count:
            raise Protocol("STAT said %d messages, LIST gave %d" % (count, len(numbers)))
        list_done = time.monotonic()

        window, asked, answered, header_lines = START_WINDOW, 0, 0, 0
        while answered < len(numbers):
            room = window - (asked - answered)
            waiting = len(numbers) - asked
            if waiting and room >= min(max(1, window // 8), waiting):
                batch = numbers[asked:asked + room]
                sock.sendall(b"".join(b"TOP %s 0\r\n" % n.encode("ascii") for n in batch))
                asked += len(batch)
            lines.status()
            header_lines += lines.multi_line()
            answered += 1
            if asked < len(numbers) and window < CEILING_WINDOW:
                window += 1
        end = time.monotonic()
        result.update(wall_s=end - start, list_s=list_done - start, headers_s=end - list_done,
                      cpu_s=cpu_seconds() - cpu, messages=len(numbers), bytes=lines.bytes,
                      header_lines=header_lines)
    finally:
        # No QUIT: the server must not commit anything.
        sock.close()
    result["peak_rss_kib"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    result["peak_growth_kib"] = 0
    return result


def main(argv=None):
    parser = argparse.ArgumentParser(description="pipelining POP3 client that decodes nothing")
    add_server_options(parser)
    args = parser.parse_args(argv)
    try:
        result = run(args)
    except (OSError, Protocol, ValueError, IndexError) as error:
        print(json.dumps({"client": "pipelined", "task": "headers",
                          "error": "%s: %s" % (type(error).__name__, error)}), flush=True)
        return 1
    print(json.dumps(result), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
