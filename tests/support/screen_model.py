# SPDX-License-Identifier: MIT
"""What pelpaint's 320 x 200 four-colour screen must hold after it has drawn an image file,
worked out from the rules on their own: the record reading rules, the viewer's steps (sample
dots, then one record per pel for every one of the Xdots x Ydots pels, in file order) and the
CGA's write pixel and colours."""
from record_model import RecordReader

COLUMNS, ROWS = 320, 200
SAMPLE_DOTS = ((0, 5), (1, 7), (2, 9), (3, 11))  # colour value, column and row

BLACK = (0x00, 0x00, 0x00)
# Colour numbers 0 to 3 of palette 0 and of palette 1, on the black background.
PALETTES = (
    (BLACK, (0x00, 0xAA, 0x00), (0xAA, 0x00, 0x00), (0xAA, 0x55, 0x00)),  # green red brown
    (BLACK, (0x00, 0xAA, 0xAA), (0xAA, 0x00, 0xAA), (0xAA, 0xAA, 0xAA)),  # cyan magenta white
)


def write_pixel(pels, value, column, row):
    """The CGA's write pixel: the low 8 bits of value, XORed in when bit 7 is set; pels off
    the screen are dropped."""
    if 0 <= column < COLUMNS and 0 <= row < ROWS:
        low = value & 0xFF
        pels[row][column] = pels[row][column] ^ (low & 3) if low & 0x80 else low & 3


def screen(data):
    """The colour numbers on the screen, as rows of 320, once the image file whose bytes are
    data has been drawn. Every record of every pel is read, whether it lands on the screen or
    not, so a row wider than the screen still takes Xdots records."""
    image = RecordReader(data)
    xdots, ydots = image.next_record(), image.next_record()
    pels = [[0] * COLUMNS for _ in range(ROWS)]
    for value, place in SAMPLE_DOTS:
        write_pixel(pels, value, place, place)
    for row in range(max(ydots, 0)):
        for column in range(max(xdots, 0)):
            if image.ended:
                # Every further record is 0: only the pels on the screen matter.
                for r in range(row, min(ydots, ROWS)):
                    for c in range(column if r == row else 0, min(xdots, COLUMNS)):
                        write_pixel(pels, 0, c, r)
                return pels
            write_pixel(pels, image.next_record(), column, row)
    return pels


def quadrants(column, row):
    """Colour 1 top left, 2 top right, 3 bottom left, 0 bottom right."""
    return [[1, 2], [3, 0]][row >= ROWS // 2][column >= COLUMNS // 2]


def letterbox(width, height):
    """Where the picture sits in a window, centred: the largest whole multiple of 320 x 240
    that fits, else the largest 4:3 rectangle."""
    scale = min(width // 320, height // 240)
    if scale > 0:
        return (width - 320 * scale) // 2, (height - 240 * scale) // 2, 320 * scale, 240 * scale
    if width * 3 > height * 4:
        w, h = height * 4 / 3, height
    else:
        w, h = width, width * 3 / 4
    return (width - w) / 2, (height - h) / 2, w, h
