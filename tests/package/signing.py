"""Authenticode signatures for tests: throwaway certificates made with openssl and
files signed with osslsigncode, as a publisher on Linux signs them."""
import hashlib
import os
import struct
import subprocess

DOS_MESSAGE = b"This program cannot be run in DOS mode"


def make_certificate(folder, common_name, file_name=None):
    """A self-signed code-signing certificate and a new key, (cert.pem, key.pem), in
    files named after the common name or file_name."""
    stem = os.path.join(folder, file_name or common_name.replace(" ", "-"))
    cert, key = stem + ".pem", stem + ".key"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
                    "-subj", "/CN=" + common_name, "-addext", "extendedKeyUsage=codeSigning",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    return cert, key


def make_twin(folder, certificate):
    """A "twin" of certificate: a new key and a self-signed certificate with the
    same subject and serial number, (certs.pem, key.pem), where certs.pem holds the
    twin and then the real certificate, so that a signature made with it carries
    both."""
    real = certificate[0]
    serial = subprocess.run(["openssl", "x509", "-in", real, "-noout", "-serial"], check=True,
                            capture_output=True, text=True).stdout.strip().split("=", 1)[1]
    subject = subprocess.run(["openssl", "x509", "-in", real, "-noout", "-subject", "-nameopt", "compat"],
                             check=True, capture_output=True, text=True).stdout.strip().split("=", 1)[1]
    stem = os.path.join(folder, "twin")
    twin, key, certs = stem + ".pem", stem + ".key", stem + "-certs.pem"
    # A signature keeps its certificates in DER order (a SET OF), and Wine's
    # verifier names the twin as the signer only when the real certificate comes
    # first; with the twin first, the signature "does not verify" (0x80096004). A
    # twin made in the same second as the real one sorts either way, by its key:
    # make it again until it sorts after.
    while True:
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
                        "-subj", subject.strip(), "-set_serial", "0x" + serial,
                        "-addext", "extendedKeyUsage=codeSigning", "-keyout", key, "-out", twin],
                       check=True, capture_output=True)
        if der(real) < der(twin):
            break
    with open(certs, "wb") as out:
        for part in (twin, real):
            with open(part, "rb") as f:
                out.write(f.read())
    return certs, key


def der(cert):
    """The DER bytes of a PEM certificate file."""
    return subprocess.run(["openssl", "x509", "-in", cert, "-outform", "DER"], check=True,
                          capture_output=True).stdout


def certificate_fingerprint(cert):
    """The SHA-256 of the certificate's DER bytes as openssl prints it: "AB:CD:..."."""
    out = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-fingerprint", "-sha256"],
                         check=True, capture_output=True, text=True).stdout
    return out.strip().split("=", 1)[1]


def certificate_sha256(cert):
    """The SHA-256 of the certificate's DER bytes, 64 lowercase hex digits."""
    return certificate_fingerprint(cert).replace(":", "").lower()


def sign(certificate, source, target, nest=False):
    """Signs source into target with Authenticode, SHA-256, no timestamp; with nest,
    adds the signature beside the one source has (dual signing)."""
    cert, key = certificate
    if os.path.exists(target):  # osslsigncode writes only a new file
        os.remove(target)
    subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256"] +
                   (["-nest"] if nest else []) + ["-in", source, "-out", target], check=True, capture_output=True)


def with_one_byte_changed(image):
    """The image with one letter of its DOS stub's message changed: covered by the
    signature's digest, never run."""
    at = image.index(DOS_MESSAGE)
    return image[:at] + bytes([image[at] ^ 0x20]) + image[at + 1:]


def with_signature_garbled(image):
    """The image with the start of its PKCS#7 SignedData overwritten: a signature
    block that no library can parse."""
    offset, size, _ = security_directory(image)
    assert size > 24, "not signed"
    return image[:offset + 8] + b"\xff" * 16 + image[offset + 24:]


MESSAGE_DIGEST_OID = bytes.fromhex("06092a864886f70d010904")  # PKCS #9 messageDigest


def der_span(data, at):
    """Where the DER element at data[at:] lies, for changing it in place: (tag,
    where it starts, where its content starts, where it ends)."""
    tag, header, length = der_read(data, at)
    return tag, at, at + header, at + header + length


def der_spans(data, element):
    """The elements laid end to end in element's content."""
    children, at = [], element[2]
    while at < element[3]:
        children.append(der_span(data, at))
        at = children[-1][3]
    return children


def signature_parts(image):
    """Where a signed image's Authenticode signature keeps, as (start, end) in
    the image: the SpcIndirectDataContent's content (what the messageDigest
    attribute is the hash of), the image digest in it, the authenticated
    attributes (the whole element), the messageDigest value and the signer's
    encrypted digest (their contents)."""
    offset, _, _ = security_directory(image)
    content_info = der_span(image, offset + 8)
    signed_data = der_spans(image, der_spans(image, content_info)[1])[0]
    version, algorithms, contents, *_, signer_infos = der_spans(image, signed_data)
    indirect = der_spans(image, der_spans(image, contents)[1])[0]
    image_digest = der_spans(image, der_spans(image, indirect)[1])[1]
    signer = der_spans(image, der_spans(image, signer_infos)[0])
    attributes = next(field for field in signer if field[0] == 0xA0)
    encrypted = next(field for field in signer if field[0] == 0x04)
    for attribute in der_spans(image, attributes):
        oid, values = der_spans(image, attribute)
        if image[oid[1]:oid[3]] == MESSAGE_DIGEST_OID:
            message_digest = der_spans(image, values)[0]
    content = lambda element: (element[2], element[3])  # noqa: E731
    return {"indirect": content(indirect), "image digest": content(image_digest),
            "attributes": (attributes[1], attributes[3]), "message digest": content(message_digest),
            "encrypted digest": content(encrypted)}


def with_last_byte_flipped(image, span):
    return image[:span[1] - 1] + bytes([image[span[1] - 1] ^ 0x01]) + image[span[1]:]


def with_image_digest_resigned(image, certificate):
    """The signed image with the last byte of the image digest its signature
    holds flipped, and the signature made anew over it with certificate's key:
    messageDigest recomputed, the authenticated attributes signed again. Every
    check but the comparison of that digest with the image's own passes."""
    parts = signature_parts(image)
    image = with_last_byte_flipped(image, parts["image digest"])
    start, end = parts["message digest"]
    image = image[:start] + hashlib.sha256(image[slice(*parts["indirect"])]).digest() + image[end:]
    start, end = parts["attributes"]
    signed = b"\x31" + image[start + 1:end]  # signed as a SET OF, not under their [0] tag
    value = subprocess.run(["openssl", "dgst", "-sha256", "-sign", certificate[1]], input=signed, check=True,
                           capture_output=True).stdout
    start, end = parts["encrypted digest"]
    assert len(value) == end - start
    return image[:start] + value + image[end:]


def with_signature_value_flipped(image):
    """The signed image with the last byte of its signer's encrypted digest
    flipped: a signature no certificate's key made."""
    return with_last_byte_flipped(image, signature_parts(image)["encrypted digest"])


def security_directory(image):
    """(offset, size) of a PE32+ image's certificate table, and where the directory
    entry is."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    entry = pe + 24 + 112 + 4 * 8
    offset, size = struct.unpack_from("<II", image, entry)
    return offset, size, entry


def with_table(image, table, offset=None):
    """The signed image with its certificate table replaced by table, at offset
    (by default where the old one was) and the directory entry set to match; the
    digest does not cover either."""
    old_offset, old_size, entry = security_directory(image)
    offset = old_offset if offset is None else offset
    body = image[:old_offset] + image[old_offset + old_size:]
    image = body[:offset] + table + body[offset:]
    return image[:entry] + struct.pack("<II", offset, len(table)) + image[entry + 8:]


def certificate_table(image):
    offset, size, _ = security_directory(image)
    return image[offset:offset + size]


def table_variants(image):
    """A signed image with bytes beside its signature in the certificate table, as
    WinVerifyTrust lets them pass: {name: image}."""
    table = certificate_table(image)
    message = 4 + struct.unpack_from(">H", table, 10)[0]  # 30 82 LL LL: as osslsigncode writes it
    assert table[8:10] == b"\x30\x82"
    if len(table) - 8 - message < 2:  # no first padding byte apart from the last: make some
        table = struct.pack("<I", len(table) + 8) + table[4:] + bytes(8)
    first = 8 + message
    second = struct.pack("<IHH", 16, 0x200, 2) + bytes(8)
    return {
        "padding byte": with_table(image, table[:-1] + b"\x01"),
        "first padding byte": with_table(image, table[:first] + b"\x01" + table[first + 1:]),
        "bytes after the entry": with_table(image, table + b"EXTRA!!\0"),
        "two entries": with_table(image, table + second),
        "entry not at the end": with_table(image, table) + b"appended",
    }


def with_header_field(image, field, value):
    """The image with one field of its COFF or optional header set: "machine",
    "characteristics" or "subsystem"."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    at = {"machine": pe + 4, "characteristics": pe + 4 + 18, "subsystem": pe + 24 + 68}[field]
    return image[:at] + struct.pack("<H", value) + image[at + 2:]


def version_record(strings):
    """A VS_VERSIONINFO record whose one string table (U.S. English, Unicode)
    holds strings, a dict of keys and values, as windres lays it out."""
    def block(key, value=b"", value_length=0, text=True, children=()):
        head = struct.pack("<HHH", 0, value_length, 1 if text else 0) + (key + "\0").encode("utf-16-le")
        head += bytes(-len(head) % 4) + value
        body = b"".join(child + bytes(-len(child) % 4) for child in children)
        whole = head + bytes(-len(head) % 4 if body else 0) + body
        return struct.pack("<H", len(whole)) + whole[2:]
    table = [block(key, (value + "\0").encode("utf-16-le"), len(value) + 1) for key, value in strings.items()]
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x10000, 0x10000, 0, 0x10000, 0, 0x3F, 0, 4, 1, 0, 0, 0)
    return block("VS_VERSION_INFO", fixed, len(fixed), False,
                 [block("StringFileInfo", children=[block("040904B0", children=table)])])


def minimal_pe(version=None):
    """The smallest 64-bit console program that osslsigncode signs: headers and one
    section holding a ret; with version (a dict of version strings), a second
    section holding the version record as resource 1, as a program's resources
    hold it."""
    stub = DOS_MESSAGE + b".\r\r\n$"
    dos = b"MZ" + bytes(0x3A) + struct.pack("<I", 0x80) + stub + bytes(0x40 - len(stub))
    coff = struct.pack("<HHIIIHH", 0x8664, 1, 0, 0, 0, 240, 0x22)
    optional = struct.pack("<HBBIIIIIQIIHHHHHHIIIIHHQQQQII", 0x20B, 14, 0, 0x200, 0, 0, 0x1000, 0x1000,
                           0x140000000, 0x1000, 0x200, 6, 0, 0, 0, 6, 0, 0, 0x2000, 0x200, 0, 3, 0x8160,
                           0x100000, 0x1000, 0x100000, 0x1000, 0, 16) + bytes(16 * 8)
    section = b".text\0\0\0" + struct.pack("<IIIIIIHHI", 0x200, 0x1000, 0x200, 0x200, 0, 0, 0, 0, 0x60000020)
    headers = dos + b"PE\0\0" + coff + optional + section
    image = headers + bytes(0x200 - len(headers)) + b"\xc3" + bytes(0x1FF)
    return image if version is None else with_resources(image, version_record(version))


def with_resources(image, record):
    """minimal_pe's image with a .rsrc section at 0x2000 whose resource tree holds
    record as RT_VERSION 1, language 0x409."""
    def directory(entry_id, target):
        return struct.pack("<IIHHHHII", 0, 0, 0, 0, 0, 1, entry_id, target)
    tree = (directory(16, 0x80000018) + directory(1, 0x80000030) + directory(0x409, 0x48) +
            struct.pack("<IIII", 0x2000 + 0x58, len(record), 0, 0))
    rsrc = tree + bytes(0x58 - len(tree)) + record
    rsrc += bytes(-len(rsrc) % 0x200)
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    image = bytearray(image)
    struct.pack_into("<H", image, pe + 6, 2)                            # NumberOfSections
    struct.pack_into("<I", image, pe + 24 + 56, 0x2000 + len(rsrc) + -len(rsrc) % 0x1000)  # SizeOfImage
    struct.pack_into("<II", image, pe + 24 + 112 + 2 * 8, 0x2000, len(tree) + 8 + len(record))  # resources
    section = b".rsrc\0\0\0" + struct.pack("<IIIIIIHHI", len(rsrc), 0x2000, len(rsrc), len(image), 0, 0, 0, 0,
                                            0x40000040)
    at = pe + 24 + 240 + 40
    image[at:at + 40] = section
    return bytes(image) + rsrc



# Crafted signatures: the PKCS#7 message of a signed image taken apart and put
# back together, as no signing tool would make it.

def der_read(data, at=0):
    """(tag, header length, value length) of the DER element at offset at."""
    tag, first = data[at], data[at + 1]
    if first < 0x80:
        return tag, 2, first
    count = first & 0x7F
    return tag, 2 + count, int.from_bytes(data[at + 2:at + 2 + count], "big")


def der_children(value):
    """The elements a constructed element's value holds, each whole."""
    children, at = [], 0
    while at < len(value):
        _, header, length = der_read(value, at)
        children.append(value[at:at + header + length])
        at += header + length
    return children


def der_value(element):
    _, header, length = der_read(element)
    return element[header:header + length]


def der_element(tag, value):
    """An element of tag holding value, with its length in DER."""
    length = len(value)
    if length < 0x80:
        return bytes([tag, length]) + value
    size = length.to_bytes((length.bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(size)]) + size + value


def signed_data(image):
    """The SignedData's children of the image's signature: version, digest
    algorithms, content, certificates, ..., signer infos (the last)."""
    table = certificate_table(image)
    length = struct.unpack_from("<I", table, 0)[0]
    message = table[8:length]
    _, header, content_length = der_read(message)
    content_info = der_children(message[header:header + content_length])
    return der_children(der_value(der_value(content_info[1])))


def with_signed_data(image, children):
    """The image with its signature's SignedData made of children, padded to 8
    bytes in a certificate table of its own."""
    content_info = der_element(0x30, der_element(0x06, bytes.fromhex("2a864886f70d010702")) +
                       der_element(0xA0, der_element(0x30, b"".join(children))))
    entry = struct.pack("<IHH", 8 + len(content_info), 0x200, 2) + content_info
    return with_table(image, entry + bytes(-len(entry) % 8))


def with_two_signer_infos(image):
    """The signature with its one signer info twice over."""
    children = signed_data(image)
    signer = der_children(der_value(children[-1]))[0]
    return with_signed_data(image, children[:-1] + [der_element(0x31, signer + signer)])


def with_signer_info_of(image, other):
    """The image's signature with the signer info of other's, made by the same
    certificate over other's content: its messageDigest is not this content's."""
    return with_signed_data(image, signed_data(image)[:-1] + signed_data(other)[-1:])


def without_authenticated_attributes(image, certificate):
    """The image's signature made again by certificate's key straight over the
    signed content, with no authenticated attributes, as PKCS#7 allows and
    Authenticode does not."""
    children = signed_data(image)
    indirect = der_value(der_children(der_value(children[2]))[1])  # [0] EXPLICIT content
    signed_bytes = der_value(indirect)  # the SEQUENCE's content, without its tag and length
    signature = subprocess.run(["openssl", "dgst", "-sha256", "-sign", certificate[1]], input=signed_bytes,
                               check=True, capture_output=True).stdout
    signer_fields = der_children(der_value(der_children(der_value(children[-1]))[0]))
    # version, issuer and serial, digest algorithm, [0] attributes, encryption algorithm, digest
    kept = [field for field in signer_fields if field[0] != 0xA0 and field[0] != 0xA1]
    kept[-1] = der_element(0x04, signature)
    return with_signed_data(image, children[:-1] + [der_element(0x31, der_element(0x30, b"".join(kept)))])


def with_unsigned_attribute(image, oid, size):
    """The image's signature with one more unsigned attribute on its signer: oid
    (DER content bytes) with one OCTET STRING value of size bytes."""
    children = signed_data(image)
    infos = der_children(der_value(children[-1]))
    info = der_children(der_value(infos[0]))
    attribute = der_element(0x30, der_element(0x06, oid) + der_element(0x31, der_element(0x04, b"\x5a" * size)))
    if info[-1][0] == 0xA1:
        info[-1] = der_element(0xA1, der_value(info[-1]) + attribute)
    else:
        info.append(der_element(0xA1, attribute))
    infos[0] = der_element(0x30, b"".join(info))
    return with_signed_data(image, children[:-1] + [der_element(0x31, b"".join(infos))])


def with_extra_certificate(image, certificate_der):
    """The image's signature carrying one more certificate, after its own."""
    children = signed_data(image)
    at = next(i for i, child in enumerate(children) if child[0] == 0xA0)
    children[at] = der_element(0xA0, der_value(children[at]) + certificate_der)
    return with_signed_data(image, children)
