#!/usr/bin/env python3
"""zipfixture.py OUT ITEM...: writes a small ZIP package for the Vumo tests with Python's zipfile.

ITEM is one of
  NAME=TEXT        a deflated file holding TEXT
  NAME=@PATH       a deflated file holding the bytes of PATH
  NAME=zeros:N     a deflated file of N zero bytes, streamed (for entries too big to hold)
  NAME/            a directory record
A "stored:" prefix on an item's value (NAME=stored:TEXT) stores it instead of deflating it.
Options before the items:
  --bad-crc NAME   flip the CRC-32 of NAME in its local and central records after writing
  --bad-data NAME  overwrite the first bytes of NAME's compressed data with 0xFF
  --split          prefix the archive with the split-archive marker 50 4B 07 08
"""
import struct
import sys
import zipfile

STAMP = (2026, 1, 1, 12, 0, 0)


def write(out, items):
    with zipfile.ZipFile(out, "w", allowZip64=True) as package:
        for item in items:
            if "=" not in item:
                package.writestr(zipfile.ZipInfo(item, STAMP), b"")
                continue
            name, value = item.split("=", 1)
            method = zipfile.ZIP_DEFLATED
            if value.startswith("stored:"):
                method, value = zipfile.ZIP_STORED, value[len("stored:"):]
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = method
            if value.startswith("zeros:"):
                left = int(value[len("zeros:"):])
                block = bytes(1 << 20)
                with package.open(info, "w", force_zip64=left >= 0xFFFFFFFF) as f:
                    while left:
                        n = min(left, len(block))
                        f.write(block[:n])
                        left -= n
                continue
            if value.startswith("@"):
                with open(value[1:], "rb") as f:
                    data = f.read()
            else:
                data = value.encode()
            package.writestr(info, data)


def damage_crc(out, name):
    with zipfile.ZipFile(out) as package:
        info = package.getinfo(name)
        local = info.header_offset
    data = bytearray(open(out, "rb").read())
    crc = struct.pack("<I", info.CRC ^ 0xA5A5A5A5)
    data[local + 14:local + 18] = crc
    at = 0
    while True:
        at = data.find(b"PK\x01\x02", at)
        if at < 0:
            sys.exit("zipfixture: central record of %s not found" % name)
        n = struct.unpack_from("<H", data, at + 28)[0]
        if data[at + 46:at + 46 + n] == name.encode():
            data[at + 16:at + 20] = crc
            break
        at += 4
    open(out, "wb").write(bytes(data))


def damage_data(out, name):
    with zipfile.ZipFile(out) as package:
        local = package.getinfo(name).header_offset
    data = bytearray(open(out, "rb").read())
    n, m = struct.unpack_from("<HH", data, local + 26)
    start = local + 30 + n + m
    data[start:start + 4] = b"\xff\xff\xff\xff"
    open(out, "wb").write(bytes(data))


def main(argv):
    bad, bad_data, split, i = [], [], False, 0
    while i < len(argv) and argv[i].startswith("--"):
        if argv[i] == "--bad-crc":
            bad.append(argv[i + 1])
            i += 2
        elif argv[i] == "--bad-data":
            bad_data.append(argv[i + 1])
            i += 2
        elif argv[i] == "--split":
            split, i = True, i + 1
        else:
            sys.exit("zipfixture: unknown option " + argv[i])
    out, items = argv[i], argv[i + 1:]
    write(out, items)
    for name in bad:
        damage_crc(out, name)
    for name in bad_data:
        damage_data(out, name)
    if split:
        data = open(out, "rb").read()
        open(out, "wb").write(b"PK\x07\x08" + data)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
