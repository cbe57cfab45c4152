"""The Debian package and the first-run command, as a lab PC would see them."""
import gzip
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
from pathlib import Path

BUILD = Path(os.environ["CT_BUILD_DIR"])
SOURCE = Path(__file__).resolve().parents[2]
PROGRAMS = ("ct_graph", "ct_text", "ct_probe", "ct_virtual")
sys.path.insert(0, str(SOURCE / "tests" / "harness"))
from ctharness import guide_files  # noqa: E402


def build_package(out: Path) -> Path:
    """The package as a release tarball's tree builds it: `git archive` gives
    executables the mode 0775, so postinst comes in group-writable."""
    out.mkdir(parents=True)
    postinst = out / "postinst"
    shutil.copyfile(SOURCE / "packaging" / "postinst", postinst)
    postinst.chmod(0o775)
    config = out / "CPackConfig.cmake"
    config.write_text(f'include("{BUILD / "CPackConfig.cmake"}")\n'
                      f'set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "{postinst}")\n')
    subprocess.run(["cpack", "-G", "DEB", "-B", str(out), "--config", str(config)],
                   check=True, cwd=BUILD, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    debs = list(out.glob("*.deb"))
    if len(debs) != 1:
        raise AssertionError(f"expected one package in {out}, found {debs}")
    return debs[0]


def parse_udev_line(line: str):
    """Splits a rule line into (key, operator, value) triples; raises on anything else."""
    pairs = []
    rest = line.strip()
    pattern = re.compile(r'([A-Z_]+(?:\{[^}]+\})?)\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*(?:,\s*|$)')
    while rest:
        m = pattern.match(rest)
        if not m:
            raise ValueError(f"not a udev key at: {rest!r}")
        pairs.append(m.groups())
        rest = rest[m.end():]
    return pairs


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(prefix="ct-package-"))
        cls.deb = build_package(cls.scratch / "out")
        cls.root = cls.scratch / "root"
        subprocess.run(["dpkg-deb", "-x", str(cls.deb), str(cls.root)], check=True)
        cls.control = cls.scratch / "control"
        subprocess.run(["dpkg-deb", "-e", str(cls.deb), str(cls.control)], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_files_stand_where_the_desktop_and_udev_look(self):
        expected = [
            "usr/bin/ct_graph", "usr/bin/ct_text", "usr/bin/ct_probe", "usr/bin/ct_virtual",
            "usr/share/applications/ct_graph.desktop", "usr/share/applications/ct_text.desktop",
            "usr/share/icons/hicolor/scalable/apps/counter-timer.svg",
            "usr/lib/udev/rules.d/70-counter-timer.rules",
            "usr/share/counter-timer/Settings_1.txt", "usr/share/counter-timer/Settings_2.txt",
            "usr/share/counter-timer/QTX RV5 Help.chm",
        ] + [f"usr/share/counter-timer/guide/{name}" for name in guide_files()]
        for name in expected:
            with self.subTest(name=name):
                self.assertTrue((self.root / name).is_file(), name)
        for program in PROGRAMS:
            self.assertTrue(os.access(self.root / "usr/bin" / program, os.X_OK), program)
        samples = self.root / "usr/share/counter-timer"
        self.assertEqual((samples / "Settings_1.txt").read_bytes(), (SOURCE / "data/Settings_1.txt").read_bytes())

    def test_desktop_entries_start_the_installed_programs(self):
        for name, program in (("ct_graph.desktop", "ct_graph"), ("ct_text.desktop", "ct_text")):
            entry = (self.root / "usr/share/applications" / name).read_text()
            fields = dict(line.split("=", 1) for line in entry.splitlines() if "=" in line)
            self.assertEqual(fields["Type"], "Application")
            self.assertEqual(fields["Exec"], program)
            self.assertEqual(fields["Icon"], "counter-timer")
            self.assertEqual(fields["Terminal"], "false")
            if shutil.which("desktop-file-validate"):
                result = subprocess.run(["desktop-file-validate", str(self.root / "usr/share/applications" / name)],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_udev_rule_is_well_formed_and_grants_the_seat_user_access(self):
        rule = (self.root / "usr/lib/udev/rules.d/70-counter-timer.rules").read_text()
        lines = [l for l in rule.splitlines() if l.strip() and not l.lstrip().startswith("#")]
        self.assertEqual(len(lines), 1)
        pairs = parse_udev_line(lines[0])
        matches = {k: v for k, op, v in pairs if op == "=="}
        assigns = {k: (op, v) for k, op, v in pairs if op in ("=", "+=", ":=")}
        self.assertEqual(matches["SUBSYSTEM"], "hidraw")
        self.assertEqual(matches["ATTRS{product}"], "VORN: QTX Counter Timer*")
        self.assertEqual(assigns["TAG"], ("+=", "uaccess"))
        # uaccess is applied by 73-seat-late.rules: ours must sort before it.
        self.assertLess("70-counter-timer.rules", "73-seat-late.rules")

    def test_install_step_reloads_udev(self):
        postinst = (self.control / "postinst").read_text()
        self.assertIn("udevadm control --reload-rules", postinst)
        self.assertTrue(os.access(self.control / "postinst", os.X_OK))

    def test_control_files_have_the_modes_debian_asks_for(self):
        # As stored in the package, not as dpkg-deb -e leaves them on disk.
        listing = subprocess.run(["dpkg-deb", "--ctrl-tarfile", str(self.deb)], capture_output=True, check=True)
        modes = {}
        with tarfile.open(fileobj=io.BytesIO(listing.stdout)) as tar:
            for member in tar.getmembers():
                if member.isfile():
                    modes[Path(member.name).name] = member.mode
        self.assertEqual(modes.get("postinst"), 0o755, modes)
        for name, mode in modes.items():
            if name != "postinst":
                self.assertEqual(mode, 0o644, name)

    def test_lintian_finds_no_error_and_no_warning(self):
        # Overrides, where lintian is wrong for this package, would be
        # installed in usr/share/lintian/overrides, each with its reason.
        result = subprocess.run(["lintian", "--fail-on", "error,warning", "--color", "never", str(self.deb)],
                                capture_output=True, text=True)
        tags = [l for l in result.stdout.splitlines() if re.match(r"[EW]: ", l)]
        self.assertEqual(tags, [])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_programs_are_stripped_and_each_has_a_manual_page(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                sections = subprocess.run(["readelf", "-S", "-W", str(self.root / "usr/bin" / program)],
                                          capture_output=True, text=True, check=True).stdout
                self.assertNotIn(".symtab", sections)
                self.assertNotIn(".debug_info", sections)
                page = self.manual_page(program)
                self.assertIn(f"\n.SH NAME\n{program} \\- ", page)
                self.assertIn("\n.SH SYNOPSIS\n", page)

    def manual_page(self, program):
        with gzip.open(self.root / "usr/share/man/man1" / f"{program}.1.gz", "rt") as f:
            return f.read()

    def test_probe_page_lists_every_command_of_its_help(self):
        usage = subprocess.run([str(self.root / "usr/bin/ct_probe"), "--help"], capture_output=True,
                               text=True, check=True).stdout
        commands = re.findall(r"^  (ct_probe \S+.*)$", usage, re.M)
        self.assertGreaterEqual(len(commands), 7, usage)
        shown = self.shown_page("ct_probe")
        for command in commands:
            self.assertIn(command, shown)

    def shown_page(self, program):
        """The page as groff renders it for man: as a reader sees it, hyphens and
        all. Lines wide enough and no hyphenation, so that nothing is broken;
        bold and italic as overstrikes, taken out."""
        shown = subprocess.run(["groff", "-man", "-Tutf8", "-rLL=250n", "-rHY=0"],
                               input=self.manual_page(program), capture_output=True, text=True,
                               check=True, env=dict(os.environ, LC_ALL="C.UTF-8", GROFF_NO_SGR="1")).stdout
        return re.sub(".\b", "", shown).replace("\u2010", "-").replace("\u2212", "-")

    def test_graph_page_names_every_window_of_the_file_menu(self):
        # The menu's entries that open a window end in "..." (Print and its
        # preview open the toolkit's dialogs); the windows' titles are those
        # of the frames in graph/.
        frame = (SOURCE / "graph" / "CounterTimerFrame.cpp").read_text()
        labels = [label.replace("&", "") for label in re.findall(r'fileMenu->Append\(\s*ID_\w+,\s*"([^"\\]+)\.\.\.', frame)
                  if "Print" not in label]
        self.assertGreaterEqual(len(labels), 3, labels)
        titles = []
        for source in (SOURCE / "graph").glob("*Frame.cpp"):
            titles += re.findall(r'wxFrame\(parent, wxID_ANY, "([^"]+)"', source.read_text())
        self.assertGreaterEqual(len(titles), 3, titles)
        shown = self.shown_page("ct_graph")
        for name in labels + titles:
            with self.subTest(name=name):
                self.assertIn(name, shown)

    def test_simulator_keys_of_each_page_are_those_of_the_programs_help(self):
        for program in ("ct_graph", "ct_text", "ct_virtual"):
            with self.subTest(program=program):
                env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
                usage = subprocess.run([str(self.root / "usr/bin" / program), "--help"], capture_output=True,
                                       text=True, check=True, env=env).stdout
                keys = re.findall(r"^ +([a-z]+=\S+)", usage, re.M)
                self.assertIn("decay=T", keys)
                self.assertIn("background=X", keys)
                shown = self.shown_page(program)
                for key in keys:
                    self.assertIn(key, shown)

    def test_changelog_names_this_version_and_the_maintainer(self):
        fields = {f: subprocess.run(["dpkg-deb", "-f", str(self.deb), f], capture_output=True, text=True,
                                    check=True).stdout.strip() for f in ("Version", "Maintainer")}
        with gzip.open(self.root / "usr/share/doc/counter-timer/changelog.gz", "rt") as f:
            changelog = f.read()
        first = changelog.splitlines()[0]
        self.assertEqual(first.split()[:2], ["counter-timer", f"({fields['Version']})"], first)
        trailer = re.search(r"^ -- (.+?)  ", changelog, re.M)
        self.assertEqual(trailer.group(1), fields["Maintainer"])

    def run_init(self, folder: Path):
        env = dict(os.environ, COUNTER_TIMER_DIR=str(folder))
        env.pop("COUNTER_TIMER_SIMULATE", None)
        return subprocess.run([str(self.root / "usr/bin/ct_probe"), "init"], env=env,
                              capture_output=True, text=True)

    def test_init_makes_a_fresh_data_folder_from_the_installed_samples(self):
        folder = self.scratch / "home one" / "VORN" / "Counter Timer"
        result = self.run_init(folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        for name in ("Settings_1.txt", "Settings_2.txt", "Help Files/QTX RV5 Help.chm"):
            self.assertTrue((folder / name).is_file(), name)
            self.assertIn(f"made {folder / name}", result.stdout)
        self.assertTrue((folder / "Output").is_dir())
        self.assertEqual((folder / "Settings_2.txt").read_bytes(),
                         (self.root / "usr/share/counter-timer/Settings_2.txt").read_bytes())

    def test_init_leaves_an_existing_settings_file_as_it_was(self):
        folder = self.scratch / "home two" / "Counter Timer"
        folder.mkdir(parents=True)
        mine = b"R 0900 3480 00010 0002 m 1 0 0\r\n"
        (folder / "Settings_1.txt").write_bytes(mine)
        result = self.run_init(folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual((folder / "Settings_1.txt").read_bytes(), mine)
        self.assertIn(f"kept {folder / 'Settings_1.txt'}", result.stdout)
        self.assertTrue((folder / "Settings_2.txt").is_file())
        self.assertTrue((folder / "Output").is_dir())


if __name__ == "__main__":
    unittest.main()
