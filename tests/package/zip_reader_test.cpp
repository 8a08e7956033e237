// Hand-built archives for what the zip tools never write.
#include <gtest/gtest.h>

#include "package/zip_reader.h"
#include "package_fixtures.h"

namespace {

const Bytes PACKAGE = MakePackage(BytesOf("setup.exe"), BytesOf("MZ installer"));

struct Search {
  ZipSearchOutcome outcome;
  Bytes package;
};

// The archive goes in by value: a fresh copy whose block is exactly its size, so
// AddressSanitizer sees any read past its end.
Search SearchIn(Bytes archive) {
  Bytes exact(archive.begin(), archive.end());
  ByteBuffer view = {exact.empty() ? nullptr : exact.data(), exact.size()};
  ByteBuffer package = {nullptr, 0};
  ZipPackageEntry entry;
  Search result = {SearchZipForPackage(view, package, &entry), Bytes()};
  if (result.outcome == ZIP_FOUND) {
    EXPECT_NE(package.data, nullptr);
    result.package.assign(package.data, package.data + package.length);
    EXPECT_EQ(entry.dataLength, package.length);
  } else {
    EXPECT_EQ(package.data, nullptr);
    EXPECT_EQ(package.length, 0u);
  }
  ByteBuffer again = {nullptr, 0};
  EXPECT_EQ(FindPackageInZip(view, again), result.outcome == ZIP_FOUND);
  ReleaseBuffer(again);
  ReleaseBuffer(package);
  return result;
}

Bytes EndRecord(uint16_t count, uint32_t directoryOffset) {
  Bytes record(22, 0);
  PutUint32(record, 0, 0x06054B50);
  PutUint16(record, 8, count);
  PutUint16(record, 10, count);
  PutUint32(record, 16, directoryOffset);
  return record;
}

Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Offsets of the first central header and of the end record in a MakeZip archive.
uint64_t EndRecordAt(const Bytes& zip) { return zip.size() - 22; }

TEST(FindPackageInZip, WhichEntryIsTaken) {
  struct Case {
    const char* what;
    std::vector<ZipEntrySpec> entries;
    ZipSearchOutcome outcome;
    Bytes taken;
  };
  const Bytes other = BytesOf("MZ other");
  const Case cases[] = {
      {"plain", {{"readme.txt", BytesOf("hi"), 0}, {"Tirvo.pak", PACKAGE, 0}}, ZIP_FOUND, PACKAGE},
      {"folder and case", {{"docs/TIRVO.PAK", PACKAGE, 0}}, ZIP_FOUND, PACKAGE},
      {"backslash separator", {{"a\\b\\tirvo.pak", PACKAGE, 0}}, ZIP_FOUND, PACKAGE},
      {"ten-byte last component", {{"xTirvo.pak", PACKAGE, 0}}, ZIP_NO_PACKAGE_ENTRY, Bytes()},
      {"name ending in a slash", {{"Tirvo.pak/", PACKAGE, 0}}, ZIP_NO_PACKAGE_ENTRY, Bytes()},
      {"deflated only", {{"Tirvo.pak", PACKAGE, 8}}, ZIP_ONLY_COMPRESSED, Bytes()},
      {"deflated, then stored", {{"Tirvo.pak", other, 8}, {"x/Tirvo.pak", PACKAGE, 0}}, ZIP_FOUND, PACKAGE},
      {"first stored one wins, sound or not", {{"Tirvo.pak", other, 0}, {"Tirvo.pak", PACKAGE, 0}}, ZIP_FOUND, other},
      {"stored, 0 bytes", {{"Tirvo.pak", Bytes(), 0}}, ZIP_FOUND, Bytes()},
  };
  for (const Case& c : cases) {
    Search found = SearchIn(MakeZip(c.entries));
    EXPECT_EQ(found.outcome, c.outcome) << c.what;
    EXPECT_EQ(found.package, c.taken) << c.what;
  }
}

TEST(FindPackageInZip, EndRecordSearch) {
  Bytes zip = MakeZip({{"Tirvo.pak", PACKAGE, 0}});
  uint64_t directory = EndRecordAt(zip) - (46 + 9);

  EXPECT_EQ(SearchIn(Bytes(zip.begin(), zip.begin() + 21)).outcome, ZIP_TOO_SHORT);
  EXPECT_EQ(SearchIn(EndRecord(0, 0)).outcome, ZIP_NO_ENTRIES);
  EXPECT_EQ(SearchIn(Bytes(100, 0)).outcome, ZIP_NO_END_RECORD);

  // The record nearest the end wins: one that counts the entry, one that counts none.
  Bytes counted = Joined(Bytes(zip.begin(), zip.end() - 22), EndRecord(1, static_cast<uint32_t>(directory)));
  EXPECT_EQ(SearchIn(Joined(counted, EndRecord(0, 0))).outcome, ZIP_NO_ENTRIES);
  Bytes emptyFirst = Joined(Bytes(zip.begin(), zip.end() - 22), EndRecord(0, 0));
  EXPECT_EQ(SearchIn(Joined(emptyFirst, EndRecord(1, static_cast<uint32_t>(directory)))).outcome, ZIP_FOUND);

  // 65,978 bytes after the record still leave it in the window; 65,979 do not.
  EXPECT_EQ(SearchIn(Joined(zip, Bytes(65978, 0))).outcome, ZIP_FOUND);
  EXPECT_EQ(SearchIn(Joined(zip, Bytes(65979, 0))).outcome, ZIP_NO_END_RECORD);
}

TEST(FindPackageInZip, OffsetsOutsideTheArchive) {
  std::vector<uint64_t> locals;
  const Bytes two = MakeZip({{"Tirvo.pak", PACKAGE, 0}, {"Tirvo.pak", PACKAGE, 0}}, Bytes(), &locals);
  const uint64_t firstHeader = EndRecordAt(two) - 2 * (46 + 9);
  struct Case {
    const char* what;
    uint64_t offset;
    bool wide;
    uint32_t value;
    ZipSearchOutcome outcome;
  };
  const Case cases[] = {
      // The first entry is broken; the second, sound one is taken.
      {"local header offset beyond the end", firstHeader + 42, true, 0xFFFFFFF0, ZIP_FOUND},
      {"local header offset just short of fitting", firstHeader + 42, true, static_cast<uint32_t>(two.size() - 29),
       ZIP_FOUND},
      {"data longer than the archive", firstHeader + 20, true, 0xFFFFFFFF, ZIP_FOUND},
      {"local signature wrong", locals[0], true, 0x04034B51, ZIP_FOUND},
      {"local name length beyond the end", locals[0] + 26, false, 0xFFFF, ZIP_FOUND},
      // The directory itself is broken: the walk ends.
      {"directory offset beyond the end", EndRecordAt(two) + 16, true, 0xFFFFFFFF, ZIP_BAD_DIRECTORY},
      {"central signature wrong", firstHeader, true, 0x02014B51, ZIP_BAD_DIRECTORY},
      {"central name beyond the end", firstHeader + 28, false, 0xFFFF, ZIP_BAD_DIRECTORY},
      {"more entries counted than present", EndRecordAt(two) + 10, false, 3, ZIP_FOUND},
  };
  for (const Case& c : cases) {
    Bytes zip = two;
    if (c.wide) {
      PutUint32(zip, c.offset, c.value);
    } else {
      PutUint16(zip, c.offset, c.value);
    }
    Search found = SearchIn(zip);
    EXPECT_EQ(found.outcome, c.outcome) << c.what;
    if (c.outcome == ZIP_FOUND) {
      EXPECT_EQ(found.package, PACKAGE) << c.what;
    }
  }

  // Both entries broken: every stored candidate failed on its data.
  Bytes zip = two;
  PutUint32(zip, locals[0], 0);
  PutUint32(zip, locals[1], 0);
  EXPECT_EQ(SearchIn(zip).outcome, ZIP_ENTRY_DATA_OUTSIDE);
  // A count beyond the entries present walks into the end record and stops there.
  zip = MakeZip({{"other.txt", PACKAGE, 0}});
  PutUint16(zip, EndRecordAt(zip) + 10, 2);
  EXPECT_EQ(SearchIn(zip).outcome, ZIP_BAD_DIRECTORY);
}

}  // namespace
