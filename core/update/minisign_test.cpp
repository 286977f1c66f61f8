#include "core/update/minisign.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/base/base64.h"
#include "core/base/files.h"
#include "core/testing/kit.h"

namespace vellicor::update {
namespace {

using testing::run_program;
using testing::ScratchDir;
using testing::write_file;

// Replaces line `index` (0-based) of a signature file.
std::string with_line(const std::string& file, std::size_t index, const std::string& line) {
  std::istringstream in(file);
  std::string out, current;
  for (std::size_t i = 0; std::getline(in, current); ++i) out += (i == index ? line : current) + "\n";
  return out;
}

std::string line_of(const std::string& file, std::size_t index) {
  std::istringstream in(file);
  std::string current;
  for (std::size_t i = 0; std::getline(in, current); ++i) {
    if (i == index) return current;
  }
  return {};
}

// "untrusted comment: minisign public key " and the key id's 16 hex digits.
constexpr std::size_t kCommentWithWholeId = 39 + 16;

// Keys made with the signing tool for this run only.
class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a", "b"}) {
      // The signing tool writes the key id in the comment without leading zeros; a key whose id
      // starts with zeros makes a shorter file than the 152-character setting a release key gives,
      // so such a key is made again.
      const auto pub = dir_ / (std::string(name) + ".pub");
      for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::remove(pub);
        std::filesystem::remove(dir_ / (std::string(name) + ".key"));
        auto made = run_program({"minisign", "-G", "-W", "-p", pub, "-s", dir_ / (std::string(name) + ".key")});
        ASSERT_EQ(made.exit_code, 0) << made.output;
        if (line_of(read_file_or_empty(pub), 0).size() == kCommentWithWholeId) break;
      }
    }
    write_file(dir_ / "package", package_);
  }

  // Signs the package with key `name` and gives the signature file.
  std::string sign(const std::string& name, bool legacy) {
    std::vector<std::string> argv = {"minisign", "-S",         "-s", dir_ / (name + ".key"), "-m", dir_ / "package",
                                     "-x",       dir_ / "sig", "-t", "release 0.2.1"};
    if (legacy) argv.push_back("-l");
    auto signed_ = run_program(argv);
    EXPECT_EQ(signed_.exit_code, 0) << signed_.output;
    return read_file_or_empty(dir_ / "sig");
  }

  std::string public_key_setting(const std::string& name) {
    return base64_encode(read_file_or_empty(dir_ / (name + ".pub")));
  }

  // What the signing tool itself says about the signature file and data.
  bool tool_accepts(const std::string& signature, const std::string& data) {
    write_file(dir_ / "check-sig", signature);
    write_file(dir_ / "check-data", data);
    auto checked = run_program(
        {"minisign", "-V", "-q", "-p", dir_ / "a.pub", "-x", dir_ / "check-sig", "-m", dir_ / "check-data"});
    return checked.exit_code == 0;
  }

  ScratchDir dir_;
  std::string package_ = std::string("package bytes\n\0\x01\x02 and more", 27);
};

TEST_F(MinisignTest, PublicKeySettingIsTheBase64OfTheKeyFile) {
  const std::string setting = public_key_setting("a");
  EXPECT_EQ(setting.size(), 152u);
  auto from_setting = parse_minisign_public_key(setting);
  auto from_file = parse_minisign_public_key(read_file_or_empty(dir_ / "a.pub"));
  auto from_line = parse_minisign_public_key(line_of(read_file_or_empty(dir_ / "a.pub"), 1));
  ASSERT_TRUE(from_setting) << from_setting.error();
  ASSERT_TRUE(from_file) << from_file.error();
  ASSERT_TRUE(from_line) << from_line.error();
  EXPECT_EQ(from_setting->key, from_file->key);
  EXPECT_EQ(from_setting->key, from_line->key);
  EXPECT_EQ(from_setting->key_id, from_line->key_id);
  for (const char* bad : {"", "not base64!", "aGVsbG8=", "untrusted comment: x\nRWQ=\n"}) {
    EXPECT_FALSE(parse_minisign_public_key(bad)) << bad;
  }
}

TEST_F(MinisignTest, SignatureTableAgreesWithTheSigningTool) {
  const std::string prehashed = sign("a", false);
  const std::string legacy = sign("a", true);
  const std::string other_key = sign("b", false);
  ASSERT_EQ(line_of(prehashed, 1).substr(0, 2), "RU");  // "ED" in base64
  ASSERT_EQ(line_of(legacy, 1).substr(0, 2), "RW");     // "Ed"

  std::string flipped = package_;
  flipped[3] ^= 0x01;

  // The other key's signature carrying key a's id: the id check passes, the signature must not.
  auto raw_other = base64_decode(line_of(other_key, 1)).value();
  auto raw_a = base64_decode(line_of(prehashed, 1)).value();
  raw_other.replace(2, 8, raw_a.substr(2, 8));
  const std::string other_key_own_id = with_line(other_key, 1, base64_encode(raw_other));

  // Key a's signature with another key id.
  std::string raw_wrong_id = raw_a;
  raw_wrong_id[5] ^= 0x40;
  const std::string wrong_id = with_line(prehashed, 1, base64_encode(raw_wrong_id));

  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    bool accepted;
    std::string error_part;
  };
  const std::vector<Case> cases = {
      {"prehashed", prehashed, package_, true, ""},
      {"legacy", legacy, package_, true, ""},
      {"prehashed with CRLF lines",
       [&] {
         std::string crlf;
         for (char ch : prehashed) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
         return crlf;
       }(),
       package_, true, ""},
      {"flipped byte", prehashed, flipped, false, "does not match the package"},
      {"flipped byte, legacy", legacy, flipped, false, "does not match the package"},
      {"different key", other_key, package_, false, "not with the update key"},
      {"different key under our key id", other_key_own_id, package_, false, "does not match the package"},
      {"wrong key id", wrong_id, package_, false, "not with the update key"},
      {"edited trusted comment", with_line(prehashed, 2, "trusted comment: release 9.9.9"), package_, false,
       "trusted comment"},
      {"edited trusted comment, legacy", with_line(legacy, 2, "trusted comment: release 0.2.2"), package_, false,
       "trusted comment"},
      {"empty", "", package_, false, "not a minisign signature"},
      {"truncated", line_of(prehashed, 0) + "\n" + line_of(prehashed, 1) + "\n", package_, false,
       "not a minisign signature"},
  };

  const auto key = parse_minisign_public_key(public_key_setting("a")).value();
  for (const Case& c : cases) {
    auto verified = verify_minisign(key, c.signature, c.data);
    EXPECT_EQ(verified.has_value(), c.accepted) << c.name;
    if (!verified) {
      EXPECT_NE(verified.error().find(c.error_part), std::string::npos) << c.name << ": " << verified.error();
    }
    EXPECT_EQ(tool_accepts(c.signature, c.data), c.accepted) << c.name << " (signing tool)";
  }
}

}  // namespace
}  // namespace vellicor::update
