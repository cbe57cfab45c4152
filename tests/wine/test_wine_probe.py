"""ct_probe.exe under Wine against the Linux ct_probe on the same inputs:
scan, read-settings, save-settings, init, exchange and record must give the
same output and the same files (paths and time stamps aside), and a failed HID start (hidapi's
Windows backend cannot start under Wine) must leave it finding nothing."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import winesupport as w
from winesupport import h

SAMPLE = w.REPO / "data" / "Settings_1.txt"


def linux_probe():
    return h.build_dir() / "probe" / "ct_probe"


class ProbeUnderWine(w.PrefixTestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="ct-wine-probe-")
        # Arguments and files under a non-ASCII name, as in C:\Users\Jürgen.
        self.dir = Path(self.tmp.name) / "Jürgen"
        self.dir.mkdir()

    def tearDown(self):
        self.tmp.cleanup()

    def linux(self, *args, env=None):
        full = {k: v for k, v in os.environ.items()
                if k not in ("COUNTER_TIMER_SIMULATE", "COUNTER_TIMER_DIR")}
        full.update(env or {})
        r = subprocess.run([str(linux_probe()), *[str(a) for a in args]], env=full,
                           capture_output=True, timeout=60)
        return r.returncode, r.stdout.decode("utf-8")

    def windows(self, *args, env=None, exe=None):
        r = self.prefix.run([exe or w.windows_program("ct_probe"), *args], env=env)
        self.assertNotIn(b"\r\r", r.stdout, "a line end written twice")
        return r.returncode, w.unix_text(r.stdout)

    def test_scan_finds_the_simulated_counter_timers_alike(self):
        for value in ("3", "1,batch=5", "0", "7"):
            with self.subTest(simulate=value):
                env = {"COUNTER_TIMER_SIMULATE": value}
                self.assertEqual(self.windows("scan", env=env), self.linux("scan", env=env))
                # The simulator never starts hidapi, which fails under Wine and says so.
                r = self.prefix.run([w.windows_program("ct_probe"), "scan"], env=env)
                self.assertNotIn(b"HID library", r.stderr)

    def test_scan_without_simulation_runs_on_when_hid_cannot_start(self):
        # Wine's cfgmgr32 lacks what hidapi's Windows backend needs, so its
        # start fails here: reported, nothing found, no crash, exit 0.
        r = self.prefix.run([w.windows_program("ct_probe"), "scan"])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        self.assertEqual(w.unix_text(r.stdout), "count=0\n")
        self.assertIn(b"the HID library could not start", r.stderr)

    def test_read_settings_gives_the_linux_record(self):
        odd = self.dir / "odd.txt"
        odd.write_bytes(b"R\r\n0700 0020;note\r\n12 0100 H 1 x y\n")
        lf_only = self.dir / "lf.txt"
        lf_only.write_bytes(SAMPLE.read_bytes().replace(b"\r\n", b"\n"))
        for path in (SAMPLE, w.REPO / "data" / "Settings_2.txt", odd, lf_only,
                     self.dir / "missing.txt"):
            with self.subTest(path=path.name):
                self.assertEqual(self.windows("read-settings", w.win_path(path)),
                                 self.linux("read-settings", path))

    def test_save_settings_writes_the_linux_bytes(self):
        fields = ["commandLetter=R", "highVoltage=1234", "channelCount=250", "unitLetter=m"]
        for name, template in (("sample", SAMPLE), ("short", None)):
            with self.subTest(template=name):
                if template is None:
                    template = self.dir / "short.txt"
                    template.write_bytes(b"S 0500 1740 00100\r\n")
                out_l, out_w = self.dir / f"{name}-linux.txt", self.dir / f"{name}-windows.txt"
                linux = self.linux("save-settings", template, out_l, *fields)
                # The output file exists already: replacing it is what Windows refuses
                # with a plain rename.
                out_w.write_bytes(b"old")
                windows = self.windows("save-settings", w.win_path(template), w.win_path(out_w),
                                       *fields)
                self.assertEqual(windows, linux)
                self.assertEqual(out_w.read_bytes(), out_l.read_bytes())
                self.assertNotIn(b"\r\r\n", out_w.read_bytes())
                self.assertEqual(list(self.dir.glob(f"{name}-windows.txt.tmp*")), [])

    def installed_probe(self):
        """ct_probe.exe in the installed layout: bin\\ beside share\\counter-timer\\."""
        root = self.dir / "Program Files" / "Counter Timer"
        (root / "bin").mkdir(parents=True)
        shutil.copy(w.windows_program("ct_probe"), root / "bin")
        share = root / "share" / "counter-timer"
        share.mkdir(parents=True)
        for name in ("Settings_1.txt", "Settings_2.txt"):
            shutil.copy(w.REPO / "data" / name, share)
        chm = w.windows_build() / "guide" / "QTX RV5 Help.chm"
        shutil.copy(chm, share)
        return root / "bin" / "ct_probe.exe"

    def test_init_makes_the_linux_data_folder_under_a_non_ascii_path(self):
        exe = self.installed_probe()
        inside = Path("Users") / "Jürgen" / "VORN" / "Counter Timer"
        data_w, data_l = self.dir / "windows" / inside, self.dir / "linux" / inside
        windows = self.windows("init", exe=exe, env={"COUNTER_TIMER_DIR": w.win_path(data_w)})
        linux = self.linux("init", env={"COUNTER_TIMER_DIR": str(data_l)})
        self.assertEqual(windows[0], 0, windows[1])
        self.assertEqual(linux[0], 0)

        def files(root):
            return {str(p.relative_to(root)): (p.read_bytes() if p.is_file() else None)
                    for p in sorted(root.rglob("*")) if p.suffix != ".chm"}
        self.assertEqual(files(data_w), files(data_l))
        # Each help file is its own build's (the help compiler stamps the time).
        chm = Path("Help Files") / "QTX RV5 Help.chm"
        self.assertEqual((data_w / chm).read_bytes(),
                         (exe.parents[1] / "share" / "counter-timer" / chm.name).read_bytes())
        self.assertEqual(set(files(data_w)), {"Settings_1.txt", "Settings_2.txt", "Output",
                                              "Help Files"})
        # The same lines, each path in its own system's spelling.
        self.assertEqual(windows[1].replace(w.win_path(self.dir / "windows"), "ROOT").replace("\\", "/"),
                         linux[1].replace(str(self.dir / "linux"), "ROOT"))

        # A second run keeps a changed settings file.
        (data_w / "Settings_1.txt").write_bytes(b"changed")
        again = self.windows("init", exe=exe, env={"COUNTER_TIMER_DIR": w.win_path(data_w)})
        self.assertEqual(again[0], 0)
        self.assertIn("kept " + w.win_path(data_w / "Settings_1.txt"), again[1])
        self.assertEqual((data_w / "Settings_1.txt").read_bytes(), b"changed")

    def test_exchange_sends_the_same_command_and_reads_the_same_reply(self):
        for letter in ("H", "R", "G", "S"):
            with self.subTest(letter=letter):
                logs = {}
                outs = {}
                for side in ("linux", "windows"):
                    log = self.dir / f"{side}-{letter}.log"
                    where = w.win_path(log) if side == "windows" else str(log)
                    env = {"COUNTER_TIMER_SIMULATE": f"1,batch=7,seed=4,log={where}"}
                    args = ["exchange", "1", letter]
                    if letter != "G":
                        args.append(w.win_path(SAMPLE) if side == "windows" else SAMPLE)
                    outs[side] = (self.windows(*args, env=env) if side == "windows"
                                  else self.linux(*args, env=env))
                    logs[side] = log.read_bytes()
                self.assertEqual(outs["windows"], outs["linux"])
                self.assertEqual(outs["windows"][0], 0)
                self.assertEqual(logs["windows"], logs["linux"])
                self.assertTrue(logs["windows"].startswith(f"0 {letter} {letter}".encode()))

    def test_record_takes_the_same_reading(self):
        # 0.2 s of instrument time in fetches of 20 ticks: the same 50 fetches
        # on both sides, the same seeded values, so the same files.
        runs = {}
        for side in ("linux", "windows"):
            data = h.make_data_folder(self.dir / side / "Counter Timer")
            for n in (1, 2):
                h.set_fields(data / f"Settings_{n}.txt", channelWidth=10, unitLetter="m", channelCount=0)
            log = data / "sim.log"
            spell = w.win_path if side == "windows" else str
            env = {"COUNTER_TIMER_DIR": spell(data),
                   "COUNTER_TIMER_SIMULATE": f"2,batch=20,seed=9,log={spell(log)}"}
            args = ["record", "--seconds", "0.2"]
            code, out = self.windows(*args, env=env) if side == "windows" else self.linux(*args, env=env)
            self.assertEqual(code, 0, f"{side}: {out}")
            wrote = [line.rsplit(" ", 1) for line in out.splitlines()]
            self.assertEqual([line[0].startswith("wrote " + spell(data / "Output")) for line in wrote],
                             [True, True], out)
            files = [sorted((data / "Output").glob(f"Output_{n} *.txt")) for n in (1, 2)]
            self.assertEqual([len(f) for f in files], [1, 1])
            runs[side] = ([line[1] for line in wrote], [f[0].read_bytes() for f in files], log.read_bytes(),
                          sorted(p.name for p in (data / "Output").glob(".journal*")))
        self.assertEqual(runs["windows"], runs["linux"])
        self.assertEqual(runs["linux"][0], ["200", "200"])
        self.assertEqual(runs["linux"][3], [])

        # No counter-timer: 1 on both sides.
        env = {"COUNTER_TIMER_DIR": w.win_path(self.dir / "windows" / "Counter Timer"),
               "COUNTER_TIMER_SIMULATE": "0"}
        self.assertEqual(self.windows("record", "--seconds", "0.2", env=env), (1, ""))


if __name__ == "__main__":
    unittest.main()
