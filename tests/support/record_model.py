# SPDX-License-Identifier: MIT
"""Record files as the tests see them: plain text, one decimal integer per line. Writing is
"%d" then CR LF; reading drops every CR, ends the data at a Ctrl-Z, takes lines of at most
79 characters and converts each as a decimal integer (exactly: Python's integers have no
limit). Past the end of the data every record is an empty line, so its value is 0."""
import re

MAX_LINE_CHARS = 79
_INTEGER = re.compile(rb"[ \t\n\v\f\r]*([+-]?)([0-9]*)")


def to_integer(text):
    """Leading white space, an optional sign, digits up to the first non-digit; no digits
    give 0. text is bytes or str."""
    if isinstance(text, str):
        text = text.encode("latin-1", "replace")
    sign, digits = _INTEGER.match(text).groups()
    value = int(digits) if digits else 0
    return -value if sign == b"-" else value


def records(values):
    """The bytes of a record file holding values."""
    return b"".join(b"%d\r\n" % v for v in values)


def image_file(xdots, ydots, colour_of):
    """An image file as pelgrind writes one, colour_of(column, row) giving each pel."""
    return records([xdots, ydots] + [colour_of(x, y) for y in range(ydots) for x in range(xdots)])


def written_lines(data):
    """The record lines of a file the programs wrote, checking that each ends with CR LF."""
    assert data == b"" or data.endswith(b"\r\n"), data[-20:]
    return data[:-2].split(b"\r\n") if data else []


def written_values(data):
    """The values of a file of plain "%d" CR LF records."""
    return [int(v) for v in written_lines(data)]


def data_lines(data):
    """The lines a reader takes from the file's data, up to the end of the data."""
    data = data.replace(b"\r", b"")
    if b"\x1a" in data:
        data = data[: data.index(b"\x1a")]
    at = 0
    while at < len(data):
        end = data.find(b"\n", at, at + MAX_LINE_CHARS)
        end = min(at + MAX_LINE_CHARS, len(data)) if end < 0 else end + 1
        yield data[at:end]
        at = end


class RecordReader:
    """Reads a file's records one at a time, for ever: empty lines once the data has ended."""

    def __init__(self, data):
        self._lines = data_lines(data)
        self.ended = False

    def next_line(self):
        if not self.ended:
            line = next(self._lines, None)
            if line is not None:
                return line
            self.ended = True
        return b""

    def next_record(self):
        return to_integer(self.next_line())
