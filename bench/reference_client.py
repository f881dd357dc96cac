#!/usr/bin/env python3
"""The reference POP3 client of the benchmarks: Python's own poplib.

    reference_client.py --task headers --host H --port P --user U --password W
    reference_client.py --task read --message N --host H --port P --user U --password W
                        [--tls | --starttls] [--ca PEMFILE]

headers: USER, PASS, STAT, LIST, then "TOP n 0" for every message, one at a
time. read: USER, PASS, RETR N. Either way the connection is closed without
QUIT, so the server commits nothing. --tls speaks TLS from the first byte
(POP3_SSL), --starttls sends STLS after the greeting; either verifies the
server's certificate and name against the system's authorities, or against
--ca alone when given. The wall time includes the handshake. Prints one line
of JSON with the figures; on failure one line {"error": ...} and exit
status 1.
"""

import argparse
import json
import poplib
import resource
import ssl
import sys
import time

from client_options import add_server_options


def resident_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def peak_kib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def run(args):
    result = {"client": "reference", "task": args.task,
              "security": "tls" if args.tls else "starttls" if args.starttls else "none"}
    context = None
    if args.tls or args.starttls:
        context = ssl.create_default_context(cafile=args.ca)
    base = resident_kib()
    usage = resource.getrusage(resource.RUSAGE_SELF)
    cpu = usage.ru_utime + usage.ru_stime
    start = time.monotonic()
    if args.tls:
        conn = poplib.POP3_SSL(args.host, args.port, timeout=args.timeout, context=context)
    else:
        conn = poplib.POP3(args.host, args.port, timeout=args.timeout)
    try:
        if args.starttls:
            conn.stls(context)
        conn.user(args.user)
        conn.pass_(args.password)
        octets = 0
        if args.task == "headers":
            count, _ = conn.stat()
            _, listing, _ = conn.list()
            list_done = time.monotonic()
            numbers = [int(line.split()[0]) for line in listing]
            for number in numbers:
                _, _, got = conn.top(number, 0)
                octets += got
            result["list_s"] = list_done - start
            result["headers_s"] = time.monotonic() - list_done
            result["messages"] = len(numbers)
            if count != len(numbers):
                raise poplib.error_proto("STAT said %d messages, LIST gave %d" % (count, len(numbers)))
        else:
            _, lines, octets = conn.retr(args.message)
            result["messages"] = 1
        result["wall_s"] = time.monotonic() - start
        usage = resource.getrusage(resource.RUSAGE_SELF)
        result["cpu_s"] = usage.ru_utime + usage.ru_stime - cpu
    finally:
        # No QUIT: the server must not commit anything.
        conn.close()
    result["bytes"] = octets
    result["peak_rss_kib"] = peak_kib()
    result["peak_growth_kib"] = max(0, peak_kib() - base)
    return result


def main(argv=None):
    parser = argparse.ArgumentParser(description="poplib reference client for the benchmarks")
    parser.add_argument("--task", choices=["headers", "read"], required=True)
    parser.add_argument("--message", type=int, default=1)
    add_server_options(parser)
    args = parser.parse_args(argv)
    try:
        result = run(args)
    except (OSError, poplib.error_proto, ValueError, IndexError) as error:
        print(json.dumps({"client": "reference", "task": args.task,
                          "error": "%s: %s" % (type(error).__name__, error)}), flush=True)
        return 1
    print(json.dumps(result), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
