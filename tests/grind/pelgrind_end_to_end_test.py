"""pelgrind end to end: the real program in a scratch folder, every byte it prints and
writes compared with the independent model."""
import os
import subprocess
import unittest

import pelgrind_model as model
from program_run import Scratch, program, run
from pty_session import PATIENCE, Pty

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

    def test_piped_return_answers_the_prompt_and_leaves_the_rest(self):
        # Only one line of standard input is taken; a script's later input stays unread.
        with Scratch() as scratch:
            script = 'pelgrind_bin="$1"; shift; "$pelgrind_bin" "$@" >/dev/null; cat'
            result = subprocess.run(
                ["sh", "-c", script, "sh", PELGRIND, "0", "0", "2", "2", "1", "p.img"],
                cwd=scratch.path, input=b"first\nsecond\n", capture_output=True, timeout=PATIENCE)
            self.assertEqual(result.stdout, b"second\n")


class Failures(unittest.TestCase):
    def assert_fails(self, scratch, args, expected_stdout, files):
        result = run([PELGRIND, *args], scratch.path, stdin=b"\n")
        self.assertEqual(result.status, 1)
        self.assertEqual(result.stdout.decode(), expected_stdout)
        self.assertEqual(scratch.names(), sorted(files))
        return result

    def test_too_few_arguments_print_the_usage(self):
        for args in ([], ["1", "2"], ["1", "2", "3", "4", "5"]):
            with self.subTest(count=len(args)), Scratch() as scratch:
                expected = "INVALID ARGUMENT COUNT of %d . . . . . .\n" % (len(args) + 1)
                self.assert_fails(scratch, args, expected + model.USAGE, [])

    def test_sizes_beyond_16_bits_are_refused(self):
        for args, bad in ((["0", "0", "32768", "2", "1", "o"], "32768"),
                          (["0", "0", "2", " -40000x", "1", "o"], " -40000x"),
                          (["0", "0", "99999999999999999999999", "2", "1", "o"],
                           "99999999999999999999999")):
            with self.subTest(bad), Scratch() as scratch:
                expected = "INVALID ARGUMENT VALUE of %s . . . . . .\n" % bad + model.USAGE
                self.assert_fails(scratch, args, expected, [])

    def test_count_file_that_cannot_be_created(self):
        with Scratch() as scratch:
            os.mkdir(scratch.file("mandtemp.dat"))
            self.assert_fails(scratch, ["0", "0", "2", "2", "1", "o"],
                              "Open ERROR on output file  : mandtemp.dat \n", ["mandtemp.dat"])

    def test_image_file_that_cannot_be_created(self):
        args = ["-2", "-1.25", "6", "4", "2.5", "no/such/folder/pic.img"]
        stdout, counts, _ = model.run(args)
        before_bands = stdout[:stdout.index("Band boundries")]
        with Scratch() as scratch:
            self.assert_fails(scratch, args,
                              before_bands + "Open ERROR on output file  : %s \n" % args[5],
                              ["mandtemp.dat"])
            self.assertEqual(scratch.read("mandtemp.dat"), counts)

    def test_out_file_naming_the_count_file_is_refused(self):
        args = ["-2", "-1.25", "6", "4", "2.5"]
        stdout, counts, _ = model.run(args + ["x"])
        for name in ("mandtemp.dat", "./mandtemp.dat", "link.dat", "hard.dat"):
            with self.subTest(name), Scratch() as scratch:
                files = ["mandtemp.dat"]
                if name == "link.dat":
                    os.symlink("mandtemp.dat", scratch.file(name))
                    files.append(name)
                if name == "hard.dat":
                    # An earlier run's count file, linked under another name.
                    run([PELGRIND, *args + ["other.img"]], scratch.path)
                    os.link(scratch.file("mandtemp.dat"), scratch.file(name))
                    files += [name, "other.img"]
                expected = stdout.replace("Output file name            :  x\n",
                                          "Output file name            :  %s\n" % name)
                expected = expected[:expected.index("Band boundries")]
                self.assert_fails(scratch, args + [name],
                                  expected + "Open ERROR on output file  : %s \n" % name, files)
                self.assertEqual(scratch.read("mandtemp.dat"), counts)

    def test_write_failure_on_the_image_file(self):
        args = ["-2", "-1.25", "6", "4", "2.5", "/dev/full"]
        stdout, counts, _ = model.run(args)
        with Scratch() as scratch:
            self.assert_fails(scratch, args,
                              stdout + "Write ERROR on output file  : /dev/full \n",
                              ["mandtemp.dat"])
            self.assertEqual(scratch.read("mandtemp.dat"), counts)


class EarlyStop(unittest.TestCase):
    """A key on the terminal stops the scan after the line in which it was noticed."""

    def test_key_typed_before_the_first_line_ends(self):
        args = ["-2.000", "-1.250", "64", "40", "2.500", "stop.img"]
        stdout, counts, image = model.run(args, stop_after_line=0)
        summary = stdout[stdout.index("\n\n\n****"):]
        with Scratch() as scratch:
            # The key is already waiting when the scan starts, so the test after line 0
            # finds it, whatever the speed of the machine.
            with Pty([PELGRIND, *args], scratch.path, typed_ahead=b"q") as term:
                term.expect(b"push <return> to continue :\r\n")
                term.send(b"\r")
                term.expect(summary.replace("\n", "\r\n").encode())
                status = term.wait()
                modes_after = term.stty()
            shown = term.text().decode().replace("\r\n", "\n")
            self.assertEqual(status, 0)
            self.assertEqual(modes_after, term.before)
            self.assertIn("Processing for line 0 is complete\n", shown)
            self.assertNotIn("Processing for line 1 ", shown)
            # The stopping key shows at the prompt as if typed there, then the Return.
            self.assertIn(model.PROMPT + "q\n", shown)
            self.assertIn("Total Count was actually 64.000000 pels.\n", shown)
            self.assertIn("Total expected pels was 2560.000000 \n", shown)
            self.assertTrue(shown.endswith(summary))
            self.assertEqual(scratch.read("mandtemp.dat"), counts)
            self.assertEqual(counts.count(b"\r\n"), 64)
            self.assertEqual(scratch.read("stop.img"), image)
            self.assertEqual(image.count(b"\r\n"), 2 + 64 * 40)

    def test_return_that_stops_the_scan_also_answers_the_prompt(self):
        args = ["-2.000", "-1.250", "16", "10", "2.500", "r.img"]
        _, counts, image = model.run(args, stop_after_line=0)
        with Scratch() as scratch:
            with Pty([PELGRIND, *args], scratch.path, typed_ahead=b"\r") as term:
                term.expect(b"Total Count was actually 16.000000 pels.")
                status = term.wait()
                modes_after = term.stty()
            self.assertEqual(status, 0)
            self.assertEqual(modes_after, term.before)
            self.assertEqual(scratch.read("r.img"), image)


if __name__ == "__main__":
    unittest.main(verbosity=2)
