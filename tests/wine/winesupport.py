"""What the Wine tests share: the Windows build, a Wine prefix of their own,
Windows paths of Unix files, and the Windows programs run like the Linux
ones in tests/harness/ctharness.py (whose settings-file, simulator-log and
fold helpers they use unchanged).

Run with /usr/bin/python3 under tests/harness/run-gui-test (an X server:
without one Wine cannot make windows, and a program waiting on one would
hang) and with the Windows build in $CT_WINDOWS_BUILD_DIR (else
<repo>/build-windows)."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
import ctharness as h  # noqa: E402

REPO = h.REPO
# Starting a Windows program in a fresh prefix on a busy machine takes a while.
DEADLINE = 90.0


def windows_build():
    return Path(os.environ.get("CT_WINDOWS_BUILD_DIR") or REPO / "build-windows")


def windows_program(name):
    return windows_build() / "bin" / f"{name}.exe"


def win_path(path):
    """The Windows path under which Wine shows the Unix path `path` (drive Z:)."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def unix_text(data):
    """Standard output of a Windows console program in text mode, its CR LF
    turned back into LF. A CR anywhere else is a fault, so it is kept."""
    return data.replace(b"\r\n", b"\n").decode("utf-8")


WINE_RUN = Path(__file__).resolve().parent / "wine-run"


class WinePrefix:
    """A fresh Wine prefix in its own temporary folder, made once per test
    class (wineboot -i: 5-10 s) and ended with all its processes. It is made
    and run through wine-run, as the Windows build's unit tests are."""

    def __init__(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="ct-wine-")
        self.path = Path(self.tmp.name) / "prefix"
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": str(self.path),
            # Arguments and environment reach the program through the Unix
            # character set: UTF-8, so that non-ASCII paths arrive whole.
            "LANG": "C.UTF-8",
        })
        for name in ("COUNTER_TIMER_SIMULATE", "COUNTER_TIMER_DIR", "WXTRACE"):
            self.env.pop(name, None)
        subprocess.run([str(WINE_RUN)], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300, check=True)

    @property
    def drive_c(self):
        return self.path / "drive_c"

    def command(self, args):
        """The command line that runs `wine args...` in this prefix."""
        return [str(WINE_RUN), *[str(a) for a in args]]

    def run(self, args, env=None, timeout=DEADLINE, cwd=None):
        """Runs `wine args...`; returns the CompletedProcess (bytes)."""
        full = dict(self.env)
        full.update(env or {})
        return subprocess.run(self.command(args), env=full, capture_output=True, timeout=timeout,
                              cwd=cwd)

    def wait(self, timeout=DEADLINE):
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=timeout)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        self.tmp.cleanup()


class PrefixTestCase(unittest.TestCase):
    """Tests that share one Wine prefix per class: making one costs seconds."""

    @classmethod
    def setUpClass(cls):
        cls.prefix = WinePrefix()

    @classmethod
    def tearDownClass(cls):
        cls.prefix.close()


class WineProgram(h.Program):
    """ct_graph.exe or ct_text.exe under Wine on simulated counter-timers,
    with the same data folder, simulator log, traces and keys as h.Program."""

    def __init__(self, prefix, name, data, simulate="1", env=None):
        super().__init__(name, data, simulate, env, path=windows_program(name))
        self.prefix = prefix

    def start(self, accessibility=False):
        if not self.path.exists():
            raise FileNotFoundError(f"{self.path} is not built")
        env = dict(self.prefix.env)
        env.update({
            "COUNTER_TIMER_DIR": win_path(self.data),
            "COUNTER_TIMER_SIMULATE":
                f"{self.simulate},log={win_path(self.sim_log)}" if self.simulate else "",
            "WXTRACE": "counter-timer",
        })
        env.update(self.extra_env)
        self._stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen(self.prefix.command([self.path]), env=env,
                                        stdout=subprocess.DEVNULL, stderr=self._stderr,
                                        start_new_session=True)
        return self

    def window(self, title, timeout=DEADLINE):
        return super().window(title, timeout)

    def window_pid(self):
        # Wine's windows carry the pid of a process other than the one started.
        return None

    def alt_key(self, title, key):
        """Alt+key as three events with pauses: one xdotool chord sometimes
        leaves a Wine window in its menu-bar key loop."""
        win = self.window(title)
        subprocess.run(["xdotool", "windowactivate", "--sync", win], check=False,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["xdotool", "windowfocus", "--sync", win], check=True)
        for step in (["keydown", "alt"], ["key", key], ["keyup", "alt"]):
            subprocess.run(["xdotool", *step], check=True)
            time.sleep(0.2)


def start_window_manager():
    """openbox, so that keys reach the focused Wine window the usual way.
    Returns the process (terminate it when done)."""
    if not shutil.which("openbox"):
        return None
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, start_new_session=True)

    def managing():
        r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                           text=True)
        return "window id" in r.stdout
    h.wait_for(managing, DEADLINE, what="the window manager")
    return wm
