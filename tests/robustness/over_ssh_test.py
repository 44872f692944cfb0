# SPDX-License-Identifier: MIT
"""Both programs over a real ssh session (`ssh -t` to an sshd of the test's own on the
loopback, with throw-away host and user keys): pelpaint's picture and both key waits, and
pelgrind's prompt, come through; each ends with the terminals on both sides as they were
and nothing left running; and closing the terminal that ssh runs in ends them (SIGHUP) with
nothing left behind. Needs root (sshd's privilege separation) and openssh-server."""

import os
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import unittest

import pelgrind_model as model
import screen_model
from pelpaint_signals_test import ENTER, HIDE_CURSOR, LEAVE, SHOW_CURSOR
from program_run import Scratch, no_screen_environment
from pty_session import PATIENCE, Pty, unusual_modes, wait_until
from robust_support import (LONG_SCAN, ONE_PEL_A_HALF_CELL, PELGRIND, PELPAINT, SHORT_SCAN,
                            CountSink, hidden_files, one_pel_a_half_cell_view,
                            wait_for_picture)

SSHD = "/usr/sbin/sshd"
# ssh's status when its terminal goes away: its own failure, or the hang-up's signal.
SSH_HUNG_UP = (255, -signal.SIGHUP)
PICTURE = b"16\r\n16\r\n" + b"1\r\n2\r\n3\r\n0\r\n" * 64


def running(pattern):
    """Whether a process whose command line starts with pattern is running."""
    r = subprocess.run(["pgrep", "-f", "^" + pattern], capture_output=True)
    return r.returncode == 0


class Sshd:
    """An sshd on a free port of the loopback that lets root in with a key of its own."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="pel-sshd-")
        for key in ("host_key", "user_key"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                            os.path.join(self.folder, key)], check=True)
        shutil.copy(os.path.join(self.folder, "user_key.pub"),
                    os.path.join(self.folder, "authorized_keys"))
        os.makedirs("/run/sshd", 0o755, exist_ok=True)  # where sshd's unprivileged child goes
        self.proc = None
        for _ in range(20):  # a port taken between the look and the start: another one
            with socket.socket() as s:
                s.bind(("127.0.0.1", 0))
                self.port = s.getsockname()[1]
            if self._start():
                return
        raise AssertionError("sshd never started")

    def _start(self):
        config = os.path.join(self.folder, "sshd_config")
        with open(config, "w") as f:
            f.write(f"Port {self.port}\nListenAddress 127.0.0.1\n"
                    f"HostKey {self.folder}/host_key\n"
                    f"AuthorizedKeysFile {self.folder}/authorized_keys\n"
                    "PidFile none\nStrictModes no\nUsePAM no\n"
                    "PermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                    "KbdInteractiveAuthentication no\nPrintMotd no\nPrintLastLog no\n")
        self.proc = subprocess.Popen([SSHD, "-D", "-e", "-f", config],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def listening():
            if self.proc.poll() is not None:
                return True
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", self.port)) == 0
        wait_until(listening)
        return self.proc.poll() is None

    def command(self, remote):
        """ssh -t running the shell command remote (as root, on the loopback)."""
        return ["ssh", "-t", "-F", "/dev/null", "-p", str(self.port),
                "-i", os.path.join(self.folder, "user_key"), "-o", "BatchMode=yes",
                "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                "-o", "LogLevel=ERROR", "root@127.0.0.1", remote]

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
        shutil.rmtree(self.folder)


def remote_run(scratch, argv, env=""):
    """The remote command: argv in the scratch folder, with the remote terminal's modes
    saved before and after and its exit status kept."""
    line = " ".join(shlex.quote(a) for a in argv)
    inner = f"stty -g > before; {env} {line}; echo $? > status; stty -g > after"
    return f"cd {shlex.quote(scratch.path)} && exec sh -c {shlex.quote(inner)}"


def setUpModule():
    if os.geteuid() != 0:
        raise unittest.SkipTest("sshd needs root here")
    for tool in (SSHD, "ssh", "ssh-keygen", "pgrep"):
        if shutil.which(tool) is None:
            raise unittest.SkipTest(f"{tool} is not installed (scripts/install-deps.sh test)")
    global SERVER
    SERVER = Sshd()


def tearDownModule():
    SERVER.close()


class OverSsh(unittest.TestCase):
    def local_terminal(self, scratch, remote):
        # The Linux console's half blocks, one pel to each half; the terminal is not asked.
        env = no_screen_environment(COLORTERM="truecolor", TERM="linux", LC_ALL="C.UTF-8")
        term = Pty(SERVER.command(remote), scratch.path, modes=unusual_modes(), env=env,
                   **ONE_PEL_A_HALF_CELL)
        self.addCleanup(term.close)
        return term

    def pelpaint(self, scratch):
        scratch.write("picture.img", PICTURE)
        argv = [PELPAINT, scratch.file("picture.img")]
        env = "PELPAINT_TERMINAL=blocks COLORTERM=truecolor LC_ALL=C.UTF-8"
        term = self.local_terminal(scratch, remote_run(scratch, argv, env))
        view = one_pel_a_half_cell_view(term)
        wait_for_picture(view, screen_model.screen(PICTURE), 0)
        return term, view, " ".join(argv)

    def test_pelpaint_shows_the_picture_and_waits_for_two_keys(self):
        with Scratch() as scratch:
            term, view, process = self.pelpaint(scratch)
            term.send(b" ")
            wait_for_picture(view, screen_model.screen(PICTURE), 1)
            term.send(b" ")
            self.assertEqual(term.wait(), 0)
            self.assertEqual(scratch.read("status"), b"0\n")
            self.assertEqual(scratch.read("after"), scratch.read("before"))
            self.assertEqual(term.stty(), term.before)
            text = term.text()
            self.assertIn(LEAVE, text[text.rfind(ENTER):])
            self.assertGreater(text.rfind(SHOW_CURSOR), text.rfind(HIDE_CURSOR))
            self.assertFalse(running(process))
            self.assertEqual(scratch.names(), ["after", "before", "picture.img", "status"])

    def test_pelgrind_waits_at_its_prompt(self):
        argv = SHORT_SCAN + ["out.img"]
        stdout, counts, image = model.run(argv)
        with Scratch() as scratch:
            term = self.local_terminal(scratch, remote_run(scratch, [PELGRIND, *argv]))
            term.expect(b"Otherwise just push <return> to continue :\r\n")
            term.send(b"\r")
            self.assertEqual(term.wait(), 0)
            self.assertEqual(scratch.read("status"), b"0\n")
            self.assertEqual(scratch.read("out.img"), image)
            self.assertEqual(scratch.read("mandtemp.dat"), counts)
            self.assertEqual(scratch.read("after"), scratch.read("before"))
            self.assertEqual(term.stty(), term.before)

    def test_closing_the_terminal_ends_the_programs(self):
        with self.subTest(program="pelpaint"), Scratch() as scratch:
            term, _, process = self.pelpaint(scratch)
            self.assertTrue(running(process))
            term.hang_up()
            self.assertTrue(wait_until(lambda: not running(process), PATIENCE))
            self.assertIn(term.wait(), SSH_HUNG_UP)
            self.assertEqual(scratch.names(), ["before", "picture.img"])
        with self.subTest(program="pelgrind"), Scratch() as scratch:
            self.addCleanup(CountSink(scratch).close)
            argv = [PELGRIND, *LONG_SCAN, scratch.file("out.img")]
            term = self.local_terminal(scratch, remote_run(scratch, argv))
            term.expect(b"Processing for line 2 is complete\r\n")
            process = " ".join(argv)
            self.assertTrue(running(process))
            term.hang_up()
            self.assertTrue(wait_until(lambda: not running(process), PATIENCE))
            self.assertIn(term.wait(), SSH_HUNG_UP)
            self.assertEqual(hidden_files(scratch.path), [])
            self.assertEqual(scratch.names(), ["before", "mandtemp.dat"])


if __name__ == "__main__":
    unittest.main()
