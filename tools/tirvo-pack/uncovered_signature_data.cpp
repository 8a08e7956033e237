#include "uncovered_signature_data.h"

#include <map>
#include <set>

#include "package/certificate_table.h"
#include "sizes.h"
#include "utf8.h"

namespace {

const unsigned char DER_INTEGER = 0x02;
const unsigned char DER_OID = 0x06;
const unsigned char DER_SEQUENCE = 0x30;
const unsigned char DER_SET = 0x31;
const unsigned char CONTEXT_0 = 0xA0;  // [0], constructed
const unsigned char CONTEXT_1 = 0xA1;  // [1], constructed

const char SIGNED_DATA[] = "1.2.840.113549.1.7.2";
const char COMMON_NAME[] = "2.5.4.3";
const char COUNTERSIGNATURE[] = "1.2.840.113549.1.9.6";
// The unsigned attributes a signature carries by its nature: a countersignature,
// an RFC 3161 timestamp (Authenticode's and the CMS one), a nested signature.
const char* const EXPECTED_ATTRIBUTES[] = {
    COUNTERSIGNATURE,
    "1.3.6.1.4.1.311.3.3.1",
    "1.2.840.113549.1.9.16.2.14",
    "1.3.6.1.4.1.311.2.4.1",
};

// One DER element: its whole encoding, and its content.
struct Der {
  unsigned char tag;
  const unsigned char* start;
  uint64_t total;
  const unsigned char* content;
  uint64_t length;
};

bool ReadDer(const unsigned char* at, const unsigned char* end, Der& der) {
  if (end - at < 2 || (at[0] & 0x1F) == 0x1F) return false;
  uint64_t header = 2;
  uint64_t length = at[1];
  if (length & 0x80) {
    uint32_t octets = length & 0x7F;
    if (octets == 0 || octets > 4 || uint64_t(end - at) < 2 + octets) return false;
    length = 0;
    for (uint32_t i = 0; i < octets; ++i) length = length << 8 | at[2 + i];
    header += octets;
  }
  if (uint64_t(end - at) - header < length) return false;
  der = Der{at[0], at, header + length, at + header, length};
  return true;
}

// The elements inside a constructed one; false when they do not fill it exactly.
bool Children(const Der& parent, std::vector<Der>& children) {
  children.clear();
  const unsigned char* end = parent.content + parent.length;
  for (const unsigned char* at = parent.content; at < end;) {
    Der child;
    if (!ReadDer(at, end, child)) return false;
    children.push_back(child);
    at += child.total;
  }
  return true;
}

// "1.2.840…" from an OBJECT IDENTIFIER's content.
std::string DottedOid(const Der& oid) {
  std::string dotted;
  uint64_t value = 0;
  bool first = true;
  for (uint64_t i = 0; i < oid.length; ++i) {
    value = value << 7 | (oid.content[i] & 0x7F);
    if (oid.content[i] & 0x80) continue;
    if (first) {
      uint64_t top = value < 80 ? value / 40 : 2;
      dotted = std::to_string(top) + "." + std::to_string(value - top * 40);
      first = false;
    } else {
      dotted += "." + std::to_string(value);
    }
    value = 0;
  }
  return dotted;
}

bool IsOid(const Der& der, const char* dotted) { return der.tag == DER_OID && DottedOid(der) == dotted; }

// Who a signer info names as its signer: an issuer and a serial number.
struct SignerId {
  Der issuer;
  Der serial;
};

struct Certificate {
  Der whole;
  Der serial;
  Der issuer;
  Der subject;
  bool onChain;
};

bool ReadCertificate(const Der& whole, Certificate& certificate) {
  std::vector<Der> parts, tbs;
  if (whole.tag != DER_SEQUENCE || !Children(whole, parts) || parts.empty() || !Children(parts[0], tbs)) {
    return false;
  }
  size_t at = !tbs.empty() && tbs[0].tag == CONTEXT_0 ? 1 : 0;  // the version, when not v1
  if (tbs.size() < at + 5 || tbs[at].tag != DER_INTEGER) return false;
  certificate = Certificate{whole, tbs[at], tbs[at + 2], tbs[at + 4], false};
  return true;
}

// The first common name in a Name, or "".
std::string CommonName(const Der& name) {
  std::vector<Der> sets, attributes, pair;
  if (!Children(name, sets)) return "";
  for (const Der& set : sets) {
    if (!Children(set, attributes)) continue;
    for (const Der& attribute : attributes) {
      if (Children(attribute, pair) && pair.size() == 2 && IsOid(pair[0], COMMON_NAME)) {
        return std::string(reinterpret_cast<const char*>(pair[1].content), pair[1].length);
      }
    }
  }
  return "";
}

bool Expected(const std::string& oid) {
  for (const char* expected : EXPECTED_ATTRIBUTES) {
    if (oid == expected) return true;
  }
  return false;
}

// The signer a signer info names, or false when it names none by issuer and serial.
bool ReadSignerId(const Der& info, std::vector<Der>& fields, SignerId& signer) {
  std::vector<Der> issuerAndSerial;
  if (!Children(info, fields) || fields.size() < 2 || !Children(fields[1], issuerAndSerial) ||
      issuerAndSerial.size() != 2) {
    return false;
  }
  signer = SignerId{issuerAndSerial[0], issuerAndSerial[1]};
  return true;
}

// A signer info's signer, and its unsigned attributes: the unexpected ones are
// listed, and the signers of its countersignatures join the signers whose chains
// count (their own attributes are theirs, and not looked into).
void ReadSignerInfo(const Der& info, std::vector<SignerId>& signers, std::vector<UncoveredPart>& parts) {
  std::vector<Der> fields, attributes, attribute, values, countersignerFields;
  SignerId signer;
  if (!ReadSignerId(info, fields, signer)) return;
  signers.push_back(signer);
  if (fields.back().tag != CONTEXT_1 || !Children(fields.back(), attributes)) return;
  for (const Der& one : attributes) {
    if (!Children(one, attribute) || attribute.size() != 2 || attribute[0].tag != DER_OID) continue;
    std::string oid = DottedOid(attribute[0]);
    if (!Expected(oid)) {
      parts.push_back(UncoveredPart{"an unsigned attribute " + oid, one.total});
    } else if (oid == COUNTERSIGNATURE && Children(attribute[1], values)) {
      for (const Der& countersigner : values) {
        if (ReadSignerId(countersigner, countersignerFields, signer)) signers.push_back(signer);
      }
    }
  }
}

std::string Bytes(const Der& der) { return std::string(reinterpret_cast<const char*>(der.start), der.total); }

// Marks the certificates of the signers and, one issuer at a time, those above
// them. Each certificate is looked at once, by its subject, so that a message of
// many certificates costs no more than sorting them.
void MarkChains(std::vector<Certificate>& certificates, const std::vector<SignerId>& signers) {
  std::multimap<std::string, size_t> bySubject;
  std::set<std::string> signerIds;
  for (size_t i = 0; i < certificates.size(); ++i) bySubject.emplace(Bytes(certificates[i].subject), i);
  for (const SignerId& signer : signers) signerIds.insert(Bytes(signer.issuer) + Bytes(signer.serial));
  std::vector<size_t> found;
  for (size_t i = 0; i < certificates.size(); ++i) {
    if (signerIds.count(Bytes(certificates[i].issuer) + Bytes(certificates[i].serial)) != 0) {
      certificates[i].onChain = true;
      found.push_back(i);
    }
  }
  while (!found.empty()) {
    std::string issuer = Bytes(certificates[found.back()].issuer);
    found.pop_back();
    auto parents = bySubject.equal_range(issuer);
    for (auto parent = parents.first; parent != parents.second; ++parent) {
      if (certificates[parent->second].onChain) continue;
      certificates[parent->second].onChain = true;
      found.push_back(parent->second);
    }
  }
}

}  // namespace

std::vector<UncoveredPart> FindUncoveredParts(const unsigned char* pkcs7, uint64_t length) {
  std::vector<UncoveredPart> parts;
  Der message;
  std::vector<Der> outer, inner, fields;
  if (!ReadDer(pkcs7, pkcs7 + length, message) || !Children(message, outer) || outer.size() != 2 ||
      !IsOid(outer[0], SIGNED_DATA) || outer[1].tag != CONTEXT_0 || !Children(outer[1], inner) ||
      inner.size() != 1 || !Children(inner[0], fields)) {
    return parts;
  }
  std::vector<Certificate> certificates;
  std::vector<SignerId> signers;
  std::vector<Der> list;
  // version, digest algorithms, content, then [0] certificates, [1] CRLs, signer infos.
  for (size_t i = 3; i < fields.size(); ++i) {
    if (!Children(fields[i], list)) continue;
    if (fields[i].tag == CONTEXT_0) {
      for (const Der& der : list) {
        Certificate certificate;
        if (ReadCertificate(der, certificate)) certificates.push_back(certificate);
      }
    } else if (fields[i].tag == DER_SET) {
      for (const Der& info : list) ReadSignerInfo(info, signers, parts);
    }
  }
  MarkChains(certificates, signers);
  for (const Certificate& certificate : certificates) {
    if (certificate.onChain) continue;
    std::string name = CommonName(certificate.subject);
    parts.push_back(UncoveredPart{"a certificate " + (name.empty() ? std::string("without a common name")
                                                                       : "of \"" + name + "\"") +
                                      " on no signer's chain",
                                  certificate.whole.total});
  }
  return parts;
}

std::vector<std::string> UncoveredSignatureWarnings(const unsigned char* image, uint64_t length) {
  std::vector<std::string> warnings;
  const unsigned char* pkcs7 = nullptr;
  uint32_t pkcs7Length = 0;
  if (CheckCertificateTable(image, length, pkcs7, pkcs7Length) != TABLE_SIGNATURE_ONLY) return warnings;
  for (const UncoveredPart& part : FindUncoveredParts(pkcs7, pkcs7Length)) {
    warnings.push_back("the installer's signature carries " + EscapeForTerminal(part.what) + ", " +
                       DescribeSize(part.bytes) +
                       " that the signature does not cover (Windows and the launcher accept it)");
  }
  return warnings;
}
