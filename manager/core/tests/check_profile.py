#!/usr/bin/env python3
"""Independent check of a node file or settings file written by the manager.

Reads the file with configparser (strict, no interpolation, keys as written),
checks every binary block's length and sum, and opens every "Password" with
the key file through the cryptography package. Prints one line per finding
so a test can compare the output.

usage: check_profile.py nodes NODEFILE KEYFILE
       check_profile.py dump FILE
"""
import configparser
import sys

CAMERA_KEYS = [
    ("Alias", 255), ("Address", 255), ("Port", 4), ("Channel", 4), ("id", 255),
    ("Password", 287), ("InternalCodec", 4), ("Output", 4), ("Protocol", 4),
    ("OCXIndex", 16), ("Fps", 4), ("DIO", 4), ("Motion", 4), ("SaveActive", 16),
    ("DisplayActive", 16), ("SaveDrv", 16), ("SaveFps", 16), ("Enable Mic", 4),
    ("Enable Speaker", 4), ("Mic Port", 4), ("Speaker Port", 4), ("Enable Audio", 4),
    ("Node Expand", 1), ("TimeStart", 112), ("TimeFinish", 112), ("TimeNext", 112),
    ("TimeTrash", 64), ("ReserveSaveActive", 4), ("DayofWeek", 8), ("NextDay", 28),
    ("CameraModel", 4), ("DIOEventSec", 1), ("MotionEventSec", 1), ("AlarmModel", 4),
    ("RecordModel", 4),
]
PUBLIC_KEYS = [
    ("version", None), ("dividenum", None), ("captioninfo", 20), ("captiondisplay", 4),
    ("TimerInterval", 4), ("storage limit", 4), ("Delete unit", 4), ("mute", 4),
    ("Lock Full Screen", 4), ("Drive Name", None), ("Com open", 4), ("Serail Port", 4),
    ("Record Switch", 4),
]


def read(path):
    parser = configparser.RawConfigParser(strict=True, interpolation=None)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return parser


def block(text, size):
    data = bytes.fromhex(text)
    if len(data) != size + 1:
        raise SystemExit(f"bad length {len(data) - 1} for {size}")
    if sum(data[:-1]) % 256 != data[-1]:
        raise SystemExit("bad sum")
    if text != text.upper():
        raise SystemExit("lower-case digits")
    return data[:-1]


def nodes(path, key_path):
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM

    parser = read(path)
    key = open(key_path, "rb").read()
    aes = AESGCM(key)
    sections = parser.sections()
    camera = [s for s in sections if s.startswith("caminfo - cam ")]
    expected = ["public", "screenarray", "SAVE_FOLDER"] + [f"caminfo - cam {n}" for n in range(1, len(camera) + 1)]
    if sections != expected:
        raise SystemExit(f"sections {sections}")
    if [k for k, _ in parser.items("public")] != [k for k, _ in PUBLIC_KEYS]:
        raise SystemExit(f"public keys {[k for k, _ in parser.items('public')]}")
    for key_name, size in PUBLIC_KEYS:
        if size:
            block(parser.get("public", key_name), size)
    block(parser.get("screenarray", "array"), 16)
    text = open(path, encoding="utf-8").read()
    for section in camera:
        keys = [k for k, _ in parser.items(section)]
        if keys != [k for k, _ in CAMERA_KEYS]:
            raise SystemExit(f"{section} keys {keys}")
        for key_name, size in CAMERA_KEYS:
            data = block(parser.get(section, key_name), size)
            if key_name == "Password":
                if data[:4] != b"VPW1":
                    raise SystemExit("password not protected")
                clear = aes.decrypt(data[4:16], data[16:], None)
                password = clear.split(b"\0")[0]
                if any(clear[len(password):]):
                    raise SystemExit("password field not padded with zeros")
                if password and password.hex().upper() in text:
                    raise SystemExit("clear password in the file")
                print(f"{section}|{password.decode()}")
            elif size == 255:
                data_text = data.split(b"\0")[0]
                if any(data[len(data_text):]):
                    raise SystemExit(f"{key_name} not padded with zeros")
    print(f"nodes {len(camera)}")


def dump(path):
    parser = read(path)
    for section in parser.sections():
        for key, value in parser.items(section):
            print(f"{section}|{key}|{value}")


if __name__ == "__main__":
    if sys.argv[1] == "nodes":
        nodes(sys.argv[2], sys.argv[3])
    else:
        dump(sys.argv[2])
