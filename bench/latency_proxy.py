#!/usr/bin/env python3
"""A TCP proxy on loopback that makes a fast server look far away.

    latency_proxy.py --target-port N [--target-host 127.0.0.1] [--port 0]
                     [--delay-ms 25]

Listens on 127.0.0.1:PORT (with --port 0 a free port; either way its first
line on stdout is "port N") and forwards every connection to
TARGET-HOST:TARGET-PORT, both ways. Every chunk read from one side is
written to the other DELAY-MS milliseconds after it was read, not later
unless the receiver stops reading, and never merged with or held back for
other chunks: each direction keeps a queue of (time read, bytes), so a burst
of pipelined commands arrives as the same burst, in the same order, DELAY-MS
later. A round trip through it thus takes twice DELAY-MS plus what the
server needs. Each direction has a reading and a writing thread, and the
writer sleeps with the system's fine timer rather than an event loop's
millisecond one; the proxy's sockets have Nagle's algorithm off, so that it
adds no waits of its own. An end of data (half-close) is passed on after
the delay too; a reset or a failed write ends both sides at once. It serves
any number of connections until SIGTERM or SIGINT, and forwards to loopback
only.
"""

import argparse
import queue
import signal
import socket
import sys
import threading
import time

CHUNK_SIZE = 64 * 1024
# At most this many chunks wait in one direction; beyond it the proxy stops
# reading from the sender until the receiver has taken some, so memory stays
# bounded whatever the two ends do.
QUEUE_CHUNKS = 1024
END = None      # the sender half-closed
BROKEN = False  # the sender's side failed


class Link:
    """One proxied connection: client and server socket, four threads."""

    def __init__(self, client, server, delay_s):
        self.client = client
        self.server = server
        self.delay_s = delay_s
        self.lock = threading.Lock()
        self.writers_left = 2
        self.closed = False

    def start(self):
        for source, target in ((self.client, self.server), (self.server, self.client)):
            chunks = queue.Queue(QUEUE_CHUNKS)
            threading.Thread(target=self.read_side, args=(source, chunks), daemon=True).start()
            threading.Thread(target=self.write_side, args=(target, chunks), daemon=True).start()

    def read_side(self, source, chunks):
        while True:
            try:
                data = source.recv(CHUNK_SIZE)
            except OSError:
                self.queue(chunks, (time.monotonic(), BROKEN))
                return
            # The stamp is taken as the bytes come out of the socket.
            if not self.queue(chunks, (time.monotonic(), data or END)) or not data:
                return

    def queue(self, chunks, item):
        """Waits for room in a full queue, unless the link is gone meanwhile."""
        while not self.closed:
            try:
                chunks.put(item, timeout=1.0)
                return True
            except queue.Full:
                pass
        return False

    def write_side(self, target, chunks):
        while True:
            stamp, data = chunks.get()
            wait = stamp + self.delay_s - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            try:
                if data is BROKEN:
                    self.abort()
                    break
                if data is END:
                    target.shutdown(socket.SHUT_WR)
                    break
                target.sendall(data)
            except OSError:
                self.abort()
                break
        with self.lock:
            self.writers_left -= 1
            last = self.writers_left == 0
        if last:
            self.close()

    def abort(self):
        # Wakes every thread of the link: their reads end, their writes fail.
        for sock in (self.client, self.server):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def close(self):
        with self.lock:
            if self.closed:
                return
            self.closed = True
        for sock in (self.client, self.server):
            sock.close()


def no_delay(sock):
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


def main(argv=None):
    parser = argparse.ArgumentParser(description="TCP proxy on loopback that delays each direction")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--target-host", default="127.0.0.1")
    parser.add_argument("--target-port", type=int, required=True)
    parser.add_argument("--delay-ms", type=float, default=25.0,
                        help="delay of each direction (default %(default)s; a round trip "
                             "takes twice it)")
    args = parser.parse_args(argv)
    if args.delay_ms < 0:
        parser.error("--delay-ms must not be negative")
    if args.target_host not in ("127.0.0.1", "localhost"):
        parser.error("--target-host must be a loopback address")

    # SIGTERM and SIGINT end the accept loop; the links' threads are
    # daemons and end with the process.
    def stop(*_):
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(16)
    print("port %d" % listener.getsockname()[1], flush=True)
    with listener:
        while True:
            client, _ = listener.accept()
            try:
                server = socket.create_connection((args.target_host, args.target_port), timeout=10)
            except OSError:
                client.close()
                continue
            server.settimeout(None)
            no_delay(client)
            no_delay(server)
            Link(client, server, args.delay_ms / 1000.0).start()


if __name__ == "__main__":
    sys.exit(main())
