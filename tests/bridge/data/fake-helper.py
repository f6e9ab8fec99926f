#!/usr/bin/python3
"""Stands in for the helper under Wine (started as its loader would be:
fake-helper.py MODE create DLL CLASS-ID INTERFACE-ID), speaking the protocol
on its standard input and output the way MODE says. FAKE_VERSION_WORD is the
version word of the console's build."""
import os
import struct
import sys

mode = sys.argv[1]
version = int(os.environ["FAKE_VERSION_WORD"])
CREATED, CALL_SUCCEEDED = 1, 20


def frame(kind, sequence=0, texts=(), version=version):
    encoded = [t.encode("utf-16-le") for t in texts]
    head = struct.pack("=6I", version, kind, sequence, 936, 12, len(texts))
    return head + b"".join(struct.pack("=I", len(e) // 2) for e in encoded) + b"".join(encoded)


def send(data):
    sys.stdout.buffer.write(data)
    sys.stdout.buffer.flush()


def read_call():
    head = sys.stdin.buffer.read(24)
    _, kind, sequence, _, _, count = struct.unpack("=6I", head)
    lengths = struct.unpack("=%dI" % count, sys.stdin.buffer.read(4 * count))
    sys.stdin.buffer.read(2 * sum(lengths))
    return sequence


if mode == "exits":
    sys.exit(3)
elif mode == "garbage":
    send(b"this is not a frame of any kind at all")
elif mode == "other-version":
    send(frame(CREATED, version=(version & 0xFFFF0000) | 1))
else:
    send(frame(CREATED))
    sequence = read_call()
    if mode == "answers":
        send(frame(CALL_SUCCEEDED, sequence, ["<root/>"]))
    elif mode == "answers-another-call":
        send(frame(CALL_SUCCEEDED, sequence + 1, ["<root/>"]))
    elif mode == "answers-twice":
        send(frame(CALL_SUCCEEDED, sequence, ["<root/>"]) + frame(CALL_SUCCEEDED, sequence, ["<root/>"]))
    read_call()
