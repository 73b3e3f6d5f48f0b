#!/usr/bin/python3
"""The Windows companion under Wine, with the D2XX stand-in beside it.

Run by ctest in the Windows build (tests/windows/CMakeLists.txt), one class
at a time: python3 wine_test.py CLASS. The environment names the builds:
VAD_WINDOWS_BUILD (vad-orador-cli.exe, standin/ftd2xx.dll), VAD_LINUX_BUILD
(the Linux companion and the emulated bus, for the tests of both platforms
at once), WINEPREFIX (one prefix for the run).
"""

import contextlib
import csv
import ctypes
import io
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import dbf

WINDOWS_BUILD = Path(os.environ.get("VAD_WINDOWS_BUILD", "build-windows")).resolve()
LINUX_BUILD = Path(os.environ.get("VAD_LINUX_BUILD", "build")).resolve()

PROFILE = (
    "[APN]\nApnDef=internet.fleet\nUserDef=fleet\nPasswordDef=fleetpw\n"
    "[SERVER]\nServPassDef=srv12345\nIP=198.51.100.7\nPort=5001\n"
    "[DEVICE]\nPeriodSendDef=60\nPeriodDef=15\nInputBox1=1\nSMS1=1\nGPRS2=1\n"
    "TelNum1=+70000000001\n"
)


def windows_path(path):
    """The path as a Windows program under Wine names it."""
    return "Z:" + str(path).replace("/", "\\")


def rows(table):
    """Every record of a dBase table as an independent reader sees it:
    (deleted, {field: text})."""
    copy = Path(tempfile.mkdtemp()) / "table.dbf"  # the reader wants a ".dbf" name
    shutil.copy(table, copy)
    t = dbf.Table(str(copy))
    t.open()
    try:
        return [(dbf.is_deleted(r), {f.upper(): str(r[f]).rstrip() for f in t.field_names})
                for r in t]
    finally:
        t.close()
        shutil.rmtree(copy.parent)


class WineCompanion(unittest.TestCase):
    """A folder with the program and the stand-in library (its name in
    Cyrillic, with blanks), and a folder of attached devices."""

    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="wine-"))
        self.program = self.dir / "Программа сборки"
        self.program.mkdir()
        shutil.copy(WINDOWS_BUILD / "cli" / "vad-orador-cli.exe", self.program)
        shutil.copy(WINDOWS_BUILD / "standin" / "ftd2xx.dll", self.program)
        self.devices = self.dir / "devices"
        self.devices.mkdir()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def plug(self, serial, description="RUDED OVU", **memory):
        lines = [f"description={description}", f"usbSerial={serial}", f"serNum={serial}"]
        lines += [f"{key}={value}" for key, value in memory.items()]
        (self.devices / f"{serial}.dev").write_text("\n".join(lines) + "\n")

    def unplug(self, serial):
        (self.devices / f"{serial}.dev").unlink()

    def memory(self, serial):
        state = {}
        for line in (self.devices / f"{serial}.dev").read_bytes().split(b"\n"):
            key, _, value = line.partition(b"=")
            if key:
                state[key.decode()] = re.sub(
                    rb"%([0-9A-F]{2})", lambda m: bytes([int(m.group(1), 16)]), value)
        return state

    def start(self, *args, out=None, err=None):
        """The program started; its output goes to files, not pipes: Wine's own
        services, started with it, would hold a pipe open after it ends."""
        env = dict(os.environ, VAD_STANDIN_DIR=windows_path(self.devices), WINEDEBUG="-all")
        return subprocess.Popen(["wine", str(self.program / "vad-orador-cli.exe"), *args],
                                cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                stdout=out or subprocess.DEVNULL, stderr=err or subprocess.DEVNULL)

    def run_bytes(self, *args):
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            code = self.start(*args, out=out, err=err).wait(timeout=120)
            out.seek(0)
            err.seek(0)
            return code, out.read(), err.read()

    def run_cli(self, *args):
        code, out, err = self.run_bytes(*args)
        return code, out.decode(), err.decode()

    def profile(self, extra=""):
        path = self.dir / "fleet.ini"
        path.write_text(PROFILE + extra)
        return windows_path(path)


class Basics(WineCompanion):
    def test_help_and_a_missing_driver(self):
        code, out, _ = self.run_cli("--help")
        self.assertEqual(code, 0)
        self.assertIn("Настройка GPS/GSM-трекеров, подключённых по USB", out)
        # Without the bridge's library: said, with the code for "no tracker".
        (self.program / "ftd2xx.dll").unlink()
        self.plug("00345")
        for args in (["list"], ["read"], ["write", self.profile()]):
            code, out, err = self.run_cli(*args)
            self.assertEqual(code, 3, args)
            self.assertIn("не найдена библиотека ftd2xx.dll", err)
            self.assertIn("установите драйвер FTDI D2XX", err)

    def test_list_and_read(self):
        self.plug("00345")
        self.plug("A1B2C3", description="FT232R USB UART")
        code, out, _ = self.run_cli("list")
        self.assertEqual(code, 0)
        self.assertEqual(out, "0\tRUDED OVU\t00345\tтрекер 00345\n"
                              "1\tFT232R USB UART\tA1B2C3\tне трекер\n")
        code, out, err = self.run_cli("read")
        self.assertEqual(code, 0, err)
        for line in ("IP=203.0.113.5", "Port=2225", "PIN=1234", "TelNum=+79001234567"):
            self.assertIn(line + "\n", out)
        self.unplug("00345")
        code, _, err = self.run_cli("read")
        self.assertEqual(code, 3)
        self.assertIn("Прибор не обнаружен", err)

    def test_the_same_bytes_as_on_linux(self):
        linux = subprocess.run([str(LINUX_BUILD / "cli" / "vad-orador-cli"), "profile"],
                               capture_output=True, check=True).stdout
        windows = self.run_bytes("profile")[1]
        self.assertEqual(windows, linux)


class Writing(WineCompanion):
    def test_write_read_back_store_and_log(self):
        self.plug("00345")
        folder = self.dir / "Реестры" / "Автобаза №2"
        folder.mkdir(parents=True)
        register = windows_path(folder / "fleet")
        log = windows_path(self.dir / "журнал.csv")
        for attempt in range(2):  # a second write of the same tracker changes its row
            code, out, err = self.run_cli("write", self.profile(), "--pin", f"432{attempt}",
                                          "--register", register, "--log", log)
            self.assertEqual(code, 0, out + err)
            self.assertIn("проверено 00345: трекер хранит записанное", out)
        memory = self.memory("00345")
        self.assertEqual(memory["pin"], b"4321")
        self.assertEqual(memory["address"], b"198.51.100.7")
        self.assertEqual(memory["rate"], b"15")
        main = rows(folder / "fleet.dbf")
        self.assertEqual([r["SERNUM"] for _, r in main], ["00345"])
        self.assertEqual((main[0][1]["PIN"], main[0][1]["IP"]), ("4321", "198.51.100.7"))
        short = rows(next(folder.glob("fleet-srv.*")))
        self.assertEqual([r["SERNUM"] for _, r in short], ["00345"])
        lines = list(csv.reader(io.StringIO((self.dir / "журнал.csv").read_text())))
        self.assertEqual(len(lines), 3)
        header, first, second = lines
        self.assertEqual(header[:4], ["время", "рабочее место", "оператор", "серийный номер"])
        self.assertRegex(second[0], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4}$")
        self.assertEqual(second[header.index("серийный номер")], "00345")
        self.assertEqual(second[header.index("код")], "0")
        self.assertEqual(second[header.index("прежнее [SERVER] IP")], "198.51.100.7")

    def test_sim_list_for_a_batch(self):
        for serial in ("00345", "00777"):
            self.plug(serial)
        sims = self.dir / "sims.csv"
        sims.write_text("serial;pin;phone\n345;1111;+79000000345\n777;2222;+79000000777\n")
        code, out, err = self.run_cli("write", self.profile(), "--all", "--sims",
                                      windows_path(sims), "--register", windows_path(self.dir / "fleet"))
        self.assertEqual(code, 0, out + err)
        self.assertEqual(self.memory("00345")["pin"], b"1111")
        self.assertEqual(self.memory("00777")["telNum"], b"+79000000777")
        self.assertEqual(sorted(r["TELNUM"] for _, r in rows(self.dir / "fleet.dbf")),
                         ["+79000000345", "+79000000777"])

    def test_a_phone_number_another_tracker_holds(self):
        self.plug("00999", telNum="+79000000999")
        code, out, err = self.run_cli("write", self.profile(), "--pin", "1111", "--telnum",
                                      "+79000000999", "--register", windows_path(self.dir / "fleet"))
        self.assertEqual(code, 0, out + err)
        self.unplug("00999")
        self.plug("00345")
        code, out, err = self.run_cli("write", self.profile(), "--pin", "2222", "--telnum",
                                      "+79000000999", "--register", windows_path(self.dir / "fleet"))
        self.assertEqual(code, 5, out + err)
        self.assertIn("номер телефона +79000000999 трекера 00345 в реестре уже у трекера 00999", err)
        self.assertNotIn("received", self.memory("00345"), "nothing was sent")
        code, out, err = self.run_cli("write", self.profile(), "--pin", "2222", "--telnum",
                                      "+79000000999", "--register", windows_path(self.dir / "fleet"),
                                      "--allow-duplicate-phone")
        self.assertEqual(code, 0, out + err)
        self.assertEqual(len(rows(self.dir / "fleet.dbf")), 2)

    def test_find(self):
        self.plug("00345")
        register = windows_path(self.dir / "fleet")
        self.assertEqual(self.run_cli("write", self.profile(), "--pin", "1111", "--register",
                                      register)[0], 0)
        code, out, err = self.run_cli("find", "198.51.100", "--register", register)
        self.assertEqual(code, 0, err)
        self.assertIn("00345", out)
        self.assertNotIn("srv12345", out, "secrets are masked")

    def test_a_failed_step_stores_nothing(self):
        for command, fault in (("GSM_SET_PIN", "Refuse"), ("GSM_SET_APN", "Unplug")):
            with self.subTest(fault=fault):
                self.plug("00345", **{f"fault.{command}": fault})
                code, out, err = self.run_cli("write", self.profile(), "--pin", "4321",
                                              "--register", windows_path(self.dir / "fleet"))
                self.assertEqual(code, 4, out + err)
                self.assertFalse((self.dir / "fleet.dbf").exists() and rows(self.dir / "fleet.dbf"))
                (self.devices / "00345.dev").unlink(missing_ok=True)  # pulled out, or unplugged

    def test_an_interrupt_lets_the_tracker_under_way_finish(self):
        # The first tracker waits at its access point until Ctrl+C has come.
        self.plug("00345", pauseAt="GSM_SET_APN")
        self.plug("00777")
        said, written = self.dir / "err.txt", self.dir / "out.txt"
        with open(written, "wb") as out, open(said, "wb") as err:
            batch = self.start("write", self.profile(), "--all", "--pin", "4321", out=out, err=err)
            paused = self.devices / "00345.paused"
            wait_for(paused.exists, self.devices)
            # Wine gives it to the program as Ctrl+C, in a thread of its own:
            # the tracker goes on once the program has said it was taken.
            batch.send_signal(signal.SIGINT)
            wait_for(lambda: "Ctrl+C: начатый трекер будет дописан" in said.read_text(), self.dir)
            paused.unlink()
            code = batch.wait(timeout=120)
        said = written.read_text() + said.read_text()
        self.assertEqual(code, 8, said)
        self.assertIn("итого:", said)
        self.assertEqual(self.memory("00345")["password"], b"srv12345", "the first was finished")
        self.assertNotIn("received", self.memory("00777"), "the next was not begun")

    def test_watch_writes_each_tracker_plugged(self):
        said, written = self.dir / "err.txt", self.dir / "out.txt"
        with open(written, "wb") as out, open(said, "wb") as err:
            watch = self.start("write", self.profile(), "--watch", "--pin", "5555", out=out, err=err)
            wait_for(lambda: "ожидание" in said.read_text(), self.dir)
            for serial in ("00345", "00777"):
                self.plug(serial)
                wait_for(lambda: f"{serial}:" in written.read_text(), self.dir)
                self.assertEqual(self.memory(serial)["pin"], b"5555")
            watch.send_signal(signal.SIGINT)
            self.assertEqual(watch.wait(timeout=120), 0, said.read_text())
            self.assertIn("итого: проверено 2, с ошибкой 0", said.read_text())


LIBC = ctypes.CDLL(None, use_errno=True)
# inotify: a name made, changed, written and closed, moved in or out, removed.
IN_CHANGES = 0x2 | 0x8 | 0x40 | 0x80 | 0x100 | 0x200


@contextlib.contextmanager
def held_wine_session():
    """The prefix's Wine session (its server and services) up, and held until
    the block ends: a program started in the block starts none of it."""
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    held = subprocess.Popen(["wine", "cmd", "/c", "set /p line="], stdin=subprocess.PIPE, **quiet)
    try:
        subprocess.run(["wine", "cmd", "/c", "exit"], stdin=subprocess.DEVNULL, timeout=120, **quiet)
        yield
    finally:
        held.stdin.close()  # the line it waits for never comes: it ends
        held.wait(timeout=120)


def wait_for(condition, *folders):
    """Until condition holds, looked at again each time a file in one of the
    folders changes; a test that never sees it fails after a minute."""
    watch = LIBC.inotify_init1(os.O_CLOEXEC)
    try:
        for folder in folders:
            if LIBC.inotify_add_watch(watch, os.fsencode(folder), IN_CHANGES) < 0:
                raise OSError(ctypes.get_errno(), f"inotify: {folder}")
        deadline = time.monotonic() + 60
        while not condition():
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([watch], [], [], left)[0]:
                raise AssertionError("never came")
            os.read(watch, 65536)
    finally:
        os.close(watch)


class SharedRegister(WineCompanion):
    """A Windows workstation (under Wine) and a Linux one on one register."""

    def linux(self, serials, *args):
        """The Linux companion with emulated trackers of these serial numbers."""
        return subprocess.Popen(
            [str(LINUX_BUILD / "tools" / "vad-emulated-bus"), *serials, "--",
             str(LINUX_BUILD / "cli" / "vad-orador-cli"), *args],
            cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)

    def agreeing(self, folder):
        """The serial numbers of the main table, once each, after checking that
        the short table holds the same rows with the same values."""
        main = [r for deleted, r in rows(folder / "fleet.dbf") if not deleted]
        short = [r for deleted, r in rows(next(folder.glob("fleet-srv.*"))) if not deleted]
        serials = [r["SERNUM"] for r in main]
        self.assertEqual(len(serials), len(set(serials)), "no serial twice")
        self.assertEqual(sorted(serials), sorted(r["SERNUM"] for r in short))
        by_serial = {r["SERNUM"]: r for r in main}
        for r in short:
            self.assertEqual(r["PASSWORD"], by_serial[r["SERNUM"]]["PASSWORD"], r["SERNUM"])
        return sorted(serials)

    def test_two_platforms_store_at_once(self):
        windows = [f"{n:05d}" for n in range(10001, 10101)]
        linux = [f"{n:05d}" for n in range(20001, 20101)]
        for serial in windows:
            self.plug(serial)
        (self.dir / "fleet.ini").write_text(PROFILE)
        args = ["--all", "--pin", "4321", "--register"]
        with tempfile.TemporaryFile() as out:
            on_windows = self.start("write", self.profile(), *args, windows_path(self.dir / "fleet"),
                                    "--log", windows_path(self.dir / "log.csv"), out=out)
            on_linux = self.linux(linux, "write", str(self.dir / "fleet.ini"), *args,
                                  str(self.dir / "fleet"), "--log", str(self.dir / "log.csv"))
            self.assertEqual(on_linux.wait(timeout=600), 0)
            self.assertEqual(on_windows.wait(timeout=600), 0)
        self.assertEqual(self.agreeing(self.dir), sorted(windows + linux))
        lines = list(csv.reader(io.StringIO((self.dir / "log.csv").read_text())))
        self.assertEqual(lines[0][0], "время", "one header")
        serial = lines[0].index("серийный номер")
        self.assertEqual(sorted(line[serial] for line in lines[1:]), sorted(windows + linux))

    def test_a_store_killed_between_the_tables_is_finished_on_linux(self):
        self.plug("00345")
        register = windows_path(self.dir / "fleet")
        self.assertEqual(self.run_cli("write", self.profile(), "--pin", "1111",
                                      "--register", register)[0], 0)
        self.unplug("00345")
        self.plug("00777")
        # Killed as it is about to write the short table's record: its fourth
        # positioned write to the register's files (the note of intent, then
        # the main table's record and count come first). Only the companion
        # is traced: the Wine session, whose server and services every Wine
        # program of the run shares, is held up around it, so that none of it
        # starts as the traced program's child (and is slowed or killed).
        env = dict(os.environ, VAD_STANDIN_DIR=windows_path(self.devices), WINEDEBUG="-all")
        files = [self.dir / "fleet.dbf", self.dir / "fleet-srv.DBF", self.dir / ".fleet-srv.DBF.intent"]
        with held_wine_session():
            subprocess.run(["strace", "-f", "-o", "/dev/null", "-e", "trace=pwrite64",
                            *[f"--trace-path={path}" for path in files],
                            "-e", "inject=pwrite64:signal=SIGKILL:when=4",
                            "wine", str(self.program / "vad-orador-cli.exe"), "write",
                            self.profile(), "--pin", "2222", "--register", register],
                           cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        main = [r["SERNUM"] for _, r in rows(self.dir / "fleet.dbf")]
        short = [r["SERNUM"] for _, r in rows(next(self.dir.glob("fleet-srv.*")))]
        self.assertEqual((main, short), (["00345", "00777"], ["00345"]), "killed between the two")
        # The next Linux workstation to open the register finishes the store.
        self.assertEqual(self.linux(["01234"], "write", str(self.dir / "fleet.ini"), "--pin",
                                    "3333", "--register", str(self.dir / "fleet")).wait(timeout=120), 0)
        self.assertEqual(self.agreeing(self.dir), ["00345", "00777", "01234"])


class Screen:
    """A virtual X server of its own for a window under Wine."""

    def __init__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                        "1280x800x24", "-nolisten", "tcp"], pass_fds=[write],
                                       stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as number:
            self.display = ":" + number.readline().strip()

    def close(self):
        self.server.terminate()
        self.server.wait()

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, text=True, timeout=60).stdout

    def shot(self, path):
        subprocess.run(["import", "-display", self.display, "-window", "root", str(path)],
                       check=True)


class Window(WineCompanion):
    """The window under Wine, on a virtual screen, with the stand-in library,
    and the Linux window doing the same on the same screen."""

    TITLE = "Установка параметров GSM 1.2"
    # The settings both windows start with: the register named from the
    # folder each runs in, so that their files can be compared byte for byte.
    SETTINGS = "[FILE]\r\nNumLast=1\r\nLast000=Реестры/fleet\r\nLastIndex=0\r\n".encode("cp1251")

    def setUp(self):
        super().setUp()
        # A Wine session started without a display (the other groups') keeps
        # its desktop without one: this group runs alone, in a new session.
        subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
        shutil.copy(WINDOWS_BUILD / "app" / "vad-orador.exe", self.program)
        self.screen = Screen()
        self.addCleanup(self.screen.close)
        self.shots = Path(os.environ.get("VAD_SCREENSHOTS", self.dir))

    def open_window(self, command, cwd, err=subprocess.DEVNULL, **env):
        window = subprocess.Popen(command, cwd=cwd, env=dict(os.environ, DISPLAY=self.screen.display,
                                                             **env),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        self.addCleanup(lambda: window.poll() is None and window.kill())
        # xdotool waits for the window to be made.
        return window, self.screen.xdotool("search", "--sync", "--name", self.TITLE).split()[0]

    def install(self, wid):
        """A click on «Установить» (Button5), at its place in the window."""
        self.screen.xdotool("mousemove", "--window", wid, "140", "376", "click", "1")

    def windows_session(self):
        """The Windows window reads the tracker attached at its start, installs
        it and is closed as a user closes it (Alt+F4): the files it leaves."""
        self.plug("00345")
        (self.program / "vad-orador.ini").write_bytes(self.SETTINGS)
        (self.dir / "Реестры").mkdir()
        window, wid = self.open_window(["wine", str(self.program / "vad-orador.exe")], self.dir,
                                       VAD_STANDIN_DIR=windows_path(self.devices), WINEDEBUG="-all")
        # The start-up device-change message reads the tracker attached (the
        # read ends with the record interval).
        wait_for(lambda: b"FL_GET_NDIST" in self.memory("00345").get("received", b""),
                 self.devices)
        self.screen.shot(self.shots / "window-wine-read.png")
        table = self.dir / "Реестры" / "fleet.dbf"
        self.install(wid)
        wait_for(lambda: b"FL_CHANGE_NDIST" in self.memory("00345").get("received", b"")
                 and table.exists() and rows(table), self.devices, table.parent)
        self.screen.shot(self.shots / "window-wine-written.png")
        self.screen.xdotool("key", "--window", wid, "alt+F4")
        self.assertEqual(window.wait(60), 0)
        return self.dir

    def linux_session(self):
        """The same on Linux, with a tracker on the emulated bus; closed by
        the desktop's TERM at logout."""
        folder = self.dir / "linux"
        program = folder / "Программа сборки"
        program.mkdir(parents=True)
        (folder / "Реестры").mkdir()
        shutil.copy(LINUX_BUILD / "app" / "vad-orador", program)
        (program / "vad-orador.ini").write_bytes(self.SETTINGS)
        window, wid = self.open_window(
            [str(LINUX_BUILD / "tools" / "vad-emulated-bus"), "--show-commands", "00345", "--",
             str(program / "vad-orador")], folder, err=subprocess.PIPE)
        said = Said(window.stderr)
        said.wait_for("00345 received FL_GET_NDIST")
        self.install(wid)
        said.wait_for("00345 received FL_CHANGE_NDIST")
        table = folder / "Реестры" / "fleet.dbf"
        wait_for(lambda: table.exists() and rows(table), table.parent)
        self.screen.shot(self.shots / "window-linux-written.png")
        window.terminate()
        self.assertEqual(window.wait(60), 0)
        window.stderr.close()
        return folder

    def test_reads_at_start_and_installs_as_on_linux(self):
        windows = self.windows_session()
        (row,) = [r for _, r in rows(windows / "Реестры" / "fleet.dbf")]
        self.assertEqual((row["SERNUM"], row["PIN"], row["IP"]), ("00345", "1234", "203.0.113.5"))
        linux = self.linux_session()
        # The register's tables and the settings file, byte for byte.
        for name in ("Реестры/fleet.dbf", "Реестры/fleet-srv.DBF", "Программа сборки/vad-orador.ini"):
            self.assertEqual((windows / name).read_bytes(), (linux / name).read_bytes(), name)
        self.assertIn(b"Last000=\xd0\xe5\xe5\xf1\xf2\xf0\xfb/fleet",
                      (windows / "Программа сборки/vad-orador.ini").read_bytes())


class WindowTests(unittest.TestCase):
    """The window's own tests, built for Windows, on Windows' platform plugin
    under Wine: its layout, field rules and status line in the metrics of
    Windows' font engine."""

    def test_all_pass(self):
        subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
        screen = Screen()
        self.addCleanup(screen.close)
        env = dict(os.environ, DISPLAY=screen.display, WINEDEBUG="-all")
        program = WINDOWS_BUILD / "tests" / "windows" / "window_test.exe"
        with tempfile.TemporaryFile() as out:
            code = subprocess.Popen(["wine", str(program), "-platform", "windows"], env=env,
                                    stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT).wait(600)
            out.seek(0)
            said = out.read().decode(errors="replace")
        self.assertEqual(code, 0, said)
        print(said.strip().splitlines()[-1], file=sys.stderr)


class Said:
    """What a program says on a pipe, as it comes."""

    def __init__(self, pipe):
        self.pipe = pipe
        self.text = b""

    def wait_for(self, words):
        """Until the program has said the words; a test that never sees them
        fails after a minute."""
        deadline = time.monotonic() + 60
        while words.encode() not in self.text:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.pipe], [], [], left)[0]:
                raise AssertionError(f"never said: {words}")
            said = os.read(self.pipe.fileno(), 65536)
            if not said:
                raise AssertionError(f"ended without saying: {words}")
            self.text += said


class Installer(unittest.TestCase):
    """The window's installer, silent, for the user and for all users, and
    its uninstaller, which leaves settings and registers."""

    def wine(self, *args):
        return subprocess.run(["wine", *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=300).returncode

    def check(self, mode, folder, links, key):
        (setup,) = Path(os.environ["VAD_WINDOWS_PACKAGE"]).glob("vad-orador-*-setup.exe")
        self.assertEqual(self.wine(str(setup), "/S", f"/{mode}"), 0)
        self.assertEqual(sorted(p.name for p in folder.iterdir()),
                         ["LICENSE.txt", "README.txt", "uninstall.exe", "vad-orador-cli.exe",
                          "vad-orador.exe"])
        self.assertTrue((links / "VAD orador.lnk").exists())
        self.assertEqual(self.wine("reg", "query", key), 0)
        # The user's own files: settings kept beside the program, a register.
        (folder / "vad-orador.ini").write_text("[SERVER]\nIP=198.51.100.7\n")
        (folder / "fleet.dbf").write_bytes(b"\x03")
        self.assertEqual(self.wine(str(folder / "uninstall.exe"), "/S", f"/{mode}"), 0)
        wait_for(lambda: not (folder / "vad-orador.exe").exists()
                 and not (folder / "uninstall.exe").exists(), folder)
        self.assertEqual(sorted(p.name for p in folder.iterdir()), ["fleet.dbf", "vad-orador.ini"])
        self.assertFalse((links / "VAD orador.lnk").exists())
        self.assertNotEqual(self.wine("reg", "query", key), 0)
        shutil.rmtree(folder)

    def test_for_the_user_and_for_all_users(self):
        drive = Path(os.environ["WINEPREFIX"]) / "drive_c"
        user = drive / "users" / os.environ.get("USER", "root")
        key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\vad-orador"
        self.check("CurrentUser", user / "AppData/Local/Programs/VAD orador",
                   user / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs", "HKCU\\" + key)
        self.check("AllUsers", drive / "Program Files/VAD orador",
                   drive / "ProgramData/Microsoft/Windows/Start Menu/Programs", "HKLM\\" + key)


class Package(unittest.TestCase):
    """The zip as a user gets it: unpacked anywhere, run as it is."""

    def test_unpacked_it_runs(self):
        import zipfile
        (archive,) = Path(os.environ["VAD_WINDOWS_PACKAGE"]).glob("vad-orador-cli-*-windows-x86_64.zip")
        folder = Path(tempfile.mkdtemp(prefix="unpacked "))
        self.addCleanup(shutil.rmtree, folder)
        with zipfile.ZipFile(archive) as z:
            names = sorted(Path(n).name for n in z.namelist() if not n.endswith("/"))
            z.extractall(folder)
        self.assertEqual(names, ["LICENSE.txt", "README.txt", "vad-orador-cli.exe"],
                         "the program alone: no bridge library, no runtime beside it")
        (program,) = folder.glob("*/vad-orador-cli.exe")
        readme = (program.parent / "README.txt").read_bytes()
        self.assertIn("библиотеку\r\nftd2xx.dll в папку Windows".encode(), readme)
        self.assertIn(b"\r\n", readme)
        with tempfile.TemporaryFile() as out:
            code = subprocess.Popen(["wine", str(program), "--help"], stdout=out,
                                    stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL).wait(60)
            out.seek(0)
            self.assertEqual(code, 0)
            self.assertIn("Использование: vad-orador-cli", out.read().decode())


if __name__ == "__main__":
    unittest.main(verbosity=2)
