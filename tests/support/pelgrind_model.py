# SPDX-License-Identifier: MIT
"""An independent model of what pelgrind must produce, written from its rules for the tests.

Python floats are IEEE doubles with correctly rounded arithmetic and square root, and Python
never fuses operations, so the iteration below gives the exact counts.
"""
import math
import os
import platform
import re

from record_model import records, to_integer

# The count range and the bands.
CAP = 1000  # iterations per pel
LARGEST_COUNT = CAP + 1  # the count of a pel that never escaped
HISTOGRAM_SLOTS = 1005
BAND_COUNT = 10
BOUNDARY_COUNT = BAND_COUNT - 1
BOUNDARY_SLOTS = 12  # the boundary table; slots past BOUNDARY_COUNT stay 0.0
BAND_COLOURS = (1, 2, 3)  # band k's colour code is BAND_COLOURS[k % 3]; above every boundary 0

USAGE = (
    "Use :\n"
    "pelgrind X_real Y_imag  Xdots  Ydots  Range    Out_file\n\n"
    "  e.g.  -2.000  -1.250   320   200    2.500   mandata.tmp\n"
    "        -1.500  -0.500   320   200    0.500   mandata.tmp\n"
    "        -1.250  -0.200   320   200    0.100   mandata.tmp\n"
    "        -1.250  -0.180   320   200    0.030   mandata.tmp\n"
    "        -1.235  -0.171   320   200    0.006   mandata.tmp\n"
    "        -1.233  -0.169   320   200    0.001   mandata.tmp\n"
    "        -1.233  -0.169   320   200    0.0001  mandata.tmp\n"
    "        -1.233  -0.169   320   200    0.00001 mandata.tmp\n"
)

PROMPT = (
    "If you wish the statistical summary to be printed rather than\n"
    "just displayed on the CRT, then : \n"
    "            Turn on the printer,\n"
    "            Then push <ctrl> <PrtSc>\n"
    "            Finally, push <return> to continue :\n"
    "Otherwise just push <return> to continue :\n"
)

_REAL = re.compile(r"[ \t\n\v\f\r]*([+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?)")


def to_real(text):
    m = _REAL.match(text)
    if not m:
        return 0.0
    try:
        return float(m.group(1))
    except OverflowError:  # pragma: no cover - float() gives inf instead
        return math.copysign(math.inf, -1.0 if m.group(1).startswith("-") else 1.0)


# The processor the programs under test run on, which may not be this one (a cross build
# run under an emulator): the build tells it, else it is this machine.
TARGET_PROCESSOR = os.environ.get("PEL_TARGET_PROCESSOR") or platform.machine()


def invalid_nan():
    """The NaN the target's processor makes for 0/0: x86's has its sign bit set, ARM's and
    most others' not."""
    x86 = re.fullmatch(r"x86_64|amd64|x86|i[3-6]86", TARGET_PROCESSOR, re.IGNORECASE)
    return -math.nan if x86 else math.nan


def divide(x, y):
    """IEEE division, including by zero."""
    if y != 0.0:
        return x / y
    if x == 0.0 or math.isnan(x):
        return invalid_nan()
    return math.copysign(math.inf, x) * math.copysign(1.0, y)


def c_format(fmt, value):
    """printf's %f/%e/%4.0f, with glibc's spelling of infinities and NaNs."""
    if math.isnan(value):
        text = "-nan" if math.copysign(1.0, value) < 0 else "nan"
    elif math.isinf(value):
        text = "-inf" if value < 0 else "inf"
    else:
        return fmt % value
    width = re.match(r"%(\d*)", fmt).group(1)
    return text.rjust(int(width)) if width else text


def escape_count(a, b):
    zr = zi = 0.0
    m = math.sqrt(b * b + a * a) if not math.isnan(b * b + a * a) else math.nan
    n = 0
    while m < 2.0 and n < LARGEST_COUNT:
        new_zr = (zr * zr - zi * zi) + a
        new_zi = ((zr * 2.0) * zi) + b
        s = new_zi * new_zi + new_zr * new_zr
        m = math.sqrt(s) if s == s else math.nan
        zr, zi = new_zr, new_zi
        n += 1
    return n


def band_boundaries(histogram, pel_total):
    b = [0.0] * BOUNDARY_SLOTS
    band = pel_total / float(BAND_COUNT)
    running = 0.0
    for i in range(0, CAP + 1):  # slot LARGEST_COUNT and those above it are never added
        running = histogram[i] + running
        if running < band:
            b[0] = float(i)
        else:
            for k in range(1, BOUNDARY_COUNT):
                if band * float(k + 1) > running:
                    b[k] = float(i)
                    break
    return b


def colour(n, b):
    for k in range(BOUNDARY_COUNT):
        if float(n) < b[k]:
            return BAND_COLOURS[k % len(BAND_COLOURS)]
    return 0


def scan_lines(x_real, y_imag, xdots, column_step, line_step, ydots):
    """The escape counts of each line of a scan in turn, line 0 first."""
    for y in range(max(ydots, 0)):
        a = float(y) * line_step + x_real
        yield [escape_count(a, float(x) * column_step + y_imag) for x in range(max(xdots, 0))]


def run(argv, stop_after_line=None):
    """What `pelgrind argv...` must print and write. stop_after_line: the line after which
    a key is found waiting. Returns (stdout text, count file bytes, image file bytes)."""
    if len(argv) < 6:
        return "INVALID ARGUMENT COUNT of %d . . . . . .\n" % (len(argv) + 1) + USAGE, None, None
    xdots, ydots = to_integer(argv[2]), to_integer(argv[3])
    for text, value in ((argv[2], xdots), (argv[3], ydots)):
        if not -32768 <= value <= 32767:
            return "INVALID ARGUMENT VALUE of %s . . . . . .\n" % text + USAGE, None, None
    x_real, y_imag, rng, out_file = to_real(argv[0]), to_real(argv[1]), to_real(argv[4]), argv[5]
    column_step, line_step = divide(rng, float(xdots)), divide(rng, float(ydots))

    out = []
    histogram = [0.0] * HISTOGRAM_SLOTS
    counts = []
    pel_total = 0.0
    for y, line in enumerate(scan_lines(x_real, y_imag, xdots, column_step, line_step, ydots)):
        for n in line:
            histogram[n] += 1.0
        counts += line
        stop = stop_after_line == y
        if stop:
            pel_total = float(y + 1) * float(xdots)
        out.append("Processing for line %d is complete\n" % y)
        if stop:
            break

    out.append(PROMPT)
    out.append("\n\n\n************ Mnadelbrot Set Computation system ************\n")
    out.append("\nInput parameters were as follows :\n\n")
    out.append("     Beginning Coordinate (real) :  %s\n" % c_format("%f", x_real))
    out.append("     Beginning Coordinate (imag) :  %s\n" % c_format("%f", y_imag))
    out.append("     Size (X) of screen          :  %d\n" % xdots)
    out.append("     Size (Y) of screen          :  %d\n" % ydots)
    out.append("     Range                       :  %s\n" % c_format("%e", rng))
    out.append("     Increment between pels in X :  %s\n" % c_format("%e", column_step))
    out.append("     Increment between pels in Y :  %s\n" % c_format("%e", line_step))
    out.append("     Itterations per pel         :  %d\n" % CAP)
    out.append("     Output file name            :  %s\n" % out_file)
    expected = float(xdots) * float(ydots)
    if pel_total == 0.0:
        pel_total = expected
    out.append("Total Count was actually %s pels.\n" % c_format("%f", pel_total))
    out.append("Total expected pels was %s \n" % c_format("%f", expected))

    b = band_boundaries(histogram, pel_total)
    out.append("Band boundries are : \n")
    out.append("".join("   %s" % c_format("%4.0f", b[k]) for k in range(BOUNDARY_COUNT)) + "\n")

    pels = max(xdots, 0) * max(ydots, 0)
    read_back = counts + [0] * (pels - len(counts))  # records past the end read as 0
    image = records([xdots, ydots] + [colour(n, b) for n in read_back[:pels]])
    return "".join(out), records(counts), image
