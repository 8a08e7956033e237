"""The fields of a PE image that decide whether two builds can be the same bytes:
the link time in the COFF header and the checksum of the optional header."""
import struct


def header_offsets(image):
    """(offset of TimeDateStamp, offset of CheckSum) in a PE image."""
    if image[:2] != b"MZ":
        raise ValueError("not an MZ image")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    # Signature 4 bytes, then the COFF header (machine 2, sections 2, time 4, ...,
    # 20 bytes in all); CheckSum is 64 bytes into the optional header.
    return pe + 8, pe + 24 + 64


def link_time(image):
    return struct.unpack_from("<I", image, header_offsets(image)[0])[0]


def recorded_checksum(image):
    return struct.unpack_from("<I", image, header_offsets(image)[1])[0]


def computed_checksum(image):
    """The checksum as the Windows loader computes it (ImageHlp's CheckSumMappedFile):
    16-bit words summed with the carries folded back, the checksum field read as
    zero, plus the file's length."""
    at = header_offsets(image)[1]
    data = image[:at] + b"\0\0\0\0" + image[at + 4:]
    if len(data) % 2:
        data += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return (total & 0xFFFF) + len(image)
