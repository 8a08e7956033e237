// Archives made by the real tools: Info-ZIP (stored and deflated, with its
// extra fields, which differ between the local and the central headers) and
// Python's zipfile (with the longest comment an end record can carry).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <fstream>
#include <iterator>
#include <string>

#include "package/zip_reader.h"
#include "package_fixtures.h"

namespace {

class ZipToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tirvo-zip-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // Compressible, so that zip -9 really deflates it.
    package_ = MakePackage(BytesOf("setup.exe"), BytesOf("MZ" + std::string(5000, 'a')));
    Write("Tirvo.pak", package_);
    Write("readme.txt", BytesOf("read me"));
  }
  void TearDown() override { Run("rm -rf '" + folder_ + "'"); }

  void Write(const std::string& name, const Bytes& bytes) {
    std::ofstream out(folder_ + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void Run(const std::string& command) {
    ASSERT_EQ(system(("cd '" + folder_ + "' && " + command).c_str()), 0) << command;
  }
  ZipSearchOutcome Search(const std::string& zipName, Bytes* found) {
    std::ifstream in(folder_ + "/" + zipName, std::ios::binary);
    Bytes archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ByteBuffer view = ViewOf(archive);
    ByteBuffer package = {nullptr, 0};
    ZipSearchOutcome outcome = SearchZipForPackage(view, package, nullptr);
    found->assign(package.data, package.data + package.length);
    ReleaseBuffer(package);
    return outcome;
  }

  std::string folder_;
  Bytes package_;
};

TEST_F(ZipToolsTest, InfoZipStoredIsTaken) {
  Run("mkdir docs && cp Tirvo.pak docs/TIRVO.PAK && zip -q -0 stored.zip readme.txt docs/TIRVO.PAK");
  Bytes found;
  EXPECT_EQ(Search("stored.zip", &found), ZIP_FOUND);
  EXPECT_EQ(found, package_);
}

TEST_F(ZipToolsTest, InfoZipDeflatedIsSkipped) {
  Run("zip -q -9 deflated.zip Tirvo.pak readme.txt");
  Bytes found;
  EXPECT_EQ(Search("deflated.zip", &found), ZIP_ONLY_COMPRESSED);
  EXPECT_TRUE(found.empty());
  // A stored copy added later, under a folder, is the one taken.
  Run("mkdir sub && cp Tirvo.pak sub/ && zip -q -0 deflated.zip sub/Tirvo.pak");
  EXPECT_EQ(Search("deflated.zip", &found), ZIP_FOUND);
  EXPECT_EQ(found, package_);
}

TEST_F(ZipToolsTest, PythonStoredWithLongestComment) {
  Run("python3 -c \"import zipfile; z = zipfile.ZipFile('comment.zip', 'w', zipfile.ZIP_STORED); "
      "z.write('readme.txt'); z.write('Tirvo.pak'); z.comment = b'c' * 65535; z.close()\"");
  Bytes found;
  EXPECT_EQ(Search("comment.zip", &found), ZIP_FOUND);
  EXPECT_EQ(found, package_);
}

}  // namespace
