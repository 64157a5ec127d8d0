"""Simulated FM radio board on a pseudo-terminal.

The board stands where the panel expects its radio: a pty whose slave side
the panel opens as if it were a serial port. It is both an importable class
(`RadioSim`, served from a thread, for the end-to-end tests) and a command
line tool that prints the slave's path and runs until it is killed.

What the board does:

- Lines from the panel end in LF; a CR before the LF is ignored.
- "RADIO1=" is the probe: the board answers "OK" and its line end (CR LF),
  optionally after a delay and after some other lines.
- Channel k is the frequency 875 + k tenths of a MHz, k from 0 to 205, so
  the channels cover 87.5 to 108.0 MHz. It starts on channel 160
  (103.5 MHz) with volume 8 of 0..15.
- "ncanal=N" tunes channel N, clamped to 0..205. "buscar+" and "buscar-"
  seek to the next higher or lower entry of STATIONS, wrapping around at
  the ends of the band. "volume+", "volume-" and "volume=N" step or set the
  volume, clamped to 0..15. Anything else is logged and ignored.
- After every command that it acted on the board sends its two reports,
  "Canal=%d" and "Frecuencia=%d" with its line end; with a report period it
  also sends them every so many seconds.

The board keeps its own slave descriptor open for its whole life: the
panel flushes the input queue when it opens the port, and a pty whose slave
side nobody holds makes the master see EIO. It watches the slave's path
with inotify to time stamp the panel's opens and closes.

Everything the panel writes is kept: the raw bytes with their arrival times
and the complete lines. Tests can send any bytes at any time, and the board
can be told to misbehave: stay silent on the probe, answer late or after
extra lines, use bare LF line ends, flood at the line's full 9600-baud rate,
or go away (close its pty) in the middle of a run.
"""

import argparse
import ctypes
import heapq
import os
import select
import signal
import struct
import sys
import threading
import time
import tty

FIRST_TENTHS = 875
LAST_CHANNEL = 205
MAX_VOLUME = 15
STATIONS = (881, 904, 937, 965, 1001, 1035, 1068)
# 9600 baud with 8N1 framing carries 960 bytes a second.
LINE_RATE = 960

_IN_OPEN = 0x20
_IN_CLOSE_WRITE = 0x08
_IN_CLOSE_NOWRITE = 0x10


def channel_tenths(channel):
    return FIRST_TENTHS + channel


def clamp(value, low, high):
    return max(low, min(high, value))


class _Inotify:
    """Open and close events of one path, or nothing where inotify fails."""

    def __init__(self, path):
        self.fd = -1
        libc = ctypes.CDLL(None, use_errno=True)
        fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if fd < 0:
            return
        mask = _IN_OPEN | _IN_CLOSE_WRITE | _IN_CLOSE_NOWRITE
        if libc.inotify_add_watch(fd, path.encode(), mask) < 0:
            os.close(fd)
            return
        self.fd = fd

    def events(self):
        """Yield 'open' or 'close' for each event waiting."""
        try:
            data = os.read(self.fd, 4096)
        except BlockingIOError:
            return
        while len(data) >= 16:
            _, mask, _, length = struct.unpack_from("iIII", data)
            if mask & _IN_OPEN:
                yield "open"
            if mask & (_IN_CLOSE_WRITE | _IN_CLOSE_NOWRITE):
                yield "close"
            data = data[16 + length:]

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


class RadioSim:
    """The board, served from its own thread once started."""

    def __init__(self, answer_probe=True, probe_delay=0.0, before_ok=(),
                 ok_line="OK", line_end=b"\r\n", report_on_change=True,
                 report_period=None, channel=160, volume=8, log=None):
        self.answer_probe = answer_probe
        self.probe_delay = probe_delay
        self.before_ok = list(before_ok)
        self.ok_line = ok_line
        self.line_end = line_end
        self.report_on_change = report_on_change
        self.report_period = report_period
        self.channel = clamp(channel, 0, LAST_CHANNEL)
        self.volume = clamp(volume, 0, MAX_VOLUME)
        self.log = log
        self.path = None
        self.gone = False
        self._master = -1
        self._slave = -1
        self._watch = None
        self._lock = threading.Lock()
        self._changed = threading.Condition(self._lock)
        self._raw = []
        self._lines = []
        self._events = []
        self._partial = b""
        self._out = bytearray()
        self._jobs = []
        self._job_seq = 0
        self._stopping = False
        self._wake_r, self._wake_w = -1, -1
        self._thread = None

    # Life cycle

    def start(self):
        self._master, self._slave = os.openpty()
        tty.setraw(self._slave)
        os.set_blocking(self._master, False)
        self.path = os.ttyname(self._slave)
        self._watch = _Inotify(self.path)
        self._wake_r, self._wake_w = os.pipe()
        os.set_blocking(self._wake_r, False)
        os.set_blocking(self._wake_w, False)
        if self.report_period:
            self._schedule(self.report_period, self._periodic_report)
        self._thread = threading.Thread(target=self._serve, daemon=True,
                                        name="radiosim")
        self._thread.start()
        return self

    def stop(self):
        if self._thread is None:
            return
        with self._lock:
            self._stopping = True
        self._wake()
        self._thread.join(5)
        self._thread = None
        self._close_pty()
        with self._lock:
            os.close(self._wake_r)
            os.close(self._wake_w)
            self._wake_r = self._wake_w = -1

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # What the panel did

    def received(self):
        """Every byte received so far."""
        with self._lock:
            return b"".join(chunk for _, chunk in self._raw)

    def chunks(self):
        """(monotonic time, bytes) of every read from the pty."""
        with self._lock:
            return list(self._raw)

    def lines(self):
        """(monotonic time, line without its LF) of every complete line."""
        with self._lock:
            return list(self._lines)

    def events(self):
        """(monotonic time, 'open' or 'close') of the panel's port opens."""
        with self._lock:
            return list(self._events)

    def byte_time(self, offset):
        """Arrival time of the received byte at the given offset."""
        with self._lock:
            seen = 0
            for when, chunk in self._raw:
                seen += len(chunk)
                if offset < seen:
                    return when
        raise IndexError(offset)

    def wait_for(self, predicate, timeout):
        """Wait until predicate(self) holds; returns whether it did."""
        deadline = time.monotonic() + timeout
        while not predicate(self):
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            with self._changed:
                self._changed.wait(min(left, 0.05))
        return True

    def wait_sent(self, timeout):
        """Wait until every byte queued for the panel has gone into the pty."""
        def sent(sim):
            with sim._lock:
                return not sim._out
        return self.wait_for(sent, timeout)

    def wait_received(self, data, timeout, start=0):
        """Wait until data appears in the received bytes after start."""
        return self.wait_for(lambda sim: sim.received().find(data, start) >= 0,
                             timeout)

    # What the board sends

    def send(self, data):
        """Queue raw bytes for the panel."""
        with self._lock:
            if not self.gone:
                self._out += data
        self._wake()

    def send_line(self, text, line_end=None):
        if isinstance(text, str):
            text = text.encode("latin-1")
        self._log("> %r" % text)
        self.send(text + (self.line_end if line_end is None else line_end))

    def report(self):
        self.send_line("Canal=%d" % self.channel)
        self.send_line("Frecuencia=%d" % channel_tenths(self.channel))

    def flood(self, data, rate=LINE_RATE):
        """Send data paced at rate bytes a second, from the board's thread."""
        step = max(1, rate // 20)
        pieces = [data[i:i + step] for i in range(0, len(data), step)]

        def next_piece():
            if pieces and not self.gone:
                self._out += pieces.pop(0)
                self._schedule(step / rate, next_piece)

        with self._lock:
            self._schedule(0, next_piece)
        self._wake()

    def go_away(self, after=0.0):
        """Close the pty, now or after some seconds, as an unplugged board."""
        with self._lock:
            self._schedule(after, self._vanish)
        self._wake()

    # The board's thread

    def _wake(self):
        with self._lock:
            if self._wake_w < 0:
                return
            try:
                os.write(self._wake_w, b"x")
            except OSError:
                pass

    def _schedule(self, delay, action):
        """Run action on the board's thread after delay; lock held."""
        self._job_seq += 1
        heapq.heappush(self._jobs, (time.monotonic() + delay, self._job_seq,
                                    action))

    def _serve(self):
        while True:
            with self._lock:
                if self._stopping:
                    return
                self._run_due_jobs()
                timeout = self._next_timeout()
                want_write = bool(self._out) and not self.gone
                master = self._master
            readers = [self._wake_r]
            if master >= 0:
                readers.append(master)
            if self._watch is not None and self._watch.fd >= 0:
                readers.append(self._watch.fd)
            writers = [master] if want_write else []
            try:
                readable, writable, _ = select.select(readers, writers, [],
                                                      timeout)
            except (OSError, ValueError):
                readable, writable = [], []
            if self._wake_r in readable:
                self._drain_wake()
            with self._lock:
                if self._watch is not None and self._watch.fd in readable:
                    self._note_events()
                if master >= 0 and master in readable and not self.gone:
                    self._read_master()
                if writable and not self.gone:
                    self._write_master()
                self._changed.notify_all()

    def _run_due_jobs(self):
        now = time.monotonic()
        while self._jobs and self._jobs[0][0] <= now:
            _, _, action = heapq.heappop(self._jobs)
            action()

    def _next_timeout(self):
        if not self._jobs:
            return 0.5
        return max(0.0, min(0.5, self._jobs[0][0] - time.monotonic()))

    def _drain_wake(self):
        try:
            while os.read(self._wake_r, 256):
                pass
        except BlockingIOError:
            pass

    def _note_events(self):
        now = time.monotonic()
        for kind in self._watch.events():
            self._events.append((now, kind))
            self._log("port %s" % kind)

    def _read_master(self):
        try:
            chunk = os.read(self._master, 4096)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            return
        if not chunk:
            return
        now = time.monotonic()
        self._raw.append((now, chunk))
        self._partial += chunk
        while b"\n" in self._partial:
            line, self._partial = self._partial.split(b"\n", 1)
            self._lines.append((now, line))
            self._log("< %r" % line)
            self._act(line.rstrip(b"\r"))

    def _write_master(self):
        try:
            written = os.write(self._master, bytes(self._out[:4096]))
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            return
        del self._out[:written]

    def _close_pty(self):
        for fd in (self._master, self._slave):
            if fd >= 0:
                os.close(fd)
        self._master = self._slave = -1
        if self._watch is not None:
            self._watch.close()

    def _vanish(self):
        self.gone = True
        self._out.clear()
        self._close_pty()
        self._log("gone")

    def _log(self, text):
        if self.log is not None:
            self.log.write("%.3f %s\n" % (time.monotonic(), text))
            self.log.flush()

    # The board's behaviour; all of it runs with the lock held.

    def _queue_line(self, text):
        self._out += text.encode("latin-1") + self.line_end
        self._log("> %r" % text)

    def _queue_report(self):
        self._queue_line("Canal=%d" % self.channel)
        self._queue_line("Frecuencia=%d" % channel_tenths(self.channel))

    def _periodic_report(self):
        if not self.gone:
            self._queue_report()
            self._schedule(self.report_period, self._periodic_report)

    def _answer_probe(self):
        for text in self.before_ok:
            self._queue_line(text)
        self._queue_line(self.ok_line)

    def _act(self, line):
        text = line.decode("latin-1")
        if text == "RADIO1=":
            if self.answer_probe and self.probe_delay > 0:
                self._schedule(self.probe_delay, self._answer_probe)
            elif self.answer_probe:
                self._answer_probe()
            return
        if not self._obey(text):
            return
        self._log("channel %d volume %d" % (self.channel, self.volume))
        if self.report_on_change:
            self._queue_report()

    def _obey(self, text):
        """Carry out one command; returns whether it was one."""
        if text == "volume+":
            self.volume = clamp(self.volume + 1, 0, MAX_VOLUME)
        elif text == "volume-":
            self.volume = clamp(self.volume - 1, 0, MAX_VOLUME)
        elif text.startswith("volume=") and _is_number(text[7:]):
            self.volume = clamp(int(text[7:]), 0, MAX_VOLUME)
        elif text.startswith("ncanal=") and _is_number(text[7:]):
            self.channel = clamp(int(text[7:]), 0, LAST_CHANNEL)
        elif text == "buscar+":
            self.channel = _seek(self.channel, +1)
        elif text == "buscar-":
            self.channel = _seek(self.channel, -1)
        else:
            return False
        return True


def _is_number(text):
    return text.lstrip("-").isdigit()


def _seek(channel, direction):
    """Channel of the next station above (+1) or below (-1), wrapping."""
    tenths = channel_tenths(channel)
    if direction > 0:
        higher = [s for s in STATIONS if s > tenths]
        found = higher[0] if higher else STATIONS[0]
    else:
        lower = [s for s in STATIONS if s < tenths]
        found = lower[-1] if lower else STATIONS[-1]
    return found - FIRST_TENTHS


def _junk_line(count):
    return ("junk %d %s" % (count, "x" * (count % 40))).encode()


def _parse_args(argv):
    parser = argparse.ArgumentParser(
        description="Simulated FM radio board on a pty; prints the pty's "
                    "path and runs until killed.")
    parser.add_argument("--log", help="log file (default: standard error)")
    parser.add_argument("--report-period", type=float, default=3.0,
                        help="seconds between reports, 0 for none")
    parser.add_argument("--channel", type=int, default=160)
    parser.add_argument("--silent", action="store_true",
                        help="never answer the probe")
    parser.add_argument("--late", type=int, default=0, metavar="MS",
                        help="answer the probe after MS milliseconds")
    parser.add_argument("--before-ok", action="append", default=[],
                        metavar="LINE", help="line sent before the OK")
    parser.add_argument("--ok-line", default="OK")
    parser.add_argument("--bare-lf", action="store_true",
                        help="end lines in LF alone")
    parser.add_argument("--junk-every", type=float, default=0,
                        metavar="S", help="send a junk line every S seconds")
    parser.add_argument("--flood-after", type=float, default=None,
                        metavar="S", help="after S seconds send junk lines "
                        "at the full line rate until killed")
    parser.add_argument("--long-line-after", type=float, default=None,
                        metavar="S", help="after S seconds send "
                        "--long-line-bytes bytes without a line feed")
    parser.add_argument("--long-line-bytes", type=int, default=1 << 20)
    parser.add_argument("--binary-after", type=float, default=None,
                        metavar="S", help="after S seconds send a report "
                        "line full of NUL and high bytes")
    parser.add_argument("--vanish-after", type=float, default=None,
                        metavar="S", help="close the pty after S seconds")
    return parser.parse_args(argv)


def main(argv=None):
    args = _parse_args(argv)
    log = open(args.log, "a") if args.log else sys.stderr
    sim = RadioSim(answer_probe=not args.silent,
                   probe_delay=args.late / 1000.0,
                   before_ok=args.before_ok, ok_line=args.ok_line,
                   line_end=b"\n" if args.bare_lf else b"\r\n",
                   report_period=args.report_period or None,
                   channel=args.channel, log=log)
    stopping = []
    # Before the path is out: whoever reads it may stop the board at once. The handler only
    # appends to a list: an Event's set() takes a lock that the interrupted main thread may
    # be holding inside its own wait(), and then the board would never end.
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(True))

    def pause(seconds):
        """Sleeps up to the given time; whether the board is to stop."""
        end = time.monotonic() + seconds
        while not stopping and time.monotonic() < end:
            time.sleep(min(0.05, max(0.0, end - time.monotonic())))
        return bool(stopping)
    sim.start()
    print(sim.path, flush=True)
    if args.vanish_after is not None:
        sim.go_away(args.vanish_after)
    timers = []
    if args.long_line_after is not None:
        timers.append(threading.Timer(args.long_line_after, sim.send,
                                      [b"y" * args.long_line_bytes]))
    if args.binary_after is not None:
        timers.append(threading.Timer(
            args.binary_after, sim.send_line,
            [b"Canal=\x00\xff\x80\x00" + bytes(range(128, 256))]))
    for timer in timers:
        timer.start()
    started = time.monotonic()
    count = 0
    while not pause(0.2):
        if sim.gone:
            continue
        if args.flood_after is not None and \
                time.monotonic() - started >= args.flood_after:
            # One second of junk at the line rate, queued each second.
            sim.flood(b"".join(_junk_line(count + i) + b"\r\n"
                               for i in range(40))[:LINE_RATE])
            count += 40
            pause(0.8)
        elif args.junk_every and count * args.junk_every <= \
                time.monotonic() - started:
            sim.send_line(_junk_line(count))
            count += 1
    for timer in timers:
        timer.cancel()
    sim.stop()
    return 0

