#!/usr/bin/env python3
"""Pelorin against a reference POP3 client, in one run, on loopback.

    bench/run.py --client build-rel/bench/bench_client [--sizes 1000,10000,100000]
                 [--big-mb 20] [--pieces 1000] [--pieces-reference 30]
                 [--hostile-mb 100] [--hostile-messages 1000000]
                 [--tls-messages 10000] [--latency-messages 1000]
                 [--delete-messages 10000] [--delay-ms 25] [--delete-limit 20]
                 [--filter-rows 100000] [--watch-accounts 10] [--watch-minutes 60]
                 [--stage headers|read|pieces|hostile|tls|latency|filter|watch ...]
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
             a LIST of --hostile-messages lines (run to the count), and a
             message listed at 2,000,000,000 bytes whose RETR brings four
             times --hostile-mb MiB (read to its end). It shows whether
             memory stays bounded: peak growth in MiB for the endless line
             and the message, in KiB per message for the list.
  tls        on one Dovecot with TLS (POP3S on a port of its own, STLS on
             the plain one, a throw-away certificate authority the clients
             trust), the three clients listing --tls-messages headers in
             plain POP3, over implicit TLS and over STARTTLS beside (d)
             pipelined_client.py (every TOP pipelined in Pelorin's window,
             nothing decoded: the floor), then reading the --big-mb message
             in plain POP3 and over TLS: Pelorin over TLS against (d).
  latency    the three clients and (d) through latency_proxy.py, which
             delays each direction by --delay-ms (a round trip of twice that): the
             headers of --latency-messages messages, then (b) and (c)
             deleting every one of --delete-messages messages (selected
             after a listing without headers, timed from Delete to the
             count phrase, never applied: the server keeps them all, which
             is checked). A run that takes longer than 5 s is not repeated;
             a delete run not through after --delete-limit seconds stops
             there and shows how far it came.
  filter     no server: bench_filter (beside bench_client) fills the main
             window's list with --filter-rows messages whose From and Subject
             are read and types into the filter box, each keystroke timed from
             the key press to the list drawn with the rows that pass; once
             with nothing selected and once with every row selected; then the
             rows a filter shows, scattered through the list, are taken off
             it as a delete run does ("Rows shown gone").
  watch      bench_watch (beside bench_client): --watch-accounts accounts,
             each on a private Dovecot of its own, checked in the background
             every minute for --watch-minutes minutes of a clock that moves a
             minute a round; the resident memory and CPU time every 10
             minutes, and the CPU time a check.
Then a table of the figures and the targets, each marked met or MISSED.
--smoke runs tiny sizes and fails (non-zero exit) when any stage gave no
result; it never judges timings. Mailboxes are generated once and cached.
"""

import argparse
import json
import math
import os
import poplib
import selectors
import shutil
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
PIPELINED = HERE / "pipelined_client.py"
PIECES_SERVER = HERE / "pieces_server.py"
HOSTILE_SERVER = HERE / "hostile_server.py"
LATENCY_PROXY = HERE / "latency_proxy.py"

# No __pycache__ beside the sources of the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, str(HERE))
import mailgen  # noqa: E402

USER = "bench"
PASSWORD = "bench"
CHILD_TIMEOUT_S = 3600
CLIENT_LABELS = {"reference": "(a) reference", "session": "(b) session", "window": "(c) window"}
# The pipelining client that decodes nothing (pipelined_client.py): the
# floor of a listing on that server and link.
PIPELINED_LABEL = "(d) pipelined"
STAGES = ("headers", "read", "pieces", "hostile", "tls", "latency", "filter", "watch")
SECURITY_LABELS = {"none": "plain", "tls": "TLS", "starttls": "STARTTLS"}
HOSTILE_MODES = ("endless-line", "endless-greeting", "huge-list", "huge-retr")
# Targets of the hostile stage: the endless line's peak growth, the list's
# peak growth per message, and the huge message's growth: what a viewer
# holds (256 MiB) and room for the rest of the program.
ENDLESS_LIMIT_MIB = 16
HUGE_RETR_LIMIT_MIB = 320
LIST_LIMIT_KIB = 1.0
DEFAULT_DELAY_MS = 25.0
DEFAULT_LATENCY_MESSAGES = 1000
DEFAULT_DELETE_MESSAGES = 10000
# Targets of the headers and read stages: wall time against (a), and the
# longest stall of the 100,000-message listing.
MID_HEADERS_LIMIT = 0.30
BIG_HEADERS_LIMIT = 0.35
BIG_HEADERS_STALL_MS = 10.5
READ_LIMIT = 0.92
# Targets of the TLS stage: a client's TLS listing against its own plain
# one, and Pelorin's TLS read against poplib's.
# Pelorin's TLS listing against (d)'s over TLS on the same server.
TLS_PIPELINED_LIMIT = 1.1
TLS_READ_LIMIT = 2.0
# The longest stall of Pelorin's TLS read: what it decrypts in one go.
TLS_READ_STALL_LIMIT_MS = 25.0
# Targets of the latency stage, in seconds at the full sizes.
LATENCY_HEADERS_LIMIT_S = 0.8
LATENCY_DELETE_LIMIT_S = 2.0
# Target of the watch stage: the resident memory at the end against that
# after the first 10 minutes of checks, at the full size.
WATCH_FLAT_LIMIT_MIB = 2.0
WATCH_FLAT_FROM_MINUTE = 10
DEFAULT_WATCH_ACCOUNTS = 10
DEFAULT_WATCH_MINUTES = 60
# Target of the filter stage: a keystroke to the filtered list, at the full size.
FILTER_LIMIT_MS = 50.0
DEFAULT_FILTER_ROWS = 100000
# Slower runs than this are not repeated: round trips make their time,
# which another try would not change.
REPEAT_UNDER_S = 5.0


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
    """A private Dovecot on a mailbox folder of the cache, in its own process
    group. With tls, it also listens for POP3S on tls_port and offers STLS
    on port, with a certificate for 127.0.0.1 signed by the throw-away
    certificate authority ca_file."""

    def __init__(self, folder, tls=False):
        self.folder = Path(folder)
        self.tls = tls
        self.proc = None
        self.port = None
        self.tls_port = None
        self.output = None
        self.ready_s = None

    @property
    def ca_file(self):
        return self.folder / "tls" / "ca.pem"

    def issue_certificate(self):
        # Made afresh for every server: the certificates hold for a few days
        # only, and the mailbox folders stay in the cache much longer.
        shutil.rmtree(self.folder / "tls", ignore_errors=True)
        done = subprocess.run(["bash", str(DOVECOT_SH), "--certificate", str(self.folder)],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if done.returncode != 0 or not self.ca_file.is_file():
            raise StageFailure("no certificate for Dovecot in %s:\n%s" % (self.folder, done.stderr))

    def start(self, attempts=3):
        try:
            return self._start(attempts)
        except BaseException:
            # Interrupted before the with-block owns the server.
            self.stop()
            raise

    def _start(self, attempts):
        if self.tls:
            self.issue_certificate()
        for _ in range(attempts):
            self.port = free_port()
            command = ["bash", str(DOVECOT_SH)]
            if self.tls:
                self.tls_port = free_port()
                while self.tls_port == self.port:
                    self.tls_port = free_port()
                command += ["--tls", str(self.tls_port)]
            self.output = open(self.folder / "dovecot.out", "w+b")
            start = time.monotonic()
            self.proc = subprocess.Popen(
                command + [str(self.folder), str(self.port), USER, PASSWORD],
                stdin=subprocess.DEVNULL, stdout=self.output, stderr=subprocess.STDOUT,
                start_new_session=True)
            deadline = start + 30
            while time.monotonic() < deadline and self.proc.poll() is None:
                if port_accepts(self.port) and (not self.tls or port_accepts(self.tls_port)):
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

    def message_count(self):
        """STAT straight from Dovecot, closed without QUIT."""
        try:
            conn = poplib.POP3("127.0.0.1", self.port, timeout=60)
            try:
                conn.user(USER)
                conn.pass_(PASSWORD)
                return conn.stat()[0]
            finally:
                conn.close()
        except (OSError, poplib.error_proto) as error:
            raise StageFailure("STAT on Dovecot failed: %s" % error)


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


def latency_proxy(target_port, delay_ms):
    return ScriptServer("latency proxy", LATENCY_PROXY,
                        ["--target-port", str(target_port), "--delay-ms", "%g" % delay_ms])


# ---------------------------------------------------------------------------
# Clients


def required_keys(task, pelorin):
    """The figures the table needs from one client run."""
    keys = ["wall_s", "peak_rss_kib", "peak_growth_kib", "messages", "bytes"]
    if task == "headers":
        keys.append("headers_s")
    if task == "delete":
        keys += ["listed", "deleted"]
    if pelorin:
        keys.append("max_stall_ms")
    return keys


class Runner:
    def __init__(self, args):
        self.client = str(Path(args.client).resolve())
        self.client_timeout = args.client_timeout
        self.repeat = args.repeat
        self.rules = str(Path(args.rules).resolve()) if args.rules else None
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

    def reference(self, label, port, task, message=None, security="none", ca=None):
        command = [sys.executable, str(REFERENCE), "--task", task, "--host", "127.0.0.1",
                   "--port", str(port), "--user", USER, "--password", PASSWORD]
        if message is not None:
            command += ["--message", str(message)]
        if security != "none":
            command += ["--" + security]
        if ca is not None:
            command += ["--ca", str(ca)]
        return self._run(label, command, required_keys(task, False))

    def pipelined(self, label, port, security="none", ca=None):
        command = [sys.executable, str(PIPELINED), "--host", "127.0.0.1", "--port", str(port),
                   "--user", USER, "--password", PASSWORD]
        if security != "none":
            command += ["--" + security]
        if ca is not None:
            command += ["--ca", str(ca)]
        return self._run(label, command, required_keys("headers", False) + ["cpu_s"])

    def client_run(self, label, port, mode, task, message=None, limit_s=CHILD_TIMEOUT_S,
                   security="none", ca=None, give_up_s=None):
        command = [self.client, "--mode", mode, "--task", task, "--host", "127.0.0.1",
                   "--port", str(port), "--user", USER, "--password", PASSWORD,
                   "--timeout", str(max(1, math.ceil(self.client_timeout)))]
        if message is not None:
            command += ["--message", str(message)]
        if security != "none":
            command += ["--security", security]
        if ca is not None:
            command += ["--ca", str(ca)]
        if give_up_s is not None:
            command += ["--limit", str(max(1, math.ceil(give_up_s)))]
        if self.rules is not None:
            command += ["--rules", self.rules]
        return self._run(label, command, required_keys(task, True), limit_s)

    def any_client(self, client, label, port, task, **options):
        """One run of (a), (b) or (c)."""
        if client == "reference":
            options.pop("give_up_s", None)
            return self.reference(label, port, task, **options)
        return self.client_run(label, port, client, task, **options)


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
    size = mailgen.message_wire_size(folder, 1)
    with Dovecot(folder) as dovecot:
        warm_up(runner, dovecot, "read", stage, info, message=1)
        rows = three_clients(runner, dovecot.port, stage, "read", message=1)
    return {"stage": stage, "kind": "read", "message_bytes": size, "rows": rows}


def mime_read_stage(runner, cache, mb, info):
    """The MIME message of the big mailbox: RETR, then the Message view."""
    stage = "read MIME %s MB" % format(mb, "g")
    folder = mailgen.ensure_big(cache, mb, log)
    size = mailgen.message_wire_size(folder, 2)
    with Dovecot(folder) as dovecot:
        warm_up(runner, dovecot, "read", stage, info, message=2)
        rows = three_clients(runner, dovecot.port, stage, "read", message=2)
    return {"stage": stage, "kind": "read", "mime": True, "message_bytes": size, "rows": rows}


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
    if mode == "huge-retr":
        return "RETR listed 2 GB, %s MiB sent" % format(4 * mib_size, "g")
    where = "greeting" if mode == "endless-greeting" else "line after STAT"
    return "endless %s, %s MiB" % (where, format(mib_size, "g"))


def hostile_stage(runner, mib_size, messages):
    # One run each: the figures that matter here are memory, not time. A
    # client that hangs is ended well after its own timeout.
    limit_s = runner.client_timeout + 60
    size_bytes = max(1, int(mib_size * 1024 * 1024))
    runs = []
    for mode in HOSTILE_MODES:
        task = {"huge-list": "list", "huge-retr": "read"}.get(mode, "until-end")
        title = hostile_title(mode, mib_size, messages)
        size = 4 * size_bytes if mode == "huge-retr" else size_bytes
        with hostile_server(mode, size, messages) as server:
            for client in ("session", "window"):
                result = runner.client_run("hostile %s %s" % (title, CLIENT_LABELS[client]),
                                           server.port, client, task, limit_s=limit_s,
                                           message=1 if task == "read" else None)
                runs.append((mode, client, result))
    return {"stage": "hostile", "kind": "hostile", "line_mib": mib_size, "messages": messages,
            "runs": runs}


def rounds(runner, runs):
    """The best of runner.repeat runs of each callable of runs (a dict), in
    interleaved rounds; one that failed or took longer than REPEAT_UNDER_S
    is not run again."""
    results = {name: [] for name in runs}
    for _ in range(runner.repeat):
        for name, run in runs.items():
            done = results[name]
            if done and (done[-1] is None or done[-1]["wall_s"] > REPEAT_UNDER_S):
                continue
            done.append(run())
    return {name: best(done) for name, done in results.items()}


def tls_stage(runner, cache, count, mb, info):
    """Each client plain and encrypted on the same Dovecot, in turns. With
    mb None (the smoke run's shortcut), the read is of the first message of
    the listed mailbox, on the same server and over TLS only, and there is
    no TLS warm-up."""

    def runs(dovecot, stage, task, securities, message=None, floor=False):
        # By security first, so that the clients compared over one security
        # run close together; with floor, (d) runs among them too.
        clients = list(CLIENT_LABELS) + (["pipelined"] if floor else [])
        table = {}
        for security in securities:
            port = dovecot.tls_port if security == "tls" else dovecot.port
            ca = None if security == "none" else dovecot.ca_file
            for client in clients:
                label = "%s %s %s" % (stage, CLIENT_LABELS.get(client, PIPELINED_LABEL),
                                      SECURITY_LABELS[security])
                if client == "pipelined":
                    table[(client, security)] = (
                        lambda security=security, port=port, label=label, ca=ca:
                        runner.pipelined(label, port, security, ca))
                else:
                    table[(client, security)] = (
                        lambda client=client, security=security, port=port, label=label, ca=ca:
                        runner.any_client(client, label, port, task, message=message,
                                          security=security, ca=ca))
        best_runs = rounds(runner, table)
        return {client: {security: best_runs[(client, security)] for security in securities}
                for client in clients}

    stage = "tls %s headers" % format(count, ",")
    folder = mailgen.ensure_mailbox(cache, count, log)
    with Dovecot(folder, tls=True) as dovecot:
        warm_up(runner, dovecot, "headers", stage, info)
        if mb is not None:
            # The first handshakes start Dovecot's login processes with TLS.
            runner.reference(stage + " TLS warm-up", dovecot.tls_port, "headers", security="tls",
                             ca=dovecot.ca_file)
        headers = runs(dovecot, stage, "headers", ("none", "tls", "starttls"), floor=True)
        pipelined = headers.pop("pipelined")
        if mb is None:
            read = runs(dovecot, "tls read message 1", "read", ("tls",), message=1)

    if mb is not None:
        stage = "tls read %s MB" % format(mb, "g")
        folder = mailgen.ensure_big(cache, mb, log)
        with Dovecot(folder, tls=True) as dovecot:
            warm_up(runner, dovecot, "read", stage, info, message=1)
            read = runs(dovecot, stage, "read", ("none", "tls"), message=1)
    return {"stage": "tls", "kind": "tls", "messages": count, "mb": mb, "headers": headers,
            "pipelined": pipelined, "read": read}


def filter_stage(runner, rows):
    """The filter box over rows messages, without and with every row selected."""
    binary = str(Path(runner.client).parent / "bench_filter")
    runs = {}
    for selected in (False, True):
        command = [binary, "--rows", str(rows)] + (["--select-all"] if selected else [])
        best_run = None
        for _ in range(runner.repeat):
            result = runner._run("filter %s rows%s" % (format(rows, ","), ", all selected" if selected else ""),
                                 command, ["rows", "worst_ms", "median_ms", "remove_ms"])
            if result and (best_run is None or result["worst_ms"] < best_run["worst_ms"]):
                best_run = result
        runs["all selected" if selected else "none selected"] = best_run
    return {"stage": "filter", "kind": "filter", "rows": rows, "runs": runs}


def watch_stage(runner, accounts, minutes):
    """Background checks of accounts on private Dovecot servers, an hour of
    an injected clock run in seconds."""
    binary = str(Path(runner.client).parent / "bench_watch")
    every = 10 if minutes >= 2 * WATCH_FLAT_FROM_MINUTE else 1
    result = runner._run("watch %d accounts, %d minutes" % (accounts, minutes),
                         [binary, str(accounts), str(minutes), str(every)],
                         ["checks", "answered", "wall_s", "cpu_s"])
    return {"stage": "watch", "kind": "watch", "accounts": accounts, "minutes": minutes,
            "result": result}


def watch_growth(stage):
    """(KiB, minute): the resident memory at the end less that after the
    first 10 minutes of checks (the first minute in a short run), and that
    minute; None without two such rows. Rows are [minute, checks, KiB, CPU s]."""
    rows = (stage["result"] or {}).get("rows") or []
    start = min(WATCH_FLAT_FROM_MINUTE, max(1, stage["minutes"] // 2))
    later = [row for row in rows if row[0] >= start]
    if len(later) < 2:
        return None
    return later[-1][2] - later[0][2], later[0][0]


def latency_stage(runner, cache, count, delete_count, delay_ms, give_up_s, info):
    """Headers and a delete run through the latency proxy; Dovecot must keep
    every message, as nothing is applied."""
    result = {"stage": "latency", "kind": "latency", "messages": count,
              "delete_messages": delete_count, "delay_ms": delay_ms, "give_up_s": give_up_s,
              "headers": {}, "delete": {}, "kept": None}
    title = "latency %g ms" % (2 * delay_ms)

    def headers_part(proxy):
        stage = "%s %s headers" % (title, format(count, ","))
        runs = {client: (lambda client=client: runner.any_client(
                    client, "%s %s" % (stage, CLIENT_LABELS[client]), proxy.port, "headers"))
                for client in CLIENT_LABELS}
        runs["pipelined"] = lambda: runner.pipelined("%s %s" % (stage, PIPELINED_LABEL), proxy.port)
        result["headers"] = rounds(runner, runs)

    def delete_part(dovecot, folder, proxy):
        stage = "%s delete %s" % (title, format(delete_count, ","))
        maildir = Path(folder) / "home" / "Maildir"
        files_before = sum(len(os.listdir(maildir / sub)) for sub in ("cur", "new"))
        stat_before = dovecot.message_count()
        result["delete"] = rounds(runner, {
            client: (lambda client=client: runner.client_run(
                "%s %s" % (stage, CLIENT_LABELS[client]), proxy.port, client, "delete",
                give_up_s=give_up_s))
            for client in ("session", "window")})
        stat_after = dovecot.message_count()
        files_after = sum(len(os.listdir(maildir / sub)) for sub in ("cur", "new"))
        result["kept"] = (stat_before == stat_after == delete_count and files_before == files_after)
        line = "%s: Dovecot holds %d messages before the delete runs and %d after (%d and %d files)" % (
            stage, stat_before, stat_after, files_before, files_after)
        log(line)
        info.append(line)
        if not result["kept"]:
            # The cached mailbox is not what it was: made again next time.
            try:
                (Path(folder) / mailgen.STAMP_NAME).unlink()
            except OSError:
                pass
            sys.stderr.write("%s: the mailbox changed; it will be generated again\n" % stage)

    folder = mailgen.ensure_mailbox(cache, count, log)
    with Dovecot(folder) as dovecot:
        warm_up(runner, dovecot, "headers", "%s %s headers" % (title, format(count, ",")), info)
        with latency_proxy(dovecot.port, delay_ms) as proxy:
            headers_part(proxy)
            if delete_count == count:
                delete_part(dovecot, folder, proxy)
    if delete_count != count:
        folder = mailgen.ensure_mailbox(cache, delete_count, log)
        with Dovecot(folder) as dovecot:
            warm_up(runner, dovecot, "headers", "%s delete %s" % (title, format(delete_count, ",")),
                    info)
            with latency_proxy(dovecot.port, delay_ms) as proxy:
                delete_part(dovecot, folder, proxy)
    return result


# ---------------------------------------------------------------------------
# Report


def mib(kib):
    return "%.1f" % (kib / 1024.0)


def per_top_ms(result):
    if not result or not result.get("messages"):
        return None
    return 1000.0 * result["headers_s"] / result["messages"]


def delete_pace(result):
    """How far a delete run that gave up came, and the time all would take."""
    done = result["deleted"]
    text = "stopped after %.0f s with %s of %s deleted" % (
        result["wall_s"], format(done, ","), format(result["listed"], ","))
    if done:
        text += ", all in ~%.0f s at that pace" % (result["wall_s"] * result["listed"] / done)
    return text


def tls_read_title(stage):
    return "RETR message 1" if stage["mb"] is None else "RETR %s MB" % format(stage["mb"], "g")


def print_table(stages):
    if not any(stage["kind"] in ("headers", "read") for stage in stages):
        print_sections(stages)
        return
    log("")
    header = "%-16s %-15s %9s %7s %9s %9s %14s %9s %9s" % (
        "Stage", "Client", "Wall s", "x (a)", "RSS MiB", "Grow MiB", "Growth", "Stall ms", "CPU us/m")
    log(header)
    log("-" * len(header))
    for stage in stages:
        if stage["kind"] not in ("headers", "read"):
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
            # The CPU time (user and system) of the client a listed message.
            cpu = ("%.1f" % (1e6 * result["cpu_s"] / max(1, stage["messages"]))
                   if stage["kind"] == "headers" and "cpu_s" in result else "-")
            log("%-16s %-15s %9.3f %7s %9s %9s %14s %9s %9s" % (
                name, CLIENT_LABELS[client], result["wall_s"], ratio,
                mib(result["peak_rss_kib"]), mib(growth), unit, stall, cpu))
    for stage in stages:
        if stage.get("mime"):
            figures = ["%s %s" % (CLIENT_LABELS[client], "%.3f s" % stage["rows"][client]["view_s"]
                                  if stage["rows"].get(client) else "no result")
                       for client in ("session", "window")]
            log("%s: Message view ready after the last line: %s" % (stage["stage"], ", ".join(figures)))
    print_sections(stages)


def print_sections(stages):
    """The stages with tables of their own."""
    for stage in stages:
        if stage["kind"] != "tls":
            continue
        log("")
        log("TLS: the same Dovecot in plain POP3, over TLS (POP3S) and over STARTTLS; "
            "growth and stall of the TLS run")
        log("%-16s %-15s %8s %8s %9s %10s %9s %9s %9s" % (
            "Task", "Client", "Plain s", "TLS s", "TLS/plain", "STARTTLS s", "TLS x (a)",
            "Grow MiB", "Stall ms"))
        for task, title in (("headers", "%s headers" % format(stage["messages"], ",")),
                            ("read", tls_read_title(stage))):
            base = stage[task]["reference"]["tls"]
            for client in CLIENT_LABELS:
                runs = stage[task][client]
                plain, tls, starttls = runs.get("none"), runs.get("tls"), runs.get("starttls")
                name, title = title, ""
                if not tls or ("none" in runs and not plain):
                    log("%-16s %-15s %8s" % (name, CLIENT_LABELS[client], "no result"))
                    continue
                log("%-16s %-15s %8s %8.3f %9s %10s %9s %9s %9s" % (
                    name, CLIENT_LABELS[client], "%.3f" % plain["wall_s"] if plain else "-",
                    tls["wall_s"], "%.2f" % (tls["wall_s"] / plain["wall_s"]) if plain else "-",
                    "%.3f" % starttls["wall_s"] if starttls else "-",
                    "%.2f" % (tls["wall_s"] / base["wall_s"]) if base else "-",
                    mib(tls["peak_growth_kib"]),
                    "%.1f" % tls["max_stall_ms"] if client != "reference" else "-"))
            if task == "headers":
                runs = stage["pipelined"]
                plain, tls, starttls = runs.get("none"), runs.get("tls"), runs.get("starttls")
                if plain and tls:
                    log("%-16s %-15s %8.3f %8.3f %9.2f %10s %9s %9s %9s" % (
                        "", PIPELINED_LABEL, plain["wall_s"], tls["wall_s"],
                        tls["wall_s"] / plain["wall_s"],
                        "%.3f" % starttls["wall_s"] if starttls else "-",
                        "%.2f" % (tls["wall_s"] / base["wall_s"]) if base else "-", "-", "-"))
                else:
                    log("%-16s %-15s %8s" % ("", PIPELINED_LABEL, "no result"))
                for client in ("session", "window"):
                    mine, floor = stage[task][client].get("tls"), runs.get("tls")
                    if mine and floor:
                        log("  %s over TLS: %.2f x %s over TLS; CPU %.1f us a message" % (
                            CLIENT_LABELS[client], mine["wall_s"] / floor["wall_s"], PIPELINED_LABEL,
                            1e6 * mine.get("cpu_s", 0.0) / max(1, mine["messages"])))
    for stage in stages:
        if stage["kind"] != "latency":
            continue
        log("")
        log("Latency: through latency_proxy.py, %g ms each way (%g ms round trip)" % (
            stage["delay_ms"], 2 * stage["delay_ms"]))
        log("%-16s %-15s %9s %11s %10s  %s" % (
            "Task", "Client", "Wall s", "ms/message", "Listing s", "Last status"))
        title = "%s headers" % format(stage["messages"], ",")
        for client in CLIENT_LABELS:
            result = stage["headers"].get(client)
            name, title = title, ""
            if not result:
                log("%-16s %-15s %9s" % (name, CLIENT_LABELS[client], "no result"))
                continue
            log("%-16s %-15s %9.3f %11.2f %10.3f  %s" % (
                name, CLIENT_LABELS[client], result["wall_s"],
                1000.0 * result["wall_s"] / max(1, result["messages"]),
                result.get("list_s", 0.0), result.get("status", "")))
        result = stage["headers"].get("pipelined")
        if result:
            log("%-16s %-15s %9.3f %11.2f %10.3f  %s" % (
                "", PIPELINED_LABEL, result["wall_s"],
                1000.0 * result["wall_s"] / max(1, result["messages"]), result["list_s"],
                "the floor: pipelined, nothing decoded"))
        title = "delete %s" % format(stage["delete_messages"], ",")
        for client in CLIENT_LABELS:
            name, title = title, ""
            if client == "reference":
                log("%-16s %-15s %9s" % (name, CLIENT_LABELS[client], "-"))
                continue
            result = stage["delete"].get(client)
            if not result:
                log("%-16s %-15s %9s" % (name, CLIENT_LABELS[client], "no result"))
                continue
            complete = result.get("complete", True)
            log("%-16s %-15s %9s %11s %10.3f  %s" % (
                name, CLIENT_LABELS[client],
                ("%.3f" if complete else "> %.1f") % result["wall_s"],
                "%.2f" % (1000.0 * result["wall_s"] / result["deleted"]) if result["deleted"] else "-",
                result["listing_s"], result.get("status", "") if complete else delete_pace(result)))
        if stage["kept"] is not None:
            log("Dovecot %s every message after the delete runs (nothing applied)" % (
                "kept" if stage["kept"] else "did NOT keep"))
    for stage in stages:
        if stage["kind"] != "filter":
            continue
        log("")
        log("Filter: %s rows, a keystroke in the filter box to the list drawn" % format(stage["rows"], ","))
        log("%-15s %10s %10s %11s %16s" % ("Selection", "Worst ms", "Median ms", "Keystrokes",
                                           "Rows shown gone"))
        for selection, result in stage["runs"].items():
            if not result:
                log("%-15s %10s" % (selection, "no result"))
                continue
            log("%-15s %10.2f %10.2f %11d %10.2f ms" % (selection, result["worst_ms"], result["median_ms"],
                                                        result["keystrokes"], result["remove_ms"]))
    for stage in stages:
        if stage["kind"] != "watch":
            continue
        log("")
        log("Watch: %d accounts checked every minute for %d minutes (a minute a round)" % (
            stage["accounts"], stage["minutes"]))
        result = stage["result"]
        if not result:
            log("no result")
            continue
        log("%8s %8s %13s %8s" % ("Minute", "Checks", "Resident MiB", "CPU s"))
        for minute, checks, resident_kib, cpu_s in result.get("rows", []):
            log("%8d %8d %13s %8.2f" % (minute, checks, mib(resident_kib), cpu_s))
        log("%d checks (%d answered) in %.1f s of real time, %.2f ms CPU a check" % (
            result["checks"], result["answered"], result["wall_s"],
            1000.0 * result["cpu_s"] / max(1, result["checks"])))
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

    def check(text, value, limit, unit, judged=True):
        if value is None:
            lines.append(("%s: no result" % text, False))
        else:
            lines.append(("%s: %s%s (limit %s%s)" % (text, fmt(value), unit, fmt(limit), unit),
                          value <= limit if judged else None))

    def fmt(value):
        return "%.4g" % value if abs(value) < 100 else "%.0f" % value

    stage = by_name.get(mid_count)
    if stage:
        base = stage["rows"].get("reference")
        for client in ("session", "window"):
            result = stage["rows"].get(client)
            ratio = result["wall_s"] / base["wall_s"] if result and base else None
            check("%s headers, %s wall time vs (a)" % (format(mid_count, ","), CLIENT_LABELS[client]),
                  ratio, MID_HEADERS_LIMIT, " x")
    stage = by_name.get(big_count)
    if stage:
        base = stage["rows"].get("reference")
        for client in ("session", "window"):
            result = stage["rows"].get(client)
            label = "%s headers, %s" % (format(big_count, ","), CLIENT_LABELS[client])
            check(label + " wall time vs (a)",
                  result["wall_s"] / base["wall_s"] if result and base else None, BIG_HEADERS_LIMIT, " x")
            check(label + " longest stall", result and result["max_stall_ms"], BIG_HEADERS_STALL_MS, " ms")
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
                  result["wall_s"] / base["wall_s"], 2.0 if stage.get("mime") else READ_LIMIT, " x")
            check(label + " peak growth vs message size",
                  result and result["peak_growth_kib"] * 1024.0 / size, 3.0, " x")
        result = stage["rows"].get("window")
        check("%s, %s longest stall" % (stage["stage"], CLIENT_LABELS["window"]),
              result and result["max_stall_ms"], 100, " ms")
        if stage.get("mime"):
            for client in ("session", "window"):
                result = stage["rows"].get(client)
                check("%s, %s Message view ready after the last line" % (stage["stage"], CLIENT_LABELS[client]),
                      result and result.get("view_s"), 0.5, " s")
    for stage in stages:
        if stage["kind"] != "pieces":
            continue
        times = {(server, client): per_top_ms(result) for server, client, _, result in stage["runs"]}
        dovecot = times.get(("Dovecot", "session"))
        pieces = times.get(("pieces", "session"))
        check("pieces, (b) session per-message TOP time vs Dovecot",
              pieces / dovecot if pieces is not None and dovecot else None, 2.0, " x")
    for stage in stages:
        if stage["kind"] != "filter":
            continue
        for selection, result in stage["runs"].items():
            check("filter %s rows, %s, slowest keystroke to the filtered list" % (
                      format(stage["rows"], ","), selection),
                  result and result["worst_ms"], FILTER_LIMIT_MS, " ms",
                  stage["rows"] == DEFAULT_FILTER_ROWS)
    for stage in stages:
        if stage["kind"] != "watch":
            continue
        full = (stage["accounts"] == DEFAULT_WATCH_ACCOUNTS and
                stage["minutes"] == DEFAULT_WATCH_MINUTES)
        title = "watch, %d accounts every minute for %d minutes" % (stage["accounts"], stage["minutes"])
        growth = watch_growth(stage)
        text = "%s, resident memory at the end against that after minute %s" % (
            title, WATCH_FLAT_FROM_MINUTE if growth is None else growth[1])
        if growth is None:
            lines.append(("%s: no result" % text, False))
        else:
            # Flat either way: a shrinking size is judged as a growing one.
            lines.append(("%s: %+.2f MiB (limit within %g MiB)" % (text, growth[0] / 1024.0,
                                                                    WATCH_FLAT_LIMIT_MIB),
                          abs(growth[0]) / 1024.0 <= WATCH_FLAT_LIMIT_MIB if full else None))
        result = stage["result"]
        if result:
            lines.append(("%s, CPU a check: %.2f ms (%d checks, %.1f s of real time)" % (
                title, 1000.0 * result["cpu_s"] / max(1, result["checks"]), result["checks"],
                result["wall_s"]), None))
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
            elif mode == "huge-retr":
                check(label + " peak growth", None if growth is None else growth / 1024.0,
                      HUGE_RETR_LIMIT_MIB, " MiB")
            else:
                check(label + " peak growth", None if growth is None else growth / 1024.0,
                      ENDLESS_LIMIT_MIB, " MiB")
    for stage in stages:
        if stage["kind"] != "tls":
            continue
        floor = stage["pipelined"].get("tls")
        for client in ("session", "window"):
            tls = stage["headers"][client].get("tls")
            check("tls, %s headers, %s over TLS vs %s over TLS" % (
                      format(stage["messages"], ","), CLIENT_LABELS[client], PIPELINED_LABEL),
                  tls["wall_s"] / floor["wall_s"] if floor and tls else None,
                  TLS_PIPELINED_LIMIT, " x")
        base = stage["read"]["reference"].get("tls")
        for client in ("session", "window"):
            tls = stage["read"][client].get("tls")
            check("tls, %s, %s over TLS vs (a) over TLS" % (tls_read_title(stage),
                                                             CLIENT_LABELS[client]),
                  tls["wall_s"] / base["wall_s"] if tls and base else None, TLS_READ_LIMIT, " x")
            check("tls, %s, %s over TLS longest stall" % (tls_read_title(stage), CLIENT_LABELS[client]),
                  tls and tls["max_stall_ms"], TLS_READ_STALL_LIMIT_MS, " ms")
    for stage in stages:
        if stage["kind"] != "latency":
            continue
        # The limits hold for the default sizes and delay; other runs are shown only.
        full_delay = stage["delay_ms"] == DEFAULT_DELAY_MS
        title = "latency %g ms" % (2 * stage["delay_ms"])
        result = stage["headers"].get("window")
        check("%s, %s headers, %s" % (title, format(stage["messages"], ","), CLIENT_LABELS["window"]),
              result and result["wall_s"], LATENCY_HEADERS_LIMIT_S, " s",
              full_delay and stage["messages"] == DEFAULT_LATENCY_MESSAGES)
        judged = full_delay and stage["delete_messages"] == DEFAULT_DELETE_MESSAGES
        for client in ("session", "window"):
            result = stage["delete"].get(client)
            label = "%s, delete %s, %s" % (title, format(stage["delete_messages"], ","),
                                           CLIENT_LABELS[client])
            if result and not result.get("complete", True):
                lines.append(("%s: %s (limit %g s)" % (label, delete_pace(result),
                                                      LATENCY_DELETE_LIMIT_S),
                              False if judged else None))
            else:
                check(label, result and result["wall_s"], LATENCY_DELETE_LIMIT_S, " s", judged)
        if stage["kept"] is False:
            lines.append(("%s, delete runs: Dovecot did not keep every message" % title, False))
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
        if stage["kind"] == "tls":
            for task in ("headers", "read"):
                for client, runs in stage[task].items():
                    for security, result in runs.items():
                        if task == "headers":
                            ok = result and result.get("messages") == stage["messages"]
                        else:
                            ok = result and result.get("bytes", 0) > 0
                        if not ok:
                            missing.append("tls %s %s %s" % (task, CLIENT_LABELS[client],
                                                             SECURITY_LABELS[security]))
            for security, result in stage["pipelined"].items():
                if not result or result.get("messages") != stage["messages"]:
                    missing.append("tls headers %s %s" % (PIPELINED_LABEL, SECURITY_LABELS[security]))
            continue
        if stage["kind"] == "latency":
            for client in CLIENT_LABELS:
                result = stage["headers"].get(client)
                if not result or result.get("messages") != stage["messages"]:
                    missing.append("latency headers %s" % CLIENT_LABELS[client])
            result = stage["headers"].get("pipelined")
            if not result or result.get("messages") != stage["messages"]:
                missing.append("latency headers %s" % PIPELINED_LABEL)
            for client in ("session", "window"):
                result = stage["delete"].get(client)
                # A run may give up before the end; it must have listed everything.
                if (not result or result.get("listed") != stage["delete_messages"] or
                        (result.get("complete", True) and
                         result.get("deleted") != stage["delete_messages"])):
                    missing.append("latency delete %s" % CLIENT_LABELS[client])
            if not stage["kept"]:
                missing.append("latency: Dovecot keeping every message")
            continue
        if stage["kind"] == "filter":
            for selection, result in stage["runs"].items():
                if not result or result.get("rows") != stage["rows"]:
                    missing.append("filter %s" % selection)
            continue
        if stage["kind"] == "watch":
            result = stage["result"]
            # Every round checks every account, and every check is answered.
            if (not result or result["checks"] < stage["accounts"] * (stage["minutes"] + 1) or
                    result["answered"] != result["checks"]):
                missing.append("watch")
            continue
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
    parser.add_argument("--tls-messages", type=int, default=10000,
                        help="messages of the TLS stage's listing (default %(default)s)")
    parser.add_argument("--latency-messages", type=int, default=DEFAULT_LATENCY_MESSAGES,
                        help="messages listed through the latency proxy (default %(default)s)")
    parser.add_argument("--delete-messages", type=int, default=DEFAULT_DELETE_MESSAGES,
                        help="messages deleted through the latency proxy (default %(default)s)")
    parser.add_argument("--delay-ms", type=float, default=DEFAULT_DELAY_MS,
                        help="the latency proxy's delay each way in ms (default %(default)s)")
    parser.add_argument("--delete-limit", type=float, default=20.0,
                        help="seconds after which a delete run through the proxy stops and "
                             "shows how far it came (default %(default)s)")
    parser.add_argument("--filter-rows", type=int, default=DEFAULT_FILTER_ROWS,
                        help="rows of the filter stage's list (default %(default)s)")
    parser.add_argument("--watch-accounts", type=int, default=DEFAULT_WATCH_ACCOUNTS,
                        help="accounts of the watch stage, a Dovecot each (default %(default)s)")
    parser.add_argument("--watch-minutes", type=int, default=DEFAULT_WATCH_MINUTES,
                        help="minutes of the watch stage's clock (default %(default)s)")
    parser.add_argument("--stage", action="append", choices=STAGES, dest="stages",
                        help="run only this stage (repeatable; default all: %s)" % ", ".join(STAGES))
    parser.add_argument("--repeat", type=int, default=None,
                        help="runs of each client per stage, the fastest kept (default 3, 1 with --smoke)")
    parser.add_argument("--client-timeout", type=float, default=120.0,
                        help="--timeout passed to bench_client (default %(default)s)")
    parser.add_argument("--json", help="also write every result to this file")
    parser.add_argument("--rules", default=None,
                        help="a file of name=rule lines that judge the rows of Pelorin's clients")
    parser.add_argument("--smoke", action="store_true",
                        help="tiny sizes; fail when a stage gives no result")
    args = parser.parse_args(argv)
    if args.smoke:
        args.sizes, args.big_mb, args.pieces, args.pieces_reference = "20", 0.2, 20, 3
        args.hostile_mb, args.hostile_messages = 1.0, 10000
        args.tls_messages, args.latency_messages, args.delete_messages = 200, 50, 50
        args.delay_ms = 5.0
        args.filter_rows = 1000
        args.watch_accounts, args.watch_minutes = 2, 3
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
    if (any(n < 1 for n in args.size_list) or args.pieces < 1 or args.pieces_reference < 1 or
            args.tls_messages < 1 or args.latency_messages < 1 or args.delete_messages < 1 or
            args.filter_rows < 1 or args.watch_accounts < 1 or args.watch_minutes < 1):
        parser.error("message counts must be at least 1")
    if args.big_mb <= 0 or args.hostile_mb <= 0:
        parser.error("--big-mb and --hostile-mb must be positive")
    if args.hostile_messages < 1:
        parser.error("--hostile-messages must be at least 1")
    if args.delay_ms < 0 or args.delete_limit < 1:
        parser.error("--delay-ms must not be negative, --delete-limit at least 1")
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
        plan.append(("read, %s MB MIME message and its Message view" % format(args.big_mb, "g"),
                     lambda: mime_read_stage(runner, args.cache, args.big_mb, info)))
    if "pieces" in args.stages:
        plan.append(("pieces, %s messages" % format(args.pieces, ","),
                     lambda: pieces_stage(runner, args.cache, args.pieces, args.pieces_reference,
                                          info)))
    if "hostile" in args.stages:
        plan.append(("hostile, %s MiB line and %s messages" % (
                        format(args.hostile_mb, "g"), format(args.hostile_messages, ",")),
                     lambda: hostile_stage(runner, args.hostile_mb, args.hostile_messages)))
    if "tls" in args.stages:
        plan.append(("tls, %s messages and %s" % (
                        format(args.tls_messages, ","),
                        "message 1" if args.smoke else "a %s MB message" % format(args.big_mb, "g")),
                     lambda: tls_stage(runner, args.cache, args.tls_messages,
                                       None if args.smoke else args.big_mb, info)))
    if "latency" in args.stages:
        plan.append(("latency, %g ms round trip: %s headers, %s deleted" % (
                        2 * args.delay_ms, format(args.latency_messages, ","),
                        format(args.delete_messages, ",")),
                     lambda: latency_stage(runner, args.cache, args.latency_messages,
                                           args.delete_messages, args.delay_ms, args.delete_limit,
                                           info)))
    if "filter" in args.stages:
        plan.append(("filter, %s rows" % format(args.filter_rows, ","),
                     lambda: filter_stage(runner, args.filter_rows)))
    if "watch" in args.stages:
        plan.append(("watch, %d accounts every minute for %d minutes" % (
                        args.watch_accounts, args.watch_minutes),
                     lambda: watch_stage(runner, args.watch_accounts, args.watch_minutes)))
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
