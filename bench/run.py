#!/usr/bin/env python3
"""Pelorin against a reference POP3 client, in one run, on loopback.

    bench/run.py --client build-rel/bench/bench_client [--sizes 1000,10000,100000]
                 [--big-mb 20] [--pieces 1000] [--pieces-reference 30]
                 [--hostile-mb 100] [--hostile-messages 1000000]
                 [--stage headers|read|pieces|hostile ...]
                 [--cache /var/tmp/pelorin-bench] [--json FILE] [--smoke]

Stages, each against a private Dovecot (tests/support/dovecot.sh) on a free
port of 127.0.0.1 after one untimed warm-up run that lets Dovecot build its
index:
  headers N  (a) reference client, (b) bench_client --mode session,
             (c) bench_client --mode window: USER, PASS, STAT, LIST and
             "TOP n 0" for every message of a mailbox of N messages.
  read       the same three clients reading one big message with RETR 1.
  pieces     bench_client --mode session listing the headers from a server
             that writes every reply in small pieces with Nagle's algorithm on
             (pieces_server.py), against the same on Dovecot; the reference
             client shows what such a server costs a client that does not
             acknowledge at once.
  hostile    (b) and (c) against hostile_server.py, once each: a line of
             --hostile-mb MiB without CR or LF as the answer to STAT, the
             same line as the greeting (both run until the client gives up
             the connection, or the server closes it after the last byte),
             and a LIST of --hostile-messages lines (run to the count). It
             shows whether memory stays bounded: peak growth in MiB for the
             endless line, in KiB per message for the list.
Then a table of the figures and the targets, each marked met or MISSED.
--smoke runs tiny sizes and fails (non-zero exit) when any stage gave no
result; it never judges timings. Mailboxes are generated once and cached.
"""

import argparse
import json
import math
import os
import selectors
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
DOVECOT_SH = REPO / "tests" / "support" / "dovecot.sh"
REFERENCE = HERE / "reference_client.py"
PIECES_SERVER = HERE / "pieces_server.py"
HOSTILE_SERVER = HERE / "hostile_server.py"

# No __pycache__ beside the sources of the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, str(HERE))
import mailgen  # noqa: E402

USER = "bench"
PASSWORD = "bench"
CHILD_TIMEOUT_S = 3600
CLIENT_LABELS = {"reference": "(a) reference", "session": "(b) session", "window": "(c) window"}
STAGES = ("headers", "read", "pieces", "hostile")
HOSTILE_MODES = ("endless-line", "endless-greeting", "huge-list")
# Targets of the hostile stage: the endless line's peak growth, and the
# list's peak growth per message.
ENDLESS_LIMIT_MIB = 64
LIST_LIMIT_KIB = 1.0


def log(text):
    print(text, flush=True)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def port_accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


class StageFailure(Exception):
    pass


# ---------------------------------------------------------------------------
# Servers


class Dovecot:
    """A private Dovecot on a mailbox folder of the cache, in its own process group."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.proc = None
        self.port = None
        self.output = None
        self.ready_s = None

    def start(self, attempts=3):
        for _ in range(attempts):
            self.port = free_port()
            self.output = open(self.folder / "dovecot.out", "w+b")
            start = time.monotonic()
            self.proc = subprocess.Popen(
                ["bash", str(DOVECOT_SH), str(self.folder), str(self.port), USER, PASSWORD],
                stdin=subprocess.DEVNULL, stdout=self.output, stderr=subprocess.STDOUT,
                start_new_session=True)
            deadline = start + 30
            while time.monotonic() < deadline and self.proc.poll() is None:
                if port_accepts(self.port):
                    self.ready_s = time.monotonic() - start
                    return self
                time.sleep(0.05)
            # Died (perhaps the port was taken meanwhile) or never listened.
            self.stop()
        raise StageFailure("Dovecot did not start on %s:\n%s" % (self.folder, self.diagnostics()))

    def diagnostics(self):
        text = ""
        if self.output:
            self.output.seek(0)
            text += self.output.read().decode("utf-8", "replace")
        try:
            lines = (self.folder / "dovecot.log").read_text(errors="replace").splitlines()
            text += "\n".join(lines[-15:])
        except OSError:
            pass
        return text

    def stop(self):
        if self.proc is None:
            return
        # The script exec's dovecot, so the group's id is the master's PID.
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
        self.proc = None
        if self.output:
            self.output.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class ScriptServer:
    """One of our Python POP3 servers, in its own session (Ctrl+C does not
    reach it), stopped by its PID however the stage ends."""

    def __init__(self, name, script, options):
        self.name = name
        self.command = [sys.executable, str(script), "--port", "0"] + options
        self.proc = None
        self.port = None
        self.errors = None

    def __enter__(self):
        self.errors = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(
            self.command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.errors,
            start_new_session=True)
        try:
            with selectors.DefaultSelector() as sel:
                sel.register(self.proc.stdout, selectors.EVENT_READ)
                if sel.select(timeout=20):
                    first = self.proc.stdout.readline().decode("ascii", "replace").split()
                    if len(first) == 2 and first[0] == "port":
                        self.port = int(first[1])
                        return self
        except BaseException:
            # Interrupted before the with-block owns the server.
            self.stop()
            raise
        self.errors.seek(0)
        message = self.errors.read().decode("utf-8", "replace")
        self.stop()
        raise StageFailure("%s did not start:\n%s" % (self.name, message))

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.proc = None
        self.errors.close()

    def __exit__(self, *exc):
        self.stop()


def pieces_server(messages):
    return ScriptServer("pieces server", PIECES_SERVER, ["--messages", str(messages)])


def hostile_server(mode, size_bytes, messages):
    return ScriptServer("hostile server (%s)" % mode, HOSTILE_SERVER,
                        ["--mode", mode, "--bytes", str(size_bytes), "--messages", str(messages)])


# ---------------------------------------------------------------------------
# Clients


def required_keys(task, pelorin):
    """The figures the table needs from one client run."""
    keys = ["wall_s", "peak_rss_kib", "peak_growth_kib", "messages", "bytes"]
    if task == "headers":
        keys.append("headers_s")
    if pelorin:
        keys.append("max_stall_ms")
    return keys


class Runner:
    def __init__(self, args):
        self.client = str(Path(args.client).resolve())
        self.client_timeout = args.client_timeout
        self.repeat = args.repeat
        self.env = dict(os.environ)
        # The window client needs a display; without one it draws offscreen.
        if not (self.env.get("DISPLAY") or self.env.get("WAYLAND_DISPLAY")):
            self.env.setdefault("QT_QPA_PLATFORM", "offscreen")
        if not self.env.get("XDG_RUNTIME_DIR"):
            # Qt wants one of its own (mode 0700), and warns on every start without.
            self.runtime_dir = tempfile.TemporaryDirectory(prefix="pelorin-bench-run")
            self.env["XDG_RUNTIME_DIR"] = self.runtime_dir.name

    def _run(self, label, command, required, limit_s=CHILD_TIMEOUT_S):
        try:
            done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                                  text=True, env=self.env, timeout=limit_s)
        except subprocess.TimeoutExpired as expired:
            sys.stderr.write("%s: no answer within %d s\n" % (label, limit_s))
            if expired.stderr:
                sys.stderr.write(expired.stderr if isinstance(expired.stderr, str)
                                 else expired.stderr.decode("utf-8", "replace"))
            return None
        except OSError as error:
            sys.stderr.write("%s: cannot run %s: %s\n" % (label, command[0], error))
            return None
        lines = [line for line in done.stdout.splitlines() if line.strip()]
        result = None
        if lines:
            try:
                result = json.loads(lines[-1])
            except ValueError:
                result = None
        if done.returncode != 0 or not isinstance(result, dict) or "error" in result:
            reason = result.get("error") if isinstance(result, dict) else "no JSON result"
            sys.stderr.write("%s failed (exit status %d): %s\n" % (label, done.returncode, reason))
            if done.stderr:
                sys.stderr.write(done.stderr if done.stderr.endswith("\n") else done.stderr + "\n")
            sys.stderr.flush()
            return None
        lacking = [key for key in required if not isinstance(result.get(key), (int, float))]
        if lacking:
            sys.stderr.write("%s: result lacks %s: %s\n" % (label, ", ".join(lacking), lines[-1]))
            sys.stderr.flush()
            return None
        return result

    def reference(self, label, port, task, message=None):
        command = [sys.executable, str(REFERENCE), "--task", task, "--host", "127.0.0.1",
                   "--port", str(port), "--user", USER, "--password", PASSWORD]
        if message is not None:
            command += ["--message", str(message)]
        return self._run(label, command, required_keys(task, False))

    def client_run(self, label, port, mode, task, message=None, limit_s=CHILD_TIMEOUT_S):
        command = [self.client, "--mode", mode, "--task", task, "--host", "127.0.0.1",
                   "--port", str(port), "--user", USER, "--password", PASSWORD,
                   "--timeout", str(max(1, math.ceil(self.client_timeout)))]
        if message is not None:
            command += ["--message", str(message)]
        return self._run(label, command, required_keys(task, True), limit_s)


# ---------------------------------------------------------------------------
# Stages


def warm_up(runner, dovecot, task, stage, info, message=None):
    start = time.monotonic()
    result = runner.reference("%s warm-up" % stage, dovecot.port, task, message)
    if result is None:
        detail = " (failed)"
    elif "list_s" in result:
        detail = " (login to end of LIST %.2f s)" % result["list_s"]
    else:
        detail = ""
    line = "%s: Dovecot listening after %.2f s, warm-up run %.2f s%s" % (
        stage, dovecot.ready_s, time.monotonic() - start, detail)
    log(line)
    info.append(line)


def best(results):
    """The run with the least wall time: the one least disturbed by the
    rest of the machine."""
    done = [result for result in results if result is not None]
    if len(done) < len(results):
        return None
    return min(done, key=lambda result: result["wall_s"])


def three_clients(runner, port, stage, task, message=None):
    # Interleaved rounds, so that a busy spell of the machine hits all three alike.
    runs = {"reference": [], "session": [], "window": []}
    for _ in range(runner.repeat):
        runs["reference"].append(runner.reference("%s (a) reference" % stage, port, task, message))
        for mode in ("session", "window"):
            runs[mode].append(runner.client_run("%s %s" % (stage, CLIENT_LABELS[mode]), port, mode,
                                                task, message))
    return {name: best(results) for name, results in runs.items()}


def headers_stage(runner, cache, count, info):
    stage = "headers %s" % format(count, ",")
    folder = mailgen.ensure_mailbox(cache, count, log)
    with Dovecot(folder) as dovecot:
        warm_up(runner, dovecot, "headers", stage, info)
        rows = three_clients(runner, dovecot.port, stage, "headers")
    return {"stage": stage, "kind": "headers", "messages": count, "rows": rows}


def read_stage(runner, cache, mb, info):
    stage = "read %s MB" % format(mb, "g")
    folder = mailgen.ensure_big(cache, mb, log)
    size = mailgen.mailbox_wire_size(folder)
    with Dovecot(folder) as dovecot:
        warm_up(runner, dovecot, "read", stage, info, message=1)
        rows = three_clients(runner, dovecot.port, stage, "read", message=1)
    return {"stage": stage, "kind": "read", "message_bytes": size, "rows": rows}


def pieces_stage(runner, cache, count, reference_count, info):
    folder = mailgen.ensure_mailbox(cache, count, log)
    runs = []
    with Dovecot(folder) as dovecot:
        warm_up(runner, dovecot, "headers", "pieces Dovecot", info)
        runs.append(("Dovecot", "reference", count, best(
            [runner.reference("pieces Dovecot (a) reference", dovecot.port, "headers")
             for _ in range(runner.repeat)])))
        runs.append(("Dovecot", "session", count, best(
            [runner.client_run("pieces Dovecot (b) session", dovecot.port, "session", "headers")
             for _ in range(runner.repeat)])))
    with pieces_server(count) as server:
        runs.append(("pieces", "session", count, best(
            [runner.client_run("pieces server (b) session", server.port, "session", "headers")
             for _ in range(runner.repeat)])))
    with pieces_server(reference_count) as server:
        runs.append(("pieces", "reference", reference_count,
                     runner.reference("pieces server (a) reference", server.port, "headers")))
    return {"stage": "pieces", "kind": "pieces", "runs": runs}


def hostile_title(mode, mib_size, messages):
    if mode == "huge-list":
        return "huge list, %s messages" % format(messages, ",")
    where = "greeting" if mode == "endless-greeting" else "line after STAT"
    return "endless %s, %s MiB" % (where, format(mib_size, "g"))


def hostile_stage(runner, mib_size, messages):
    # One run each: the figures that matter here are memory, not time. A
    # client that hangs is ended well after its own timeout.
    limit_s = runner.client_timeout + 60
    size_bytes = max(1, int(mib_size * 1024 * 1024))
    runs = []
    for mode in HOSTILE_MODES:
        task = "list" if mode == "huge-list" else "until-end"
        title = hostile_title(mode, mib_size, messages)
        with hostile_server(mode, size_bytes, messages) as server:
            for client in ("session", "window"):
                result = runner.client_run("hostile %s %s" % (title, CLIENT_LABELS[client]),
                                           server.port, client, task, limit_s=limit_s)
                runs.append((mode, client, result))
    return {"stage": "hostile", "kind": "hostile", "line_mib": mib_size, "messages": messages,
            "runs": runs}


# ---------------------------------------------------------------------------
# Report


def mib(kib):
    return "%.1f" % (kib / 1024.0)


def per_top_ms(result):
    if not result or not result.get("messages"):
        return None
    return 1000.0 * result["headers_s"] / result["messages"]


def print_table(stages):
    if not any(stage["kind"] in ("headers", "read") for stage in stages):
        print_sections(stages)
        return
    log("")
    header = "%-16s %-15s %9s %7s %9s %9s %14s %9s" % (
        "Stage", "Client", "Wall s", "x (a)", "RSS MiB", "Grow MiB", "Growth", "Stall ms")
    log(header)
    log("-" * len(header))
    for stage in stages:
        if stage["kind"] in ("pieces", "hostile"):
            continue
        rows = stage["rows"]
        base = rows.get("reference")
        first = True
        for client in ("reference", "session", "window"):
            result = rows.get(client)
            name = stage["stage"] if first else ""
            first = False
            if not result:
                log("%-16s %-15s %9s" % (name, CLIENT_LABELS[client], "no result"))
                continue
            ratio = "%.2f" % (result["wall_s"] / base["wall_s"]) if base and base["wall_s"] else "-"
            growth = result["peak_growth_kib"]
            if stage["kind"] == "headers":
                unit = "%.2f KiB/msg" % (growth / max(1, stage["messages"]))
            else:
                unit = "%.2f x msg" % (growth * 1024.0 / max(1, stage["message_bytes"]))
            stall = "%.1f" % result["max_stall_ms"] if client != "reference" else "-"
            log("%-16s %-15s %9.3f %7s %9s %9s %14s %9s" % (
                name, CLIENT_LABELS[client], result["wall_s"], ratio,
                mib(result["peak_rss_kib"]), mib(growth), unit, stall))
    print_sections(stages)


def print_sections(stages):
    """The stages with tables of their own."""
    for stage in stages:
        if stage["kind"] != "pieces":
            continue
        log("")
        log("Pieces: one TOP at a time, per-message time")
        log("%-10s %-15s %9s %10s %11s" % ("Server", "Client", "Messages", "Headers s", "ms per TOP"))
        for server, client, count, result in stage["runs"]:
            if not result:
                log("%-10s %-15s %9d %10s" % (server, CLIENT_LABELS[client], count, "no result"))
                continue
            log("%-10s %-15s %9d %10.3f %11.3f" % (server, CLIENT_LABELS[client], count,
                                                   result["headers_s"], per_top_ms(result)))
    for stage in stages:
        if stage["kind"] != "hostile":
            continue
        log("")
        log("Hostile servers: how the run ended, and the peak growth")
        log("%-32s %-13s %8s %8s %9s %14s %9s  %s" % (
            "Server", "Client", "Wall s", "RSS MiB", "Grow MiB", "Growth", "Stall ms", "Last status"))
        for mode, client, result in stage["runs"]:
            title = hostile_title(mode, stage["line_mib"], stage["messages"])
            if not result:
                log("%-32s %-13s %8s" % (title, CLIENT_LABELS[client], "no result"))
                continue
            growth = result["peak_growth_kib"]
            unit = ("%.2f KiB/msg" % (growth / max(1, stage["messages"]))
                    if mode == "huge-list" else "-")
            log("%-32s %-13s %8.3f %8s %9s %14s %9.1f  %s" % (
                title, CLIENT_LABELS[client], result["wall_s"], mib(result["peak_rss_kib"]),
                mib(growth), unit, result["max_stall_ms"], result.get("status", "")))


def evaluate_targets(stages, args):
    """Lines of (text, met) for the targets that apply to the stages that ran."""
    lines = []
    by_name = {}
    for stage in stages:
        if stage["kind"] == "headers":
            by_name[stage["messages"]] = stage
    headers_counts = [s["messages"] for s in stages if s["kind"] == "headers"]
    if args.smoke and headers_counts:
        mid_count = big_count = max(headers_counts)
    else:
        mid_count, big_count = 10000, 100000

    def check(text, value, limit, unit):
        if value is None:
            lines.append(("%s: no result" % text, False))
        else:
            lines.append(("%s: %s%s (limit %s%s)" % (text, fmt(value), unit, fmt(limit), unit),
                          value <= limit))

    def fmt(value):
        return "%.3g" % value if abs(value) < 100 else "%.0f" % value

    stage = by_name.get(mid_count)
    if stage:
        base = stage["rows"].get("reference")
        for client in ("session", "window"):
            result = stage["rows"].get(client)
            ratio = result["wall_s"] / base["wall_s"] if result and base else None
            check("%s headers, %s wall time vs (a)" % (format(mid_count, ","), CLIENT_LABELS[client]),
                  ratio, 1.2, " x")
    stage = by_name.get(big_count)
    if stage:
        for client in ("session", "window"):
            result = stage["rows"].get(client)
            label = "%s headers, %s" % (format(big_count, ","), CLIENT_LABELS[client])
            check(label + " longest stall", result and result["max_stall_ms"], 100, " ms")
            check(label + " peak growth per message",
                  result and result["peak_growth_kib"] / big_count, 1.0, " KiB")
    for stage in stages:
        if stage["kind"] != "read":
            continue
        base = stage["rows"].get("reference")
        size = stage["message_bytes"]
        for client in ("session", "window"):
            result = stage["rows"].get(client)
            label = "%s, %s" % (stage["stage"], CLIENT_LABELS[client])
            check(label + " wall time vs (a) RETR", result and base and
                  result["wall_s"] / base["wall_s"], 2.0, " x")
            check(label + " peak growth vs message size",
                  result and result["peak_growth_kib"] * 1024.0 / size, 3.0, " x")
        result = stage["rows"].get("window")
        check("%s, %s longest stall" % (stage["stage"], CLIENT_LABELS["window"]),
              result and result["max_stall_ms"], 100, " ms")
    for stage in stages:
        if stage["kind"] != "pieces":
            continue
        times = {(server, client): per_top_ms(result) for server, client, _, result in stage["runs"]}
        dovecot = times.get(("Dovecot", "session"))
        pieces = times.get(("pieces", "session"))
        check("pieces, (b) session per-message TOP time vs Dovecot",
              pieces / dovecot if pieces is not None and dovecot else None, 2.0, " x")
    for stage in stages:
        if stage["kind"] != "hostile":
            continue
        for mode, client, result in stage["runs"]:
            label = "%s, %s" % (hostile_title(mode, stage["line_mib"], stage["messages"]),
                                CLIENT_LABELS[client])
            growth = result["peak_growth_kib"] if result else None
            if mode == "huge-list":
                check(label + " peak growth per message",
                      None if growth is None else growth / max(1, stage["messages"]),
                      LIST_LIMIT_KIB, " KiB")
            else:
                check(label + " peak growth", None if growth is None else growth / 1024.0,
                      ENDLESS_LIMIT_MIB, " MiB")
    if "headers" in args.stages and mid_count not in by_name and not args.smoke:
        lines.append(("10,000 headers: not run", None))
    if "headers" in args.stages and big_count not in by_name and not args.smoke:
        lines.append(("100,000 headers: not run", None))
    return lines


def print_targets(stages, args):
    log("")
    if args.smoke:
        log("Targets (smoke run: sizes too small to judge, shown only)")
    else:
        log("Targets")
    for text, met in evaluate_targets(stages, args):
        mark = "" if met is None else ("met" if met else "MISSED")
        log("  %-6s %s" % (mark, text))


def missing_results(stages):
    """Stage and client names that produced no (or an implausible) result."""
    missing = []
    for stage in stages:
        if stage["kind"] == "pieces":
            for server, client, count, result in stage["runs"]:
                if not result or result.get("messages") != count:
                    missing.append("pieces %s %s" % (server, client))
            continue
        if stage["kind"] == "hostile":
            for mode, client, result in stage["runs"]:
                # The list must arrive whole; the endless line only has to end.
                if not result or (mode == "huge-list" and result.get("messages") != stage["messages"]):
                    missing.append("hostile %s %s" % (mode, CLIENT_LABELS[client]))
            continue
        for client in ("reference", "session", "window"):
            result = stage["rows"].get(client)
            if stage["kind"] == "headers":
                ok = result and result.get("messages") == stage["messages"]
            else:
                ok = result and result.get("bytes", 0) > 0
            if not ok:
                missing.append("%s %s" % (stage["stage"], CLIENT_LABELS[client]))
    return missing


# ---------------------------------------------------------------------------


def parse_args(argv):
    parser = argparse.ArgumentParser(
        description="Benchmark Pelorin's bench_client against a poplib reference client "
                    "on a private Dovecot.")
    parser.add_argument("--client", required=True, help="path of the built bench_client")
    parser.add_argument("--cache", default=None,
                        help="mailbox cache folder (default %s; with --smoke a fresh "
                             "temporary one)" % mailgen.DEFAULT_CACHE)
    parser.add_argument("--sizes", default="1000,10000,100000",
                        help="message counts of the headers stages (default %(default)s)")
    parser.add_argument("--big-mb", type=float, default=20.0,
                        help="size of the message of the read stage in MiB (default %(default)s)")
    parser.add_argument("--pieces", type=int, default=1000,
                        help="messages of the pieces comparison (default %(default)s)")
    parser.add_argument("--pieces-reference", type=int, default=30,
                        help="messages the reference client reads from the pieces server "
                             "(default %(default)s)")
    parser.add_argument("--hostile-mb", type=float, default=100.0,
                        help="length of the endless line of the hostile stage in MiB "
                             "(default %(default)s)")
    parser.add_argument("--hostile-messages", type=int, default=1000000,
                        help="messages of the hostile stage's huge list (default %(default)s)")
    parser.add_argument("--stage", action="append", choices=STAGES, dest="stages",
                        help="run only this stage (repeatable; default all: %s)" % ", ".join(STAGES))
    parser.add_argument("--repeat", type=int, default=None,
                        help="runs of each client per stage, the fastest kept (default 3, 1 with --smoke)")
    parser.add_argument("--client-timeout", type=float, default=120.0,
                        help="--timeout passed to bench_client (default %(default)s)")
    parser.add_argument("--json", help="also write every result to this file")
    parser.add_argument("--smoke", action="store_true",
                        help="tiny sizes; fail when a stage gives no result")
    args = parser.parse_args(argv)
    if args.smoke:
        args.sizes, args.big_mb, args.pieces, args.pieces_reference = "20", 0.2, 20, 3
        args.hostile_mb, args.hostile_messages = 1.0, 10000
    if not args.stages:
        args.stages = list(STAGES)
    if args.repeat is None:
        args.repeat = 1 if args.smoke else 3
    if args.repeat < 1:
        parser.error("--repeat must be at least 1")
    try:
        args.size_list = [int(x) for x in args.sizes.split(",") if x.strip()]
    except ValueError:
        parser.error("--sizes takes comma-separated message counts")
    if any(n < 1 for n in args.size_list) or args.pieces < 1 or args.pieces_reference < 1:
        parser.error("message counts must be at least 1")
    if args.big_mb <= 0 or args.hostile_mb <= 0:
        parser.error("--big-mb and --hostile-mb must be positive")
    if args.hostile_messages < 1:
        parser.error("--hostile-messages must be at least 1")
    if not os.access(args.client, os.X_OK):
        parser.error("--client %s is not an executable file" % args.client)
    return args


def main(argv=None):
    args = parse_args(argv)
    scratch = None
    if args.cache is None:
        if args.smoke:
            # Short, and reachable by Dovecot's mail user when run as root.
            scratch = tempfile.TemporaryDirectory(prefix="pbs", dir="/tmp")
            os.chmod(scratch.name, 0o755)
            args.cache = scratch.name
        else:
            args.cache = mailgen.DEFAULT_CACHE
    runner = Runner(args)
    stages, info = [], []
    interrupted = False
    start = time.monotonic()
    plan = []
    if "headers" in args.stages:
        plan += [("headers, %s messages" % format(count, ","),
                  lambda count=count: headers_stage(runner, args.cache, count, info))
                 for count in args.size_list]
    if "read" in args.stages:
        plan.append(("read, %s MB message" % format(args.big_mb, "g"),
                     lambda: read_stage(runner, args.cache, args.big_mb, info)))
    if "pieces" in args.stages:
        plan.append(("pieces, %s messages" % format(args.pieces, ","),
                     lambda: pieces_stage(runner, args.cache, args.pieces, args.pieces_reference,
                                          info)))
    if "hostile" in args.stages:
        plan.append(("hostile, %s MiB line and %s messages" % (
                        format(args.hostile_mb, "g"), format(args.hostile_messages, ",")),
                     lambda: hostile_stage(runner, args.hostile_mb, args.hostile_messages)))
    try:
        for title, stage in plan:
            log("== " + title)
            try:
                stages.append(stage())
            except StageFailure as failure:
                sys.stderr.write("%s: %s\n" % (title, failure))
                sys.stderr.flush()
    except KeyboardInterrupt:
        interrupted = True
        sys.stderr.write("interrupted; servers stopped\n")

    print_table(stages)
    print_targets(stages, args)
    log("\nTotal %.0f s" % (time.monotonic() - start))
    if args.json:
        with open(args.json, "w") as out:
            json.dump({"args": {k: v for k, v in vars(args).items()}, "info": info,
                       "stages": stages}, out, indent=1)
    if interrupted:
        return 130
    missing = missing_results(stages)
    if missing or len(stages) != len(plan):
        sys.stderr.write("no result from: %s\n" % (", ".join(missing) or "a stage that did not run"))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
