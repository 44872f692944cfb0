"""What pelpaint must show for an image file, worked out from the rules on their own: the
record reading rules, the viewer's steps and the CGA colours."""

COLUMNS, ROWS = 320, 200

BLACK = (0x00, 0x00, 0x00)
PALETTES = {
    0: [BLACK, (0x00, 0xAA, 0x00), (0xAA, 0x00, 0x00), (0xAA, 0x55, 0x00)],  # green red brown
    1: [BLACK, (0x00, 0xAA, 0xAA), (0xAA, 0x00, 0xAA), (0xAA, 0xAA, 0xAA)],  # cyan magenta white
}


def record_lines(data):
    """The record lines of a file: CRs dropped, Ctrl-Z ends the data, lines of at most 79
    characters; after the end, empty lines for ever."""
    data = data.replace(b"\r", b"")
    if b"\x1a" in data:
        data = data[:data.index(b"\x1a")]
    at = 0
    while at < len(data):
        end = data.find(b"\n", at, at + 79)
        end = at + 79 if end < 0 else end + 1
        yield data[at:min(end, len(data))]
        at = min(end, len(data))
    while True:
        yield b""


def value(line):
    """Leading blanks, a sign, digits: the exact integer (Python's are unbounded)."""
    text = line.lstrip(b" \t\n\v\f\r")
    sign = 1
    if text[:1] in (b"+", b"-"):
        sign = -1 if text[:1] == b"-" else 1
        text = text[1:]
    digits = b""
    for c in text:
        if not 48 <= c <= 57:
            break
        digits += bytes([c])
    return sign * int(digits) if digits else 0


def screen(data):
    """The colour numbers on the screen after the picture is drawn, as rows of 320."""
    pels = [[0] * COLUMNS for _ in range(ROWS)]

    def write(colour, column, row):
        if 0 <= column < COLUMNS and 0 <= row < ROWS:
            low = colour & 0xFF
            pels[row][column] = pels[row][column] ^ (low & 3) if low & 0x80 else low & 3

    lines = record_lines(data)
    xdots, ydots = value(next(lines)), value(next(lines))
    for k, place in enumerate((5, 7, 9, 11)):
        write(k, place, place)
    for row in range(min(ydots, 400)):
        for column in range(min(xdots, 400)):
            write(value(next(lines)), column, row)
    return pels


def records(values):
    return b"".join(b"%d\r\n" % v for v in values)


def image_file(xdots, ydots, colour_of):
    """An image file as pelgrind writes one, colour_of(column, row) giving each pel."""
    return records([xdots, ydots] + [colour_of(x, y) for y in range(ydots) for x in range(xdots)])


def quadrants(column, row):
    """Colour 1 top left, 2 top right, 3 bottom left, 0 bottom right."""
    return [[1, 2], [3, 0]][row >= ROWS // 2][column >= COLUMNS // 2]


def letterbox(width, height):
    """Where the picture sits in a window: the largest 4:3 rectangle, centred."""
    if width * 3 > height * 4:
        w, h = height * 4 / 3, height
    else:
        w, h = width, width * 3 / 4
    return (width - w) / 2, (height - h) / 2, w, h
