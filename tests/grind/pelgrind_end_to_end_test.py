# SPDX-License-Identifier: MIT
"""pelgrind end to end: the real program in a scratch folder, every byte it prints and
writes compared with the independent model. Its refusals of bad arguments and files are in
tests/robustness/pelgrind_bad_input_test.py, its early stop in threaded_early_stop_test.py."""
import os
import subprocess
import unittest

import pelgrind_model as model
from program_run import Scratch, program, run, unprivileged_user
from pty_session import PATIENCE

PELGRIND = program("pelgrind")


class WholeRuns(unittest.TestCase):
    """Runs that reach the end, answered by a Return on a pipe."""

    cases = [
        ("first_usage_example", ["-2.000", "-1.250", "320", "200", "2.500", "mandata.tmp"]),
        ("non_square", ["-1.500", "-0.500", "37", "11", "0.500", "pic.img"]),
        ("tall_narrow", ["-1.250", "-0.200", "3", "40", "0.100", "pic.img"]),
        ("deep_zoom", ["-1.233", "-0.169", "48", "30", "0.00001", "deep.img"]),
        ("extra_arguments_ignored", ["-1.235", "-0.171", "16", "10", "0.006", "o", "x", "y"]),
        ("non_numeric_range_is_one_point", ["-0.5", "0.1", "5", "4", "junk", "same.img"]),
        ("point_outside_radius", ["3", "0", "4", "2", "0", "zero.img"]),
        ("zero_width", ["-2", "-1.25", "0", "3", "2.5", "w0.img"]),
        ("zero_size_and_zero_range", ["-2", "-1.25", "0", "0", "0", "z.img"]),
        ("negative_height", ["-2", "-1.25", "8", "-3", "2.5", "neg.img"]),
    ]

    def test_output_and_files_match_the_model(self):
        for name, args in self.cases:
            with self.subTest(name), Scratch() as scratch:
                out_file = args[5]
                result = run([PELGRIND, *args], scratch.path, stdin=b"\n")
                stdout, counts, image = model.run(args)
                self.assertEqual(result.status, 0, result.stderr)
                self.assertEqual(result.stdout.decode(), stdout)
                self.assertEqual(scratch.read("mandtemp.dat"), counts)
                self.assertEqual(scratch.read(out_file), image)

    def test_running_twice_overwrites_both_files(self):
        with Scratch() as scratch:
            run([PELGRIND, "-2", "-1.25", "30", "20", "2.5", "pic.img"], scratch.path, stdin=b"\n")
            args = ["-1.5", "-0.5", "6", "5", "0.5", "pic.img"]
            # The end of input counts as Return.
            result = run([PELGRIND, *args], scratch.path, stdin=b"")
            _, counts, image = model.run(args)
            self.assertEqual(result.status, 0)
            self.assertEqual(scratch.read("mandtemp.dat"), counts)
            self.assertEqual(scratch.read("pic.img"), image)

    def test_old_count_file_takes_the_new_counts_and_keeps_the_rest(self):
        # Whether it is emptied or replaced by a new file, it ends as a truncated one would:
        # the new counts, the old permissions, group and owner, its other names, and no
        # other file left beside it. Rows: name, permissions, owner (None: root's), other
        # names, run as another user, in root's folder (where no new file can go).
        user = unprivileged_user()
        old = b"7\r\n" * 500
        rows = [
            ("this user's", 0o600, None, [], False, False),
            ("in another group", 0o640, (0, user[1]) if user else None, [], False, False),
            ("under a second name", 0o644, None, ["also.dat"], False, False),
            ("another user's, writable by all", 0o666, (0, 0) if user else None, [], True,
             False),
            ("in a folder that takes no new files", 0o644, user, [], True, True),
        ]
        args = ["-1.5", "-0.5", "6", "5", "0.5", "pic.img"]
        _, counts, image = model.run(args)
        for name, mode, owner, links, as_user, closed_folder in rows:
            if (owner is not None or as_user) and user is None:
                continue  # only root can give files away or run as another user
            with self.subTest(name), Scratch() as scratch:
                scratch.write("mandtemp.dat", old, mode)
                if owner is not None:
                    os.chown(scratch.file("mandtemp.dat"), *owner)
                for link in links:
                    os.link(scratch.file("mandtemp.dat"), scratch.file(link))
                if closed_folder:
                    scratch.write("pic.img", b"")  # there the picture too is written in place
                    os.chown(scratch.file("pic.img"), *user)
                    os.chmod(scratch.path, 0o755)
                before = os.stat(scratch.file("mandtemp.dat"))
                result = run([PELGRIND, *args], scratch.path, stdin=b"\n", as_user=as_user)
                os.chmod(scratch.path, 0o777)
                self.assertEqual(result.status, 0, result.stderr)
                after = os.stat(scratch.file("mandtemp.dat"))
                self.assertEqual((after.st_mode, after.st_uid, after.st_gid),
                                 (before.st_mode, before.st_uid, before.st_gid))
                for held in ["mandtemp.dat", *links]:
                    self.assertEqual(scratch.read(held), counts)
                self.assertEqual(scratch.read("pic.img"), image)
                self.assertEqual(scratch.names(), sorted(["mandtemp.dat", "pic.img", *links]))

    def test_piped_return_answers_the_prompt_and_leaves_the_rest(self):
        # Only one line of standard input is taken; a script's later input stays unread.
        with Scratch() as scratch:
            script = 'pelgrind_bin="$1"; shift; "$pelgrind_bin" "$@" >/dev/null; cat'
            result = subprocess.run(
                ["sh", "-c", script, "sh", PELGRIND, "0", "0", "2", "2", "1", "p.img"],
                cwd=scratch.path, input=b"first\nsecond\n", capture_output=True, timeout=PATIENCE)
            self.assertEqual(result.stdout, b"second\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
