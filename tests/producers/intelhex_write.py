"""Writes a HEX file with the Python intelhex module, for the producer tests.

usage: intelhex_write.py OUT BYTE_COUNT OFFSET:FILE [OFFSET:FILE ...]
Each FILE's bytes are placed at OFFSET (decimal); records hold BYTE_COUNT data bytes at most.
"""
import sys

from intelhex import IntelHex


def main(args):
    out, byte_count, segments = args[0], int(args[1]), args[2:]
    image = IntelHex()
    for segment in segments:
        offset, path = segment.split(":", 1)
        with open(path, "rb") as data:
            image.frombytes(data.read(), offset=int(offset))
    image.write_hex_file(out, byte_count=byte_count)


if __name__ == "__main__":
    main(sys.argv[1:])
