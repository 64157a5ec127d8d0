"""The simulated radio board, driven from the panel's side of its pty."""

import errno
import os
import select
import signal
import subprocess
import sys
import termios
import time

import pytest

from quivaldor import radiosim
from rig.runs import TOOLS


class PanelEnd:
    """The slave side opened the way the panel opens its port."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        termios.tcflush(self.fd, termios.TCIFLUSH)
        self.pending = b""

    def write(self, data):
        os.write(self.fd, data)

    def read_for(self, seconds):
        """Everything that arrives within the given time."""
        deadline = time.monotonic() + seconds
        data = b""
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return data
            if select.select([self.fd], [], [], left)[0]:
                try:
                    data += os.read(self.fd, 65536)
                except OSError:
                    return data

    def read_until(self, end, timeout=2.0):
        deadline = time.monotonic() + timeout
        while end not in self.pending and time.monotonic() < deadline:
            self.pending += self.read_for(0.05)
        data, sep, self.pending = self.pending.partition(end)
        return data + sep

    def close(self):
        os.close(self.fd)


@pytest.fixture
def board(request):
    options = getattr(request, "param", {})
    sim = radiosim.RadioSim(**options).start()
    yield sim
    sim.stop()


@pytest.fixture
def panel(board):
    end = PanelEnd(board.path)
    yield end
    end.close()


def with_board(**options):
    return pytest.mark.parametrize("board", [options], indirect=True)


def test_probe_is_answered_ok_crlf(board, panel):
    panel.write(b"\n\nRADIO1=\n")
    assert panel.read_until(b"\n") == b"OK\r\n"
    assert [line for _, line in board.lines()] == [b"", b"", b"RADIO1="]


@with_board(answer_probe=False)
def test_silent_board_sends_nothing(board, panel):
    panel.write(b"RADIO1=\n")
    assert panel.read_for(0.5) == b""


@with_board(probe_delay=0.4, before_ok=["Canal=3", "hello"])
def test_late_answer_after_extra_lines(board, panel):
    panel.write(b"RADIO1=\n")
    asked = time.monotonic()
    assert panel.read_until(b"OK\r\n") == b"Canal=3\r\nhello\r\nOK\r\n"
    assert time.monotonic() - asked >= 0.35


@with_board(line_end=b"\n", ok_line="OK radio")
def test_bare_lf_line_ends(board, panel):
    panel.write(b"RADIO1=\nncanal=4\n")
    assert panel.read_until(b"Frecuencia=879\n") == \
        b"OK radio\nCanal=4\nFrecuencia=879\n"


COMMANDS = [
    # (commands sent, channel reported last, volume afterwards)
    ([b"ncanal=30"], 30, 8),
    ([b"ncanal=300"], 205, 8),
    ([b"ncanal=-3"], 0, 8),
    ([b"ncanal=30\r"], 30, 8),
    ([b"buscar+"], 1068 - 875, 8),
    ([b"buscar+", b"buscar+"], 881 - 875, 8),
    ([b"buscar-"], 1001 - 875, 8),
    ([b"ncanal=0", b"buscar-"], 1068 - 875, 8),
    ([b"volume+"], 160, 9),
    ([b"volume=15", b"volume+"], 160, 15),
    ([b"volume-"], 160, 7),
    ([b"volume=0", b"volume-"], 160, 0),
    ([b"volume=99"], 160, 15),
]


@pytest.mark.parametrize("commands,channel,volume", COMMANDS)
def test_commands_move_the_receiver(board, panel, commands, channel, volume):
    panel.write(b"".join(c + b"\n" for c in commands))
    expected = b"Canal=%d\r\nFrecuencia=%d\r\n" % (channel, 875 + channel)
    reports = b""
    for _ in commands:
        reports = panel.read_until(b"Frecuencia=", 2.0)
        reports += panel.read_until(b"\r\n", 2.0)
    assert reports.endswith(expected)
    assert board.channel == channel
    assert board.volume == volume


def test_unknown_lines_change_nothing(board, panel):
    panel.write(b"Volume+\nncanal\nhello\nvolume=x\n")
    assert panel.read_for(0.3) == b""
    assert (board.channel, board.volume) == (160, 8)
    assert board.received() == b"Volume+\nncanal\nhello\nvolume=x\n"


@with_board(report_on_change=False)
def test_reports_can_be_kept_back(board, panel):
    panel.write(b"ncanal=12\n")
    assert panel.read_for(0.3) == b""
    assert board.channel == 12


@with_board(report_period=0.2, report_on_change=False)
def test_periodic_reports(board, panel):
    data = panel.read_for(0.7)
    assert data.count(b"Canal=160\r\nFrecuencia=1035\r\n") >= 2


def test_raw_bytes_and_their_times_are_kept(board, panel):
    panel.write(b"\n\n")
    time.sleep(0.2)
    panel.write(b"RADIO1=\n")
    assert board.wait_received(b"RADIO1=\n", 2)
    assert board.received() == b"\n\nRADIO1=\n"
    gap = board.byte_time(2) - board.byte_time(0)
    assert 0.15 <= gap <= 1.0
    with pytest.raises(IndexError):
        board.byte_time(10)


def test_opens_and_closes_are_seen(board):
    for _ in range(2):
        end = PanelEnd(board.path)
        end.close()
    assert board.wait_for(lambda sim: len(sim.events()) == 4, 2)
    assert [kind for _, kind in board.events()] == \
        ["open", "close", "open", "close"]


def test_board_survives_the_panel_closing_its_port(board):
    first = PanelEnd(board.path)
    first.close()
    # Sent while nobody but the board holds the slave: the next open flushes
    # it, and the board must not have lost its pty meanwhile.
    board.send_line("stale")
    assert board.wait_sent(2)
    second = PanelEnd(board.path)
    second.write(b"RADIO1=\n")
    assert second.read_until(b"\n") == b"OK\r\n"
    second.close()


def read_count(panel, count, timeout=5):
    got = b""
    deadline = time.monotonic() + timeout
    while len(got) < count and time.monotonic() < deadline:
        got += panel.read_for(0.05)
    return got


@pytest.mark.parametrize("data", [
    b"\x00\xff\x80junk\rno line end" + bytes(range(256)),
    b"A" * 100000,
], ids=["binary", "long"])
def test_arbitrary_bytes_on_demand(board, panel, data):
    board.send(data)
    assert read_count(panel, len(data)) == data


def test_flood_is_paced_at_the_line_rate(board, panel):
    board.flood(b"z" * 480)
    started = time.monotonic()
    assert read_count(panel, 480) == b"z" * 480
    # 480 bytes at 960 bytes a second cannot arrive in much less than 0.5 s.
    assert time.monotonic() - started >= 0.4


def test_going_away_ends_the_line(board, panel):
    board.go_away()
    assert board.wait_for(lambda sim: sim.gone, 2)
    assert not os.path.exists(board.path)
    # What the panel sees of an unplugged board: end of file on reads,
    # and writes that fail.
    assert select.select([panel.fd], [], [], 1)[0]
    try:
        assert os.read(panel.fd, 10) == b""
    except OSError as err:
        assert err.errno == errno.EIO
    with pytest.raises(OSError) as err:
        panel.write(b"volume=0\n")
    assert err.value.errno == errno.EIO
    board.send(b"ignored")


def test_command_line_board(tmp_path):
    log = tmp_path / "board.log"
    proc = subprocess.Popen(
        [sys.executable, os.path.join(TOOLS, "radiosim.py"), "--log",
         str(log), "--report-period", "0.3", "--before-ok", "hi"],
        stdout=subprocess.PIPE, text=True)
    try:
        path = proc.stdout.readline().strip()
        assert path.startswith("/dev/pts/")
        end = PanelEnd(path)
        end.write(b"RADIO1=\n")
        data = end.read_until(b"OK\r\n")
        assert data.endswith(b"hi\r\nOK\r\n")
        assert b"Frecuencia=1035\r\n" in end.read_until(b"Frecuencia=1035\r\n")
        end.write(b"volume=0\n")
        deadline = time.monotonic() + 5
        while "< b'volume=0'" not in log.read_text() and time.monotonic() < deadline:
            time.sleep(0.05)
        end.close()
    finally:
        proc.send_signal(signal.SIGTERM)
        assert proc.wait(5) == 0
    text = log.read_text()
    assert "< b'RADIO1='" in text
    assert "< b'volume=0'" in text
    assert "port open" in text


# (options, what the panel end sends, how long it listens, check of what came)
CLI_CASES = {
    "silent": (["--silent"], b"RADIO1=\n", 0.6, lambda got: got == b""),
    "late": (["--late", "300"], b"RADIO1=\n", 1.0,
             lambda got: got == b"OK\r\n"),
    "bare LF": (["--bare-lf"], b"RADIO1=\n", 0.5,
                lambda got: got == b"OK\n"),
    "junk": (["--junk-every", "0.1"], b"", 1.0,
             lambda got: got.count(b"\r\n") >= 3 and b"junk" in got),
    "long line": (["--long-line-after", "0.1", "--long-line-bytes", "5000"],
                  b"", 1.5, lambda got: got == b"y" * 5000),
    "binary": (["--binary-after", "0.1"], b"", 1.0,
               lambda got: got.startswith(b"Canal=\x00\xff\x80\x00") and
               got.endswith(bytes(range(128, 256)) + b"\r\n")),
    "flood": (["--flood-after", "0"], b"", 1.5,
              lambda got: 900 <= len(got) <= 2 * radiosim.LINE_RATE),
}


@pytest.mark.parametrize("case", list(CLI_CASES))
def test_command_line_misbehaviour(case):
    options, sent, seconds, check = CLI_CASES[case]
    proc = subprocess.Popen(
        [sys.executable, os.path.join(TOOLS, "radiosim.py"),
         "--report-period", "0"] + options,
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        end = PanelEnd(proc.stdout.readline().strip())
        if sent:
            end.write(sent)
        got = end.read_for(seconds)
        end.close()
        assert check(got), got[:200]
    finally:
        proc.send_signal(signal.SIGTERM)
        assert proc.wait(5) == 0


def test_command_line_board_vanishes():
    proc = subprocess.Popen(
        [sys.executable, os.path.join(TOOLS, "radiosim.py"),
         "--vanish-after", "0.2"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        path = proc.stdout.readline().strip()
        assert os.path.exists(path)
        deadline = time.monotonic() + 3
        while os.path.exists(path) and time.monotonic() < deadline:
            time.sleep(0.05)
        assert not os.path.exists(path)
    finally:
        proc.send_signal(signal.SIGTERM)
        assert proc.wait(5) == 0
