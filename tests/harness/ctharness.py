"""Shared helpers for the end-to-end tests of ct_graph and ct_text.

Run the tests with the system interpreter (/usr/bin/python3, it has pyatspi)
inside tests/harness/run-gui-test, which gives them a session bus and an X
server. The programs are judged by what comes out of them: the simulator's
log, the output and settings files, and the trace lines on standard error.

The pure parts (settings-file editing, simulator-log parsing, the fold of
tick values into channels) import nothing beyond the standard library, so
they can be tested without a display.
"""

import atexit
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from dataclasses import dataclass, field
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
TRACE_MARK = "Trace: (counter-timer) "
TRIGGER_MARKER = 0xFFFF
TRIGGER_REMOVED_MARKER = 0xFFFE

# Generous: the machines are shared and slow at times.
DEFAULT_DEADLINE = 30.0


# ----------------------------------------------------------------- waiting

def wait_for(condition, timeout=DEFAULT_DEADLINE, interval=0.05, what="condition"):
    """Polls condition() until it returns something truthy and returns that.

    Raises TimeoutError naming `what` when the deadline passes."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= end:
            raise TimeoutError(f"gave up after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


# ------------------------------------------------------------ data folder

def guide_files():
    """The user guide's pages and every local file they refer to (pictures,
    other pages), as names relative to docs/guide: what an installed guide
    must hold."""
    folder = REPO / "docs" / "guide"
    names, pending = set(), ["index.html"]
    while pending:
        name = pending.pop()
        if name in names:
            continue
        names.add(name)
        if name.endswith(".html"):
            text = (folder / name).read_text(encoding="utf-8")
            for ref in re.findall(r"""(?:src|href)\s*=\s*["']([^"'#]+)""", text):
                if not re.match(r"^[a-z][a-z0-9+.-]*:", ref, re.I):
                    pending.append(ref)
    return sorted(names)


def build_dir():
    """The build tree under test: $CT_BUILD_DIR, else <repo>/build."""
    return Path(os.environ.get("CT_BUILD_DIR") or REPO / "build")


def make_data_folder(root=None, settings=True):
    """A fresh data folder with Output/ and "Help Files/", and (by default)
    the sample settings files copied from data/. Returns its path."""
    folder = Path(root) if root else Path(tempfile.mkdtemp(prefix="ct-data-"))
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "Output").mkdir(exist_ok=True)
    (folder / "Help Files").mkdir(exist_ok=True)
    if settings:
        for n in (1, 2):
            shutil.copyfile(REPO / "data" / f"Settings_{n}.txt", folder / f"Settings_{n}.txt")
    return folder


# ---------------------------------------------------------- settings files

FIELDS = ["commandLetter", "highVoltage", "discriminatorLevel", "channelCount",
          "channelWidth", "unitLetter", "triggerMode", "reserved1", "reserved2"]
FIELD_WIDTHS = [1, 4, 4, 5, 4, 1, 1, 1, 1]
SETTINGS_FILE_SIZE = 694
_SEPARATORS = b" \t\r/:;"


def _is_value_character(c):
    return (0x41 <= c <= 0x5A) or (0x61 <= c <= 0x7A) or (0x30 <= c <= 0x39)


def value_groups(data):
    """The groups of value characters outside comments, as lists of byte
    offsets, in file order (the reading rule of the settings files)."""
    groups, current, i = [], [], 0
    while i < len(data):
        c = data[i]
        if c == ord(";"):
            if current:
                groups.append(current)
                current = []
            while i < len(data) and data[i] != ord("\n"):
                i += 1
            continue
        if _is_value_character(c):
            current.append(i)
        elif c in _SEPARATORS and current:
            groups.append(current)
            current = []
        i += 1
    if current:
        groups.append(current)
    return groups


def read_fields(data):
    """The nine fields of a settings-file image as strings, e.g.
    {"commandLetter": "S", "highVoltage": "0500", ...}."""
    groups = value_groups(data)
    return {name: "".join(chr(data[i]) for i in groups[k]) if k < len(groups) else ""
            for k, name in enumerate(FIELDS)}


def replace_file(path, data):
    """Writes `data` to `path` through a temporary file in the same folder
    renamed over it, so that a program reading it never sees half a file."""
    path = Path(path)
    fd, tmp = tempfile.mkstemp(dir=path.parent, prefix=".tmp-")
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def set_fields(path, **values):
    """Rewrites fields of a settings file in place, keeping every other byte.

    Letters are given as one character, numbers as ints (zero-padded to
    their group's width)."""
    data = bytearray(Path(path).read_bytes())
    groups = value_groups(data)
    for name, value in values.items():
        k = FIELDS.index(name)
        text = f"{value:0{FIELD_WIDTHS[k]}d}" if isinstance(value, int) else str(value)
        if len(text) != len(groups[k]):
            raise ValueError(f"{name}={text!r} does not fit its group of {len(groups[k])}")
        for offset, ch in zip(groups[k], text.encode("ascii")):
            data[offset] = ch
    replace_file(path, bytes(data))


def set_letter(path, letter):
    """Sets the command letter: the first value character outside comments."""
    data = bytearray(Path(path).read_bytes())
    groups = value_groups(data)
    if not groups:
        raise ValueError(f"{path} holds no value character")
    data[groups[0][0]] = ord(letter)
    replace_file(path, bytes(data))


def channel_ticks(width, unit, previous=0):
    """Ticks of 0.2 ms per channel for a width in a unit ('H', 'M', 's', 'm'
    with the width in tenths of a millisecond); unknown units keep `previous`."""
    per_unit = {"H": 18_000_000 * 2, "M": 300_000 * 2, "s": 5_000 * 2, "m": 1}
    if unit not in per_unit:
        return previous
    return min(width * per_unit[unit] // 2, 0xFFFFFFFF)


# ----------------------------------------------------------- simulator log

@dataclass
class Exchange:
    """One line of the simulator's log."""
    slot: int
    letter: str
    echo: str            # the echoed letter, "" when the exchange failed
    payload: list = field(default_factory=list)   # H/R/S: the 15 bytes 2..16
    values: list = field(default_factory=list)    # G: tick values, oldest first


def parse_sim_log(text):
    """Parses the simulator's log into (exchanges, lost) where lost maps a
    slot to its "<slot> lost <n>" count (the last such line wins)."""
    exchanges, lost = [], {}
    for number, line in enumerate(text.splitlines(), 1):
        parts = line.split()
        if not parts:
            continue
        if len(parts) == 3 and parts[1] == "lost":
            lost[int(parts[0])] = int(parts[2])
            continue
        if len(parts) < 3 or len(parts[1]) != 1:
            raise ValueError(f"simulator log line {number} unreadable: {line!r}")
        slot, letter, echo = int(parts[0]), parts[1], parts[2]
        entry = Exchange(slot, letter, "" if echo == "-" else echo)
        if letter == "G":
            entry.values = [int(v) for v in parts[3:]]
        else:
            entry.payload = [int(v, 16) for v in parts[3:]]
            if len(entry.payload) != 15:
                raise ValueError(f"simulator log line {number}: {len(entry.payload)} payload bytes")
        exchanges.append(entry)
    return exchanges, lost


def read_sim_log(path):
    path = Path(path)
    return parse_sim_log(path.read_text() if path.exists() else "")


def plateau_steps(exchanges, slot, ticks):
    """(voltage, counts) of each step of a plateau scan on `slot`: the high
    voltage of its R and the sum of the first `ticks` values fetched before
    its S."""
    steps, values, voltage = [], None, None
    for e in exchanges:
        if e.slot != slot:
            continue
        if e.letter == "R":
            voltage, values = payload_settings(e.payload)["highVoltage"], []
        elif e.letter == "G" and values is not None:
            values.extend(e.values)
        elif e.letter == "S" and values is not None:
            steps.append((voltage, sum(values[:ticks])))
            values = None
    return steps


def fold_reading(exchanges, slot, reading=0, stop="S", ticks=None):
    """The channels that one reading of `slot` completed, folded
    independently from the tick values it answered: those from the
    `reading`-th R sent to it (0 the first, -1 the last) up to the next
    `stop` letter sent to it, or to the end of the log when none follows
    (or `stop` is None). `ticks` per channel, by default those of the
    channel width that the R carried."""
    mine = [e for e in exchanges if e.slot == slot]
    begin = [k for k, e in enumerate(mine) if e.letter == "R"][reading]
    end = next((k for k, e in enumerate(mine) if k > begin and e.letter == stop), len(mine))
    if ticks is None:
        record = payload_settings(mine[begin].payload)
        ticks = channel_ticks(record["channelWidth"], record["unitLetter"])
    values = [v for e in mine[begin:end] if e.letter == "G" and e.echo for v in e.values]
    return fold_values(values, ticks)


def payload_settings(payload):
    """The settings block of an H/R/S payload (bytes 2..16) as a dict."""
    def word(k):
        return payload[k] | payload[k + 1] << 8
    return {"commandLetter": chr(payload[0]), "highVoltage": word(2),
            "discriminatorLevel": word(4), "channelCount": word(6),
            "channelWidth": word(8), "unitLetter": chr(payload[10]),
            "triggerMode": chr(payload[11]), "reserved1": chr(payload[12]),
            "reserved2": chr(payload[13])}


# ------------------------------------------------------------------- fold

class ChannelFold:
    """An independent fold of tick values into channels of one instrument.

    `channels` holds the completed channels (counts modulo 2^32); `filling`
    and `ticks_in` the channel being filled."""

    def __init__(self):
        self.channels, self.filling, self.ticks_in = [], 0, 0

    def add(self, value, ticks):
        self.filling = (self.filling + value) & 0xFFFFFFFF
        self.ticks_in += 1
        if self.ticks_in >= max(ticks, 1):
            self.channels.append(self.filling)
            self.filling, self.ticks_in = 0, 0
            return True
        return False

    def reset(self):
        self.__init__()


class TriggeredFold:
    """The triggered fold of several instruments sharing one trigger flag:
    0xFFFF opens a period and counts as a tick of 0, 0xFFFE closes it and is
    dropped, values outside a period are dropped. `on_removed(slot)` is
    called at each trigger-removed marker."""

    def __init__(self, slots=2, on_removed=None):
        self.folds = [ChannelFold() for _ in range(slots)]
        self.active = False
        self.on_removed = on_removed

    def add(self, slot, value, ticks):
        if value == TRIGGER_MARKER:
            self.active, value = True, 0
        elif value == TRIGGER_REMOVED_MARKER:
            self.active = False
            if self.on_removed:
                self.on_removed(slot)
            return
        if self.active:
            self.folds[slot].add(value, ticks)


def fold_values(values, ticks):
    """The completed channels of a plain fold of `values`."""
    f = ChannelFold()
    for v in values:
        f.add(v, ticks)
    return f.channels


def output_text(channels):
    """Output-file bytes: one "<count>\\r\\n" line per channel."""
    return "".join(f"{c}\r\n" for c in channels).encode("ascii")


# ---------------------------------------------------------------- programs

def start_atspi():
    """Starts the accessibility bus on the test's session bus (once)."""
    global _atspi
    if _atspi is None:
        env = dict(os.environ)
        env.pop("NO_AT_BRIDGE", None)
        _atspi = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                  env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        atexit.register(_stop_atspi)
    return _atspi


def _stop_atspi():
    if _atspi and _atspi.poll() is None:
        _atspi.terminate()
        _atspi.wait()


_atspi = None


def make_stand_in(folder, name):
    """A recording stand-in for an outside program (e.g. xdg-open) in
    <folder>/bin: each call appends its arguments, one per line, then an
    empty line, to <folder>/<name>.calls. Returns that file's path."""
    bindir = Path(folder) / "bin"
    bindir.mkdir(exist_ok=True)
    calls = Path(folder) / f"{name}.calls"
    script = bindir / name
    script.write_text('#!/bin/sh\nfor a in "$@"; do printf "%s\\n" "$a"; done >> '
                      f"'{calls}'\necho >> '{calls}'\n")
    script.chmod(0o755)
    return calls


def read_calls(calls):
    """The recorded calls of a stand-in: a list of argument lists."""
    calls = Path(calls)
    if not calls.exists():
        return []
    blocks = calls.read_text().split("\n\n")
    return [b.split("\n") for b in blocks if b.strip()]


class PrivateXServer:
    """An X server of one test's own, which the test may end under a
    program (as a logout ends the desktop's). `display` is its ":N"."""

    def __init__(self):
        self._log = tempfile.TemporaryFile()
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1400x1000x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=self._log)
        os.close(write_fd)
        with os.fdopen(read_fd) as answer:
            number = answer.readline().strip()
        if not number:
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"

    def end(self, signum=signal.SIGTERM):
        """Ends the server as a session's end does; returns at once."""
        if self.process.poll() is None:
            self.process.send_signal(signum)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self._log.close()


class Program:
    """One run of ct_graph or ct_text on simulated counter-timers.

    simulate: the COUNTER_TIMER_SIMULATE value without its log key (the log
    goes to <data>/sim.log). Standard error goes to <data>/stderr.log."""

    def __init__(self, name, data, simulate="1", env=None, path=None, cwd=None):
        self.name = name
        self.data = Path(data)
        self.sim_log = self.data / "sim.log"
        self.stderr_path = self.data / "stderr.log"
        self.path = Path(path) if path else build_dir() / {"ct_graph": "graph", "ct_text": "text"}[name] / name
        self.simulate = simulate
        self.extra_env = env or {}
        self.cwd = cwd
        self.process = None
        self._window = None

    def start(self, accessibility=True):
        if not self.path.exists():
            raise FileNotFoundError(f"{self.path} is not built")
        env = dict(os.environ)
        env.pop("NO_AT_BRIDGE", None)
        env.update({
            "COUNTER_TIMER_DIR": str(self.data),
            "COUNTER_TIMER_SIMULATE": f"{self.simulate},log={self.sim_log}" if self.simulate else "",
            "WXTRACE": "counter-timer",
            "PATH": f"{self.data / 'bin'}:{env.get('PATH', '')}",
        })
        if accessibility:
            start_atspi()
            env.setdefault("GTK_MODULES", "gail:atk-bridge")
        env.update(self.extra_env)
        self._stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen([str(self.path)], env=env, stdout=subprocess.DEVNULL,
                                        stderr=self._stderr, start_new_session=True, cwd=self.cwd)
        return self

    # --- output of the program

    def stderr_text(self):
        return self.stderr_path.read_text(errors="replace") if self.stderr_path.exists() else ""

    def traces(self):
        """Every trace line's text after the toolkit's prefix, in order."""
        out = []
        for line in self.stderr_text().splitlines():
            k = line.find(TRACE_MARK)
            if k >= 0:
                out.append(line[k + len(TRACE_MARK):])
        return out

    def wait_trace(self, pattern, after=0, timeout=DEFAULT_DEADLINE):
        """Waits for a trace line matching the regular expression `pattern`
        (e.g. r"status: Device not connected", r"box ID_TEXTCTRL2: \\d+")
        among the lines from index `after` on. Returns (index, text)."""
        rx = re.compile(pattern)

        def found():
            self.check_alive()
            for k, text in enumerate(self.traces()[after:], after):
                if rx.search(text):
                    return (k, text)
            return None
        return wait_for(found, timeout, what=f"trace {pattern!r} from {self.name}")

    def exchanges(self):
        return read_sim_log(self.sim_log)[0]

    def wait_exchanges(self, predicate, timeout=DEFAULT_DEADLINE, what="exchanges"):
        """Waits until predicate(list of Exchange) holds; returns the list."""
        def ready():
            self.check_alive()
            ex = self.exchanges()
            return ex if predicate(ex) else None
        return wait_for(ready, timeout, what=what)

    def check_alive(self):
        if self.process and self.process.poll() is not None:
            raise RuntimeError(f"{self.name} exited with {self.process.returncode}:\n"
                               + self.stderr_text()[-3000:])

    # --- the window and keys

    def window(self, title, timeout=DEFAULT_DEADLINE):
        """The X id of the program's main window, found by its exact title."""
        if self._window is None:
            def search():
                self.check_alive()
                return window_named(title, pid=self.window_pid())
            self._window = wait_for(search, timeout, what=f"window {title!r}")
        return self._window

    def window_pid(self):
        """The process whose windows window() looks at (None: any process)."""
        return self.process.pid

    def keys(self, title, *keys):
        """Focuses the main window and types key chords such as "alt+x", "F1"."""
        win = self.window(title)
        subprocess.run(["xdotool", "windowfocus", "--sync", win], check=True)
        subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)

    def close_box(self, title):
        """Asks the main window to close as its close box does (WM_DELETE_WINDOW)."""
        close_window(int(self.window(title)))

    # --- ending

    def wait_exit(self, timeout=DEFAULT_DEADLINE):
        """Waits for the program to end by itself; returns its exit code."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"{self.name} did not exit within {timeout:.0f} s") from None

    def kill(self):
        """Ends the program if it still runs (clean-up after a failed test)."""
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        if getattr(self, "_stderr", None):
            self._stderr.close()

    def __enter__(self):
        return self.start() if self.process is None else self

    def __exit__(self, *exc):
        self.kill()


def window_named(title, pid=None):
    """The X id of a visible window whose title is exactly `title` (of the
    process `pid` when given), or None when there is none."""
    pid_args = ["--pid", str(pid)] if pid is not None else []
    r = subprocess.run(["xdotool", "search", "--onlyvisible", *pid_args,
                        "--name", f"^{re.escape(title)}$"], capture_output=True, text=True)
    ids = r.stdout.split()
    return ids[0] if ids else None


def screenshot(path):
    """The whole X screen as a picture file (ImageMagick's import)."""
    subprocess.run(["import", "-window", "root", str(path)], check=True, timeout=60)
    return path


class ProgramTest(unittest.TestCase):
    """A test of ct_graph or ct_text on a data folder of its own: a fresh
    temporary folder holding `data_folder` (a space in its name, as the real
    one has) with the sample settings files, Output/ and "Help Files/"."""

    data_folder = "Counter Timer"
    temp_prefix = "ct-test-"

    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix=self.temp_prefix)
        self.addCleanup(tmp.cleanup)
        self.data = make_data_folder(Path(tmp.name) / self.data_folder)
        self.settings = [self.data / "Settings_1.txt", self.data / "Settings_2.txt"]
        self.program = None

    def started(self, program, title, **start):
        """Starts `program`, waits for its main window called `title` and
        makes it the program under test; it is killed at the end of the test
        if it still runs."""
        self.addCleanup(program.kill)
        program.start(**start)
        program.window(title)
        self.program = program
        return program

    # --- simulator log

    def exchanges(self, letter=None, slot=None):
        return [e for e in self.program.exchanges()
                if (letter is None or e.letter == letter) and (slot is None or e.slot == slot)]

    def wait_count(self, letter, count, slot=None, what=None, timeout=DEFAULT_DEADLINE):
        """Waits until the log holds at least `count` exchanges of `letter`
        (with instrument `slot` when given)."""
        return self.program.wait_exchanges(
            lambda ex: sum(1 for e in ex if e.letter == letter
                           and (slot is None or e.slot == slot)) >= count,
            timeout=timeout, what=what or f"{count} x {letter}")

    # --- output files

    def outputs(self, slot):
        """ct_graph's output files of instrument `slot` (0 or 1), oldest first."""
        return sorted((self.data / "Output").glob(f"Output_{slot + 1} *.txt"),
                      key=lambda p: p.stat().st_mtime_ns)

    def wait_outputs(self, slot, count, timeout=DEFAULT_DEADLINE):
        return wait_for(lambda: len(self.outputs(slot)) >= count and self.outputs(slot),
                        timeout, what=f"{count} output file(s) of instrument {slot}")

    def text_output(self, slot):
        """ct_text's output file of instrument `slot` (0 or 1)."""
        return self.data / "Output" / f"Output_{slot + 1}.txt"


def close_window(window_id):
    """Sends WM_DELETE_WINDOW to a top-level window, as a window manager does
    when its close box is pressed (there is no window manager under Xvfb)."""
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 12)]   # XEvent is 24 longs

    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        event = ClientMessage()
        event.type = 33   # ClientMessage
        event.window = window_id
        event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, window_id, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


# ------------------------------------------------------ accessibility bus

def _pyatspi():
    import pyatspi  # only the GUI tests need it
    return pyatspi


def find_app(name, timeout=DEFAULT_DEADLINE):
    """The accessible application called `name` (e.g. "ct_text")."""
    pyatspi = _pyatspi()

    def look():
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == name:
                return app
        return None
    return wait_for(look, timeout, interval=0.2, what=f"application {name!r} on the accessibility bus")


def find_all(root, predicate):
    """Every accessible below `root` (depth first) for which predicate holds."""
    out, stack = [], [root]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        try:
            if predicate(node):
                out.append(node)
            stack.extend(reversed([node.getChildAtIndex(k) for k in range(node.childCount)]))
        except Exception:  # a node that went away while walking
            continue
    return out


def _role(node):
    return node.getRoleName()


def find_one(root, predicate, what, timeout=DEFAULT_DEADLINE):
    return wait_for(lambda: (find_all(root, predicate) or [None])[0], timeout, interval=0.2, what=what)


def find_button(root, label, timeout=DEFAULT_DEADLINE):
    return find_one(root, lambda n: _role(n) == "push button" and n.name == label,
                    f"button {label!r}", timeout)


def press(node):
    """Performs an accessible's first action (press, click, select)."""
    node.queryAction().doAction(0)


def find_text(root, name, timeout=DEFAULT_DEADLINE):
    """A text box by its accessible name (e.g. "Counter Timer One")."""
    return find_one(root, lambda n: _role(n) in ("text", "entry", "password text") and n.name == name,
                    f"text box {name!r}", timeout)


def read_text(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


def set_text(node, text):
    node.queryEditableText().setTextContents(text)


def select_radio(root, label, timeout=DEFAULT_DEADLINE):
    press(find_one(root, lambda n: _role(n) == "radio button" and n.name == label,
                   f"radio button {label!r}", timeout))


def select_combo_item(root, combo_name, item, timeout=DEFAULT_DEADLINE):
    """Selects `item` of the combo box (choice) named `combo_name`."""
    combo = find_one(root, lambda n: _role(n) == "combo box" and n.name == combo_name,
                     f"combo box {combo_name!r}", timeout)
    items = find_all(combo, lambda n: _role(n) == "menu item" and n.name == item)
    if not items:
        raise LookupError(f"{combo_name!r} has no item {item!r}")
    try:
        items[0].parent.querySelection().selectChild(items[0].getIndexInParent())
    except Exception:  # no selection interface on the menu: click the item
        press(items[0])


def find_dialog(root, timeout=DEFAULT_DEADLINE):
    """The first dialog or alert of the application."""
    return find_one(root, lambda n: _role(n) in ("dialog", "alert"), "a dialog", timeout)


def dialog_text(dialog):
    """All label texts of a dialog, joined by new lines."""
    labels = find_all(dialog, lambda n: _role(n) == "label" and n.name)
    return "\n".join(n.name for n in labels)


def press_dialog_button(dialog, label="OK"):
    press(find_button(dialog, label))
