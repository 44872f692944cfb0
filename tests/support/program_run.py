# SPDX-License-Identifier: MIT
"""Running the built programs from the tests: where they are, a scratch folder to run them
in, and a run to the end on pipes, with faults injected where a test asks for them."""
import collections
import os
import pwd
import resource
import shutil
import signal
import subprocess
import tempfile

from pty_session import PATIENCE

Finished = collections.namedtuple("Finished", "status stdout stderr")


def program(name):
    """Path of a built program, from the environment CTest sets; None when not built."""
    return os.environ.get(name.upper())


class Scratch:
    """A temporary folder the test runs a program in, removed afterwards."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="pel-test-")
        os.chmod(self.path, 0o777)  # reachable for an unprivileged user too

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for root, dirs, _files in os.walk(self.path):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o777)
        shutil.rmtree(self.path)

    def file(self, name):
        return os.path.join(self.path, name)

    def write(self, name, data, mode=None):
        with open(self.file(name), "wb") as f:
            f.write(data)
        if mode is not None:
            os.chmod(self.file(name), mode)

    def read(self, name):
        """The file's bytes; None when there is no such file."""
        try:
            with open(self.file(name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def exists(self, name):
        return os.path.lexists(self.file(name))

    def names(self):
        return sorted(os.listdir(self.path))


def unprivileged_user():
    """(uid, gid) of an ordinary user when running as root, else None: permission bits do
    not stop root, so tests of unwritable places run the program as that user."""
    if os.geteuid() != 0:
        return None
    try:
        entry = pwd.getpwnam("nobody")
        return entry.pw_uid, entry.pw_gid
    except KeyError:
        return 65534, 65534


def no_screen_environment(**extra):
    """The environment without a window system, with extra entries added."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(extra)
    return env


def run(argv, cwd, stdin=b"", stdout=None, env=None, file_size_limit=None, as_user=False,
        ignore=(), closed=(), timeout=PATIENCE):
    """Runs argv to its end; returns Finished(status, stdout bytes, stderr bytes). stdout
    may be a path to send standard output to instead of capturing it. file_size_limit is the
    file-size limit (`ulimit -f`, in bytes) it starts with, SIGXFSZ at its default action as
    a shell leaves it; ignore lists signals the program starts with ignored, closed the
    standard descriptors it starts without."""
    user = unprivileged_user() if as_user else None

    def prepare():
        for s in ignore:
            signal.signal(s, signal.SIG_IGN)
        if file_size_limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
        if user is not None:
            os.setgroups([])
            os.setgid(user[1])
            os.setuid(user[0])
        for fd in closed:
            os.close(fd)

    out = open(stdout, "wb") if stdout is not None else subprocess.PIPE
    # The build folder may lie where only root can enter: the user runs a copy.
    copy_folder = tempfile.mkdtemp(prefix="pel-program-") if user is not None else None
    try:
        if copy_folder is not None:
            os.chmod(copy_folder, 0o755)
            argv = [shutil.copy(argv[0], copy_folder), *argv[1:]]
            os.chmod(argv[0], 0o755)
        r = subprocess.run(argv, cwd=cwd, input=stdin, stdout=out, stderr=subprocess.PIPE,
                           env=env, preexec_fn=prepare, timeout=timeout)
    finally:
        if stdout is not None:
            out.close()
        if copy_folder is not None:
            shutil.rmtree(copy_folder)
    return Finished(r.returncode, r.stdout if stdout is None else None, r.stderr)


def small_file_system(test):
    """A 64 KB tmpfs that any user may write, unmounted when the test ends; skips the test
    where it cannot be mounted (not root, or no right to mount)."""
    if os.geteuid() != 0:
        test.skipTest("mounting a small file system needs root")
    mount = tempfile.mkdtemp(prefix="pel-full-")
    test.addCleanup(os.rmdir, mount)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0777", "tmpfs",
                              mount], capture_output=True)
    if mounted.returncode != 0:
        test.skipTest("cannot mount a tmpfs here: %s" % mounted.stderr.decode().strip())
    test.addCleanup(subprocess.run, ["umount", "-l", mount], check=True)
    return mount
