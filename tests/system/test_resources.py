"""The built executable's headers, imports and resources, read straight out of
the file: icon group, version information and manifest, as users' Explorer,
taskbar and the Windows loader see them. No Wine needed."""
import re
import struct
import xml.etree.ElementTree as ElementTree
import zlib

import pytest

import harness
import pe_image
from pe_image import RT_GROUP_ICON, RT_ICON, RT_MANIFEST, RT_VERSION

EXE = harness.PLAYER_EXE
RESOURCE_DIR = harness.SOURCE_DIR / "apps" / "player-windows" / "resources"
RC_TEMPLATE = RESOURCE_DIR / "player.rc.in"
ICON_FILE = RESOURCE_DIR / "station.ico"

LANG_NEUTRAL = 0
LANG_EN_US = 1033
LANG_PT_BR = 1046
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2

# Icon group entries in order: (resource id, size in pixels).
ICON_IMAGES = [(1, 256), (2, 64), (3, 48), (4, 32), (5, 16)]

# DLLs that every 64-bit Windows 10/11 has in its system directory. A DLL
# outside this list would have to travel beside the executable.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "ole32.dll", "oleaut32.dll",
    "shell32.dll", "shlwapi.dll", "comctl32.dll", "comdlg32.dll", "winhttp.dll", "crypt32.dll",
    "wintrust.dll", "msvcrt.dll", "ntdll.dll", "version.dll", "bcrypt.dll", "ws2_32.dll",
    "userenv.dll", "uxtheme.dll", "dwmapi.dll", "rpcrt4.dll", "secur32.dll", "shcore.dll",
}


@pytest.fixture(scope="module")
def image():
    if not EXE.exists():
        pytest.fail(f"{EXE} is missing: build the windows preset first")
    return pe_image.load(EXE)


@pytest.fixture(scope="module")
def resources(image):
    return pe_image.resources(image)


def only(resources, type_id):
    found = [r for r in resources if r.type == type_id]
    assert len(found) == 1, f"expected one resource of type {type_id}, found " + \
        ", ".join(f"{r.name}/{r.language}" for r in found)
    return found[0]


def publisher_name():
    """The publisher as the resource script spells it (CompanyName)."""
    text = RC_TEMPLATE.read_text(encoding="utf-8")
    match = re.search(r'VALUE\s+"CompanyName",\s*"([^"]*)"', text)
    assert match, f"no CompanyName in {RC_TEMPLATE}"
    return match.group(1)


# --- the executable as a whole ----------------------------------------------

def test_executable_is_a_64_bit_gui_program(image):
    assert image.machine == pe_image.IMAGE_FILE_MACHINE_AMD64
    assert image.subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI  # no console window


def test_executable_needs_no_dll_beside_it(image):
    dlls = [name.lower() for name in pe_image.imported_dlls(image)]
    assert "kernel32.dll" in dlls, f"import table not read: {dlls}"
    foreign = [name for name in dlls
               if name not in SYSTEM_DLLS and not name.startswith(("api-ms-win-", "ext-ms-win-"))]
    assert not foreign, f"imports DLLs that Windows does not ship: {foreign}"


# --- icon --------------------------------------------------------------------

def png_facts(data):
    """Width, height, bit depth, colour type and chunk names of a PNG,
    checking signature, CRCs and that the pixel data inflates to the size the
    header promises."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    chunks, idat, offset = [], b"", 8
    while offset < len(data):
        length, kind = struct.unpack_from(">I4s", data, offset)
        body = data[offset + 8:offset + 8 + length]
        (crc,) = struct.unpack_from(">I", data, offset + 8 + length)
        assert zlib.crc32(kind + body) & 0xFFFFFFFF == crc, f"bad CRC in {kind}"
        chunks.append(kind.decode("ascii"))
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        if kind == b"IDAT":
            idat += body
        offset += 12 + length
    assert chunks[0] == "IHDR" and chunks[-1] == "IEND", chunks
    width, height, depth, colour_type, _, _, interlace = header
    if colour_type == 2 and depth == 8 and interlace == 0:
        assert len(zlib.decompress(idat)) == height * (1 + 3 * width), "pixel data size"
    return width, height, depth, colour_type, chunks


def icon_file_image(data, index):
    """The bytes of one image of an .ico file."""
    _, _, count = struct.unpack_from("<HHH", data, 0)
    assert index < count
    *_, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
    return data[offset:offset + size]


def test_icon_group_lists_five_32_bit_images_in_order(resources):
    group = only(resources, RT_GROUP_ICON)
    assert (group.name, group.language) == (1, LANG_NEUTRAL)
    reserved, kind, count = struct.unpack_from("<HHH", group.data, 0)
    assert (reserved, kind, count) == (0, 1, len(ICON_IMAGES))
    assert len(group.data) == 6 + 14 * count
    entries = [struct.unpack_from("<BBBBHHIH", group.data, 6 + 14 * i) for i in range(count)]
    for (width, height, colours, reserved, planes, bits, size, icon_id), (want_id, pixels) in \
            zip(entries, ICON_IMAGES):
        side = pixels % 256  # 256 is written as 0
        assert (icon_id, width, height) == (want_id, side, side)
        assert (colours, reserved, planes, bits) == (0, 0, 1, 32), f"icon {icon_id}"
        icon = [r for r in resources if r.type == RT_ICON and r.name == icon_id]
        assert len(icon) == 1 and icon[0].language == LANG_NEUTRAL, f"icon {icon_id}"
        assert len(icon[0].data) == size, f"icon {icon_id}: size in group differs"
    ids = sorted(r.name for r in resources if r.type == RT_ICON)
    assert ids == [i for i, _ in ICON_IMAGES], "stray icon images"


@pytest.mark.parametrize("icon_id,pixels", ICON_IMAGES)
def test_icon_image_is_opaque_rgb_png(resources, icon_id, pixels):
    (icon,) = [r for r in resources if r.type == RT_ICON and r.name == icon_id]
    width, height, depth, colour_type, chunks = png_facts(icon.data)
    assert (width, height) == (pixels, pixels)
    assert (depth, colour_type) == (8, 2), "must be 8-bit RGB without alpha"
    assert "tRNS" not in chunks and "PLTE" not in chunks
    # The build embeds the artwork as committed, not a stale copy.
    assert icon.data == icon_file_image(ICON_FILE.read_bytes(), ICON_IMAGES.index((icon_id, pixels)))


# --- version information -----------------------------------------------------

def configured_version():
    """PLAYER_APP_VERSION of the build under test, as CMake holds it."""
    cache = (harness.BUILD_DIR / "CMakeCache.txt").read_text(encoding="utf-8")
    return re.search(r"^PLAYER_APP_VERSION:STRING=(.*)$", cache, re.MULTILINE).group(1)


def configured_url():
    cache = (harness.BUILD_DIR / "CMakeCache.txt").read_text(encoding="utf-8")
    return re.search(r"^PLAYER_URL:STRING=(.*)$", cache, re.MULTILINE).group(1)


def edition_of(url):
    """The edition the program names itself by (editionName): "://dev."
    anywhere in the player address makes the development edition."""
    return "RadioKAMBRUL-teste" if "://dev." in url else "RadioKAMBRUL"


# The product with the build's version, a build made with 1.2.3, and the
# development edition: each reads back its own version, padded to four
# numbers, in every field, and its own edition, which an update compares.
@pytest.fixture(scope="module", params=["product", "1.2.3", "development"])
def versioned(request):
    if request.param == "product":
        return EXE, configured_version(), edition_of(configured_url())
    if request.param == "development":
        return harness.PLAYER_DEV_EXE, configured_version(), "RadioKAMBRUL-teste"
    return harness.PLAYER_VERSION_EXE, "1.2.3", edition_of(configured_url())


@pytest.fixture(scope="module")
def version_and_text(versioned):
    exe, text, edition = versioned
    resource = only(pe_image.resources(pe_image.load(exe)), RT_VERSION)
    assert (resource.name, resource.language) == (1, LANG_PT_BR)
    block, end = pe_image.parse_version_block(resource.data)
    assert end == len(resource.data) or not resource.data[end:].strip(b"\0")
    assert block.key == "VS_VERSION_INFO"
    return block, text, edition


@pytest.fixture(scope="module")
def version(version_and_text):
    return version_and_text[0]


def four_numbers(text):
    numbers = [int(n) for n in text.split(".")]
    return numbers + [0] * (4 - len(numbers))


def test_version_fixed_part(version_and_text):
    version, text, _ = version_and_text
    fixed = pe_image.fixed_file_info(version)
    a, b, c, d = four_numbers(text)
    expected = ((a << 16) | b, (c << 16) | d)
    assert fixed["signature"] == 0xFEEF04BD
    assert (fixed["file_version_ms"], fixed["file_version_ls"]) == expected
    assert (fixed["product_version_ms"], fixed["product_version_ls"]) == expected
    assert fixed["file_flags_mask"] == 0x3F
    assert fixed["file_flags"] == 0
    assert fixed["file_os"] == 0x40004  # VOS_NT_WINDOWS32
    assert fixed["file_type"] == 1  # VFT_APP
    assert fixed["file_subtype"] == 0
    assert (fixed["file_date_ms"], fixed["file_date_ls"]) == (0, 0)


def test_version_has_one_portuguese_string_table_with_seven_fields(version_and_text):
    version, text, edition = version_and_text
    dotted = ".".join(str(n) for n in four_numbers(text))
    assert sorted(child.key for child in version.children) == ["StringFileInfo", "VarFileInfo"]
    (string_info,) = [c for c in version.children if c.key == "StringFileInfo"]
    assert [table.key for table in string_info.children] == ["041604b0"]
    fields = {}
    for entry in string_info.children[0].children:
        assert entry.type == 1, f"{entry.key} is not a text value"
        assert entry.key not in fields, f"{entry.key} twice"
        fields[entry.key] = entry.text()
    publisher = publisher_name()
    assert publisher and not re.search(r"\d|©|\(c\)", publisher, re.IGNORECASE), \
        "the copyright holds the publisher name alone"
    assert fields == {
        "CompanyName": publisher,
        "Edition": edition,
        "FileDescription": harness.DISPLAY_NAME,
        "FileVersion": dotted,
        "LegalCopyright": publisher,
        "ProductName": harness.DISPLAY_NAME,
        "ProductVersion": dotted,
    }


def test_version_has_one_translation_entry(version):
    (var_info,) = [c for c in version.children if c.key == "VarFileInfo"]
    assert [var.key for var in var_info.children] == ["Translation"]
    assert var_info.children[0].value == struct.pack("<HH", 0x0416, 0x04B0)


# --- manifest ----------------------------------------------------------------

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


@pytest.fixture(scope="module")
def manifest(resources):
    resource = only(resources, RT_MANIFEST)
    assert (resource.name, resource.language) == (1, LANG_EN_US)
    text = resource.data.decode("utf-8")  # fails on anything but UTF-8
    declaration = re.match(r"(?:\ufeff)?<\?xml([^?]*)\?>", text)
    assert declaration, "no XML declaration"
    assert re.search(r'encoding\s*=\s*"UTF-8"', declaration.group(1), re.IGNORECASE)
    assert re.search(r'standalone\s*=\s*"yes"', declaration.group(1))
    root = ElementTree.fromstring(resource.data)
    assert root.tag == f"{{{ASM_V1}}}assembly"
    assert root.get("manifestVersion") == "1.0"
    return root


def single(root, path):
    found = root.findall(path)
    assert len(found) == 1, f"{path}: found {len(found)}"
    return found[0]


def test_manifest_description_is_the_display_name(manifest):
    assert single(manifest, f"{{{ASM_V1}}}description").text == harness.DISPLAY_NAME


def test_manifest_supports_windows_10_and_11_only(manifest):
    entries = manifest.findall(f".//{{{COMPATIBILITY}}}supportedOS")
    assert [e.get("Id") for e in entries] == [WINDOWS_10_AND_11]


@pytest.mark.parametrize("namespace,name,value", [
    (SETTINGS_2005, "dpiAware", "true"),
    (SETTINGS_2016, "dpiAwareness", "permonitorv2,system"),
    (SETTINGS_2016, "longPathAware", "true"),
])
def test_manifest_windows_settings(manifest, namespace, name, value):
    settings = single(manifest, f"{{{ASM_V3}}}application/{{{ASM_V3}}}windowsSettings")
    assert single(settings, f"{{{namespace}}}{name}").text.strip() == value


def test_manifest_runs_as_invoker(manifest):
    levels = [e for ns in ("urn:schemas-microsoft-com:asm.v2", ASM_V3)
              for e in manifest.iter(f"{{{ns}}}requestedExecutionLevel")]
    assert len(levels) == 1
    assert levels[0].attrib == {"level": "asInvoker", "uiAccess": "false"}


def test_manifest_depends_on_common_controls_6(manifest):
    (identity,) = [e for e in manifest.iter(f"{{{ASM_V1}}}assemblyIdentity")
                   if e.get("name") == "Microsoft.Windows.Common-Controls"]
    dependency = manifest.findall(f"{{{ASM_V1}}}dependency/{{{ASM_V1}}}dependentAssembly/"
                                  f"{{{ASM_V1}}}assemblyIdentity")
    assert dependency == [identity]
    assert identity.attrib == {
        "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
        "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*",
    }
