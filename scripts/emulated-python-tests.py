#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Python tests of a cross build, run with the target's programs under an emulator.

CTest runs those tests with the built programs' paths in their environment (PELGRIND=...),
which the host cannot execute. This reads the tests' definitions from CTest itself, puts in
place of each such program a small wrapper that runs it under the emulator, and runs them.

  emulated-python-tests.py BUILD exclude-regex
      prints a regular expression for `ctest -E` that matches every Python test.
  emulated-python-tests.py BUILD run EMULATOR [NAME_REGEX]
      runs the Python tests whose names match NAME_REGEX (all by default) under EMULATOR.

The emulator's own settings (QEMU_CPU, ...) pass through from the environment.
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time


def python_tests(build):
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                             capture_output=True, check=True, text=True).stdout
    tests = []
    for test in json.loads(listing)["tests"]:
        command = test.get("command") or []
        if command and os.path.basename(command[0]).startswith("python"):
            properties = {p["name"]: p["value"] for p in test.get("properties", [])}
            tests.append((test["name"], command, properties))
    return tests


def is_built_program(path, build):
    real = os.path.realpath(path)
    return (os.path.isfile(real) and os.access(real, os.X_OK)
            and real.startswith(os.path.realpath(build) + os.sep))


def wrapper(build, emulator, program, programs):
    """A script that runs program under the emulator with the arguments it is given. The
    program it runs is a copy in programs, a folder every user may enter: tests run some
    programs as another user, from a copy of the script, and the build folder may lie
    where only root can enter."""
    folder = os.path.abspath(os.path.join(build, "emulated"))
    os.makedirs(folder, exist_ok=True)
    copy = shutil.copy(os.path.realpath(program), programs)
    os.chmod(copy, 0o755)
    path = os.path.join(folder, os.path.basename(program))
    with open(path, "w") as f:
        f.write("#!/bin/sh\nexec %s %s \"$@\"\n" % (shlex.quote(emulator), shlex.quote(copy)))
    os.chmod(path, 0o755)
    return path


def run(build, emulator, name_regex):
    programs = tempfile.mkdtemp(prefix="pel-emulated-")
    try:
        os.chmod(programs, 0o755)
        return run_with(build, emulator, name_regex, programs)
    finally:
        shutil.rmtree(programs, ignore_errors=True)


def run_with(build, emulator, name_regex, programs):
    passed, failed = [], []
    for name, command, properties in python_tests(build):
        if not re.search(name_regex, name):
            continue
        env = dict(os.environ)
        for entry in properties.get("ENVIRONMENT", []):
            key, _, value = entry.partition("=")
            if key and value and is_built_program(value, build):
                value = wrapper(build, emulator, value, programs)
            if key:
                env[key] = value
        timeout = float(properties.get("TIMEOUT", 1500))
        skip_code = properties.get("SKIP_RETURN_CODE")
        log_path = os.path.join(build, "emulated", name + ".log")
        os.makedirs(os.path.dirname(log_path), exist_ok=True)
        start = time.monotonic()
        with open(log_path, "wb") as log:
            try:
                status = subprocess.run(command, env=env, stdout=log, stderr=subprocess.STDOUT,
                                        cwd=properties.get("WORKING_DIRECTORY"),
                                        timeout=timeout).returncode
            except subprocess.TimeoutExpired:
                status = "timeout"
        took = time.monotonic() - start
        if status == 0 or (skip_code is not None and status == int(skip_code)):
            verdict = "skipped" if status != 0 else "passed"
            passed.append(name)
        else:
            verdict = "FAILED (%s)" % status
            failed.append(name)
            with open(log_path, "rb") as log:
                sys.stdout.write(log.read().decode(errors="replace"))
        print("%-40s %s  %.1f s   (%s)" % (name, verdict, took, log_path), flush=True)
    print("emulated: %d passed, %d failed" % (len(passed), len(failed)))
    return 1 if failed or not passed else 0


def main(argv):
    if len(argv) >= 3 and argv[2] == "exclude-regex":
        names = [re.escape(name) for name, _, _ in python_tests(argv[1])]
        print("^(%s)$" % "|".join(names) if names else "^$")
        return 0
    if len(argv) in (4, 5) and argv[2] == "run":
        return run(argv[1], argv[3], argv[4] if len(argv) == 5 else "")
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
