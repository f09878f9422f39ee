#!/usr/bin/python3
"""Reads a built VXFilterVideoLimiter.vxx the way a host discovers it.

    check_module_resources.py <module.vxx> [--project-version 8.0.2]
    check_module_resources.py <module.vxx> --setup-listing <listing>

Checks the file's kind and machine, its export table and imports, and its three
resources: the property list byte for byte, the version resource's keys and
values, and the manifest. Then it proves the checks can fail: each of a set of
single-byte corruptions of the property list in a copy of the file must be
reported. Prints one line per check and exits non-zero on any failure.

With --setup-listing it checks instead that the version word and global flags
the list declares are those the module's global setup wrote, as recorded in
the listing of a command sequence run through that module.
Needs Debian's python3-pefile.
"""

import argparse
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

import pefile

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from expected_property_list import (EXPECTED_PROPERTY_LIST, first_difference,  # noqa: E402
                                    property_offsets)

VERSION_KEYS = ["CompanyName", "FileVersion", "InternalName", "LegalCopyright",
                "OriginalFilename", "FileDescription", "ProductName", "ProductVersion",
                "Build Number"]

# DLLs every Windows x64 system has; the C++ runtime must not be among the imports.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ntdll.dll", "user32.dll", "advapi32.dll",
               "ucrtbase.dll"}

IMAGE_FILE_DLL = 0x2000
RT_VERSION = 16
RT_MANIFEST = 24
LANG_NEUTRAL = 0
LANG_EN_US = 1033


class Failures:
    def __init__(self):
        self.messages = []

    def expect(self, condition, message):
        if not condition:
            self.messages.append(message)
        return condition


def resources_by_type(pe):
    """{type: [(id, language, bytes)]}, type being a number or a name."""
    found = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        type_key = str(type_entry.name) if type_entry.name is not None else type_entry.id
        for id_entry in type_entry.directory.entries:
            ident = str(id_entry.name) if id_entry.name is not None else id_entry.id
            for language_entry in id_entry.directory.entries:
                data = language_entry.data.struct
                raw = pe.get_data(data.OffsetToData, data.Size)
                found.setdefault(type_key, []).append((ident, language_entry.id, raw))
    return found


def check_image(pe, failures):
    failures.expect(pe.FILE_HEADER.Machine == 0x8664,
                    f"machine {pe.FILE_HEADER.Machine:#x}, expected x64 (0x8664)")
    failures.expect(pe.OPTIONAL_HEADER.Magic == 0x20B, "not a PE32+ (64-bit) image")
    failures.expect(pe.FILE_HEADER.Characteristics & IMAGE_FILE_DLL, "not a DLL")

    exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    if failures.expect(exports is not None, "no export table"):
        name = pe.get_string_at_rva(exports.struct.Name)
        failures.expect(name == b"VXFilterVideoLimiter.vxx",
                        f"export table names the module {name!r}")
        symbols = [(s.name, s.ordinal) for s in exports.symbols]
        failures.expect(symbols == [(b"EffectMain", 1)],
                        f"exports {symbols}, expected EffectMain alone at ordinal 1")

    imports = [entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    foreign = sorted(set(imports) - SYSTEM_DLLS)
    failures.expect(not foreign, f"imports DLLs a Windows system does not have: {foreign}")


def check_property_list(found, failures):
    entries = found.get("PIPL", [])
    if not failures.expect(len(entries) == 1, f"{len(entries)} PIPL resources, expected one"):
        return
    ident, language, raw = entries[0]
    failures.expect(ident == 16000, f"PIPL resource id {ident}, expected 16000")
    failures.expect(language == LANG_NEUTRAL, f"PIPL language {language}, expected neutral")
    difference = first_difference(raw, EXPECTED_PROPERTY_LIST)
    failures.expect(difference is None, f"property list: {difference}")


def check_version(pe, found, project_version, failures):
    entries = found.get(RT_VERSION, [])
    if not failures.expect(len(entries) == 1, f"{len(entries)} version resources"):
        return
    ident, language, _ = entries[0]
    failures.expect((ident, language) == (1, LANG_EN_US),
                    f"version resource id {ident} language {language}, expected 1 and 1033")

    fixed = pe.VS_FIXEDFILEINFO[0]
    failures.expect(fixed.FileOS == 4, f"FileOS {fixed.FileOS:#x}, expected 4")
    file_version = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                    fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
    product_version = (fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
                       fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF)
    failures.expect(file_version == product_version,
                    f"file version {file_version} and product version {product_version} differ")

    tables, translations = [], []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            tables.extend(info.StringTable)
        elif info.Key == b"VarFileInfo":
            translations.extend(var.entry for var in info.Var)
    if not failures.expect([t.LangID for t in tables] == [b"040904b0"],
                           f"string tables {[t.LangID for t in tables]}, expected 040904b0"):
        return
    strings = {key.decode(): value.decode() for key, value in tables[0].entries.items()}
    failures.expect(list(strings) == VERSION_KEYS,
                    f"version keys {list(strings)}, expected {VERSION_KEYS}")
    failures.expect(translations == [{b"Translation": "0x0409 0x04b0"}],
                    f"translation {translations}, expected 0x0409 0x04b0")

    failures.expect(strings.get("InternalName") == "VXFilterVideoLimiter",
                    f"InternalName {strings.get('InternalName')!r}")
    failures.expect(strings.get("OriginalFilename") == "VXFilterVideoLimiter.vxx",
                    f"OriginalFilename {strings.get('OriginalFilename')!r}")
    build = strings.get("Build Number", "")
    failures.expect(build.isdigit() and int(build) == file_version[3],
                    f"Build Number {build!r} is not the last version number {file_version[3]}")
    expected_version = tuple(int(part) for part in project_version.split(".")) + (file_version[3],)
    failures.expect(file_version == expected_version,
                    f"file version {file_version}, expected {expected_version}")
    dotted = ".".join(str(part) for part in file_version)
    for key in ("FileVersion", "ProductVersion"):
        failures.expect(strings.get(key) == dotted, f"{key} {strings.get(key)!r}, expected {dotted}")
    for key in ("CompanyName", "LegalCopyright", "FileDescription", "ProductName"):
        failures.expect(strings.get(key, "").strip() != "", f"{key} is empty")


def check_manifest(found, failures):
    entries = found.get(RT_MANIFEST, [])
    if not failures.expect(len(entries) == 1, f"{len(entries)} manifests, expected one"):
        return
    ident, language, raw = entries[0]
    failures.expect((ident, language) == (2, LANG_EN_US),
                    f"manifest id {ident} language {language}, expected 2 and 1033")
    try:
        root = ElementTree.fromstring(raw)
    except ElementTree.ParseError as error:
        failures.expect(False, f"manifest is not XML: {error}")
        return
    v1, v3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
    tags = [element.tag for element in root.iter()]
    expected_tags = [v1 + "assembly", v3 + "trustInfo", v3 + "security",
                     v3 + "requestedPrivileges", v3 + "requestedExecutionLevel"]
    failures.expect(tags == expected_tags, f"manifest holds {tags}, expected only {expected_tags}")
    level = root.find(f"./{v3}trustInfo/{v3}security/{v3}requestedPrivileges/"
                      f"{v3}requestedExecutionLevel")
    if failures.expect(level is not None, "manifest requests no execution level"):
        failures.expect(dict(level.attrib) == {"level": "asInvoker", "uiAccess": "false"},
                        f"execution level {dict(level.attrib)}")


def check_module(data, project_version):
    failures = Failures()
    pe = pefile.PE(data=data)
    check_image(pe, failures)
    found = resources_by_type(pe)
    kinds = sorted(str(kind) for kind in found)
    failures.expect(kinds == ["16", "24", "PIPL"], f"resource types {kinds}, expected three")
    check_property_list(found, failures)
    check_version(pe, found, project_version, failures)
    check_manifest(found, failures)
    return failures.messages


def check_agreement(data, listing_path):
    """The list's "eVER" and "eGLO" against what global setup wrote."""
    failures = Failures()
    raw = resources_by_type(pefile.PE(data=data)).get("PIPL", [(None, None, b"")])[0][2]
    offsets = property_offsets()
    declared_version = int.from_bytes(raw[offsets["eVER"] + 16:offsets["eVER"] + 20], "little")
    declared_flags = int.from_bytes(raw[offsets["eGLO"] + 16:offsets["eGLO"] + 20], "little")
    with open(listing_path, encoding="ascii") as listing:
        found = re.search(r"^version=(\d+) flags=(\d+)$", listing.read(), re.MULTILINE)
    if failures.expect(found is not None, f"{listing_path} records no global setup"):
        version, flags = int(found.group(1)), int(found.group(2))
        failures.expect(version == declared_version,
                        f"global setup wrote version {version:#x}, the list declares "
                        f"{declared_version:#x}")
        failures.expect(flags & declared_flags == declared_flags,
                        f"global setup set flags {flags:#x}, the list declares {declared_flags:#x}")
    return failures.messages


def property_list_file_offset(data):
    pe = pefile.PE(data=data)
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if str(type_entry.name) == "PIPL":
            language_entry = type_entry.directory.entries[0].directory.entries[0]
            return pe.get_offset_from_rva(language_entry.data.struct.OffsetToData)
    raise RuntimeError("no PIPL resource to corrupt")


def corruptions():
    """(what, offset within the list) for single-byte faults a host would trip on."""
    offsets = property_offsets()
    return [
        ("property count", 6),
        ("vendor code of 'kind'", offsets["kind"]),
        ("key of 'name'", offsets["name"] + 4),
        ("count byte of 'name'", offsets["name"] + 16),
        ("zero fill of 'name'", offsets["name"] + 16 + 54),
        ("declared length of 'catg'", offsets["catg"] + 12),
        ("version word in 'eVER'", offsets["eVER"] + 16),
        ("zero fill of 'eINF'", offsets["eINF"] + 18),
        ("global flags in 'eGLO'", offsets["eGLO"] + 17),
        ("last byte of 'vxFL'", offsets["vxFL"] + 19),
    ]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("module")
    parser.add_argument("--project-version", default="8.0.2")
    parser.add_argument("--setup-listing")
    args = parser.parse_args()

    with open(args.module, "rb") as module_file:
        data = module_file.read()
    failed = 0

    if args.setup_listing:
        messages = check_agreement(data, args.setup_listing)
        for message in messages:
            print(f"FAIL {message}")
        if not messages:
            print("ok   the property list declares the version word and flags global setup writes")
        return 1 if messages else 0

    messages = check_module(data, args.project_version)
    for message in messages:
        print(f"FAIL {args.module}: {message}")
    if messages:
        failed += 1
    else:
        print(f"ok   {args.module}: image, exports, property list, version resource, manifest")

    # The checks must see a single wrong byte wherever it lands.
    start = property_list_file_offset(data)
    for what, offset in corruptions():
        corrupt = bytearray(data)
        corrupt[start + offset] ^= 0x01
        if check_module(bytes(corrupt), args.project_version):
            print(f"ok   a wrong byte in the {what} is reported")
        else:
            print(f"FAIL a wrong byte in the {what} passes the checks")
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
