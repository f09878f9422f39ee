"""The plug-in property list as the host must find it, written out by hand.

Every length, count byte and zero fill below is counted here, not computed,
so a generator that miscounts cannot agree with it.
"""


def u16(value):
    return value.to_bytes(2, "little")


def u32(value):
    return value.to_bytes(4, "little")


def record(key_reversed, declared, data):
    """Vendor code and key stored byte-reversed, id 0, declared length, data."""
    assert len(data) % 4 == 0
    return b"ZKQ4" + key_reversed + u32(0) + u32(declared) + data


NAME_TEXT = b"$$$/Quendal/VXFilters/VideoLimiter/Name=Video Limiter"  # 53 characters
CATEGORY_TEXT = b"$$$/Quendal/FiltersAndEffects/Category/ColorCorrection=Color Correction"  # 71

EXPECTED_PROPERTIES = [
    ("kind", record(b"dnik", 4, b"TKFe")),
    ("name", record(b"eman", 56, bytes([53]) + NAME_TEXT + b"\0\0")),
    ("catg", record(b"gtac", 72, bytes([71]) + CATEGORY_TEXT)),
    ("8664", record(b"4668", 12, b"EffectMain\0\0")),
    ("ePVR", record(b"RVPe", 4, bytes.fromhex("02000000"))),
    ("eSVR", record(b"RVSe", 4, bytes.fromhex("0d000000"))),
    ("eVER", record(b"REVe", 4, bytes.fromhex("02000800"))),
    ("eINF", record(b"FNIe", 2, bytes.fromhex("00000000"))),
    ("eGLO", record(b"OLGe", 4, bytes.fromhex("40800000"))),
    ("eMNA", record(b"ANMe", 20, bytes([18]) + b"KVTR Video Limiter" + b"\0")),
    ("vxFL", record(b"LFxv", 4, bytes.fromhex("08000000"))),
]

EXPECTED_HEADER = u16(1) + u32(0) + u32(11)

EXPECTED_PROPERTY_LIST = EXPECTED_HEADER + b"".join(data for _, data in EXPECTED_PROPERTIES)


def property_offsets():
    """Where each record starts in the list, by key."""
    offsets = {}
    offset = len(EXPECTED_HEADER)
    for key, data in EXPECTED_PROPERTIES:
        offsets[key] = offset
        offset += len(data)
    return offsets


def first_difference(actual, expected):
    """A readable account of where two lists part, or None when equal."""
    if actual == expected:
        return None
    for index, (a, e) in enumerate(zip(actual, expected)):
        if a != e:
            break
    else:
        index = min(len(actual), len(expected))
    where = "header"
    for key, start in property_offsets().items():
        if index >= start:
            where = f"record {key!r}, byte {index - start}"
    return (f"{len(actual)} bytes, expected {len(expected)}; first difference at byte {index} "
            f"({where}): got {actual[index:index + 8].hex()} expected "
            f"{expected[index:index + 8].hex()}")
