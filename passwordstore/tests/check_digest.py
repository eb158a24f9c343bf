#!/usr/bin/env python3
"""Checks the digest in a password store file on its own: reads the store with
configparser and digests the password with hashlib by the rule (pieces of the
password around the adapter text and the salt, by byte).

usage: check_digest.py STORE PASSWORD_HEX ADAPTER_TEXT [STORE PASSWORD_HEX ADAPTER_TEXT]...
Prints one line per store: "match", or what was expected and found."""
import configparser
import hashlib
import sys

SECTION = "SYSTEM\\CurrentControlSet\\Control\\Class\\{0D1B5A00-0000-4000-8000-00000000002B}"


def piece(p, i, n):
    return p[i:i + n] if n > 0 else b""


def rule(p, adapter, salt):
    h = len(p) // 2
    if len(p) % 2 == 0:
        return piece(p, 0, 2) + adapter + piece(p, 2, h - 1) + salt + piece(p, h + 1, h - 1)
    return piece(p, 0, 3) + piece(p, h + 2, h - 1) + adapter + salt + piece(p, 3, h - 1)


args = sys.argv[1:]
for i in range(0, len(args) - 2, 3):
    store = configparser.RawConfigParser(strict=False, interpolation=None)
    store.read(args[i], encoding="utf-8")
    password = bytes.fromhex(args[i + 1])
    adapter = args[i + 2].encode()
    salt = store[SECTION]["Salt"].encode()
    expected = hashlib.md5(rule(password, adapter, salt)).hexdigest()
    found = store[SECTION].get("0000")
    print("match" if found == expected else f"{args[i]}: expected {expected} found {found}")
