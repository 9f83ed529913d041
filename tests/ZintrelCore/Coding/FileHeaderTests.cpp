/*
 * Pins the 16-byte header at the start of a document, the version and type values stored in it,
 * and the text of the format errors. Expected bytes are written as literals and compared with what
 * write() gives, then read() must restore an equal header, so a change that breaks writer and
 * reader in the same way still shows up. The last tests go through real files in a temporary
 * folder, where format faults surface as FileFormatError and operating system faults as
 * filesystem_error.
 */
#include "ZintrelCore/Coding/FileHeader.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "ZintrelCore/Support/SerializationTestSupport.hpp"

namespace zintrel {
namespace {

using testing::hexBytes;
using testing::hexText;

// The failure recorded when no exception comes makes the test fail whatever is returned
// afterwards, so the EmptyFile at the end cannot pass for a genuine match.
FileFormatError::Case readError(std::span<const std::uint8_t> bytes) {
    try {
        FileHeader::read(bytes);
    } catch (const FileFormatError& error) {
        return error.value();
    }
    ADD_FAILURE() << "header read";
    return FileFormatError::EmptyFile{};
}

TEST(FileHeader, WritesTheDocumentedBytes) {
    // In order: four magic bytes, major and minor as little-endian 16-bit numbers, one type byte,
    // three zero bytes, then the checksum as a little-endian 32-bit number. 0x12345678 therefore
    // ends up as 78 56 34 12, and major 0x0102 in the second header as 02 01.
    const FileHeader header{FormatVersion{2, 0}, DocumentType::assembly, 0x12345678};
    EXPECT_EQ(hexText(header.write()), hexText(hexBytes("\"ZNTL\" 0200 0000 01 000000 78563412")));
    EXPECT_EQ(FileHeader::read(header.write()), header);
    const FileHeader other{FormatVersion{0x0102, 0xFFFF}, DocumentType::drawing, 0xFFFFFFFF};
    EXPECT_EQ(hexText(other.write()), hexText(hexBytes("\"ZNTL\" 0201 FFFF 02 000000 FFFFFFFF")));
    EXPECT_EQ(FileHeader::read(other.write()), other);
}

TEST(FileHeader, ChecksEmptinessThenLengthThenMagic) {
    EXPECT_EQ(readError({}), FileFormatError::Case(FileFormatError::EmptyFile{}));
    const Bytes valid = FileHeader{FormatVersion::current, DocumentType::part, 0}.write();
    for (std::size_t length = 1; length < FileHeader::size; ++length) {
        SCOPED_TRACE(length);
        EXPECT_EQ(readError(std::span(valid).first(length)),
                  FileFormatError::Case(FileFormatError::FileTooShort{}));
        // None of these bytes fits the magic, yet the answer is still FileTooShort, which shows
        // that length is tested before content.
        const Bytes junk(length, 0xAB);
        EXPECT_EQ(readError(junk), FileFormatError::Case(FileFormatError::FileTooShort{}));
    }
    for (std::size_t i = 0; i < 4; ++i) {
        Bytes wrongMagic = valid;
        // Flipping bit 0x20 swaps the case of an ASCII letter, so Z becomes z: the match is
        // case-sensitive at each of the four positions.
        wrongMagic[i] ^= 0x20;
        EXPECT_EQ(readError(wrongMagic), FileFormatError::Case(FileFormatError::InvalidMagicBytes{}));
    }
}

TEST(FileHeader, ReadsLeniently) {
    struct Case {
        std::uint8_t typeByte;
        DocumentType expected;
    };
    for (const Case c :
         {Case{0, DocumentType::part}, Case{1, DocumentType::assembly}, Case{2, DocumentType::drawing},
          Case{3, DocumentType::part}, Case{7, DocumentType::part}, Case{255, DocumentType::part}}) {
        SCOPED_TRACE(static_cast<int>(c.typeByte));
        Bytes bytes =
            hexBytes("\"ZNTL\" 0300 0100 00 ABCDEF 01000000 FFFF");  // reserved bytes set, payload after
        // Offset 8 follows four magic bytes and two 16-bit version numbers. Type values from 3 up
        // fall back to part. Version 3.1 passes although its major is above the current 2, so
        // read() itself does not reject newer versions.
        bytes[8] = c.typeByte;
        const FileHeader header = FileHeader::read(bytes);
        EXPECT_EQ(header.documentType, c.expected);
        EXPECT_EQ(header.version, (FormatVersion{3, 1}));
        EXPECT_EQ(header.crc32, 1u);
    }
}

// Unlike FileHeader::read, which turns an unknown type byte into part, this conversion answers
// nullopt, so a caller can tell an unknown value from a real part.
TEST(DocumentType, ComesFromRawValuesBelowThree) {
    EXPECT_EQ(documentTypeFromRawValue(0), DocumentType::part);
    EXPECT_EQ(documentTypeFromRawValue(1), DocumentType::assembly);
    EXPECT_EQ(documentTypeFromRawValue(2), DocumentType::drawing);
    EXPECT_EQ(documentTypeFromRawValue(3), std::nullopt);
    EXPECT_EQ(documentTypeFromRawValue(255), std::nullopt);
    EXPECT_EQ(rawValue(DocumentType::drawing), 2);
}

TEST(FormatVersion, DescribesAndSerialisesItself) {
    EXPECT_EQ(FormatVersion::current, (FormatVersion{2, 0}));
    EXPECT_EQ(FormatVersion::current.description(), "2.0");
    EXPECT_EQ((FormatVersion{1, 3}).description(), "1.3");
    EXPECT_EQ((FormatVersion{0, 5}).description(), "0.5");
    EXPECT_EQ((FormatVersion{65535, 10}).description(), "65535.10");
    EXPECT_EQ(JSONEncoder().encode(FormatVersion{2, 0}), R"({"major":2,"minor":0})");
}

TEST(FileFormatError, DescribesEachCase) {
    const auto text = [](FileFormatError::Case c) { return FileFormatError(std::move(c)).description(); };
    EXPECT_EQ(text(FileFormatError::CrcMismatch{1, 2}), "File is corrupted (CRC32 checksum mismatch)");
    // The message names only the major of the required version, so {3, 1} gives 3.x.
    // DecodingFailed below prints both numbers, 2.4, and leaves out the text of the wrapped
    // exception.
    EXPECT_EQ(text(FileFormatError::HigherMajorVersion{{3, 1}, FormatVersion::current}),
              "This file requires Zintrel version 3.x or later (current: 2.0)");
    EXPECT_EQ(
        text(FileFormatError::DecodingFailed{{2, 4}, std::make_exception_ptr(std::runtime_error("x"))}),
        "This file was created with a newer version of Zintrel (2.4). Please update Zintrel to open it.");
    EXPECT_EQ(text(FileFormatError::InvalidMagicBytes{}), "Not a valid Zintrel file (invalid magic bytes)");
    EXPECT_EQ(text(FileFormatError::FileTooShort{}), "File is truncated or not a valid Zintrel file");
    EXPECT_EQ(text(FileFormatError::EmptyFile{}), "File is empty and not a valid Zintrel file");
    const FileFormatError mismatch(FileFormatError::CrcMismatch{0xDEAD, 0xBEEF});
    EXPECT_EQ(std::get<FileFormatError::CrcMismatch>(mismatch.value()).computed, 0xBEEFu);
}

// Gives each test a folder of its own. Process id and test name are part of the path, so test
// processes running side by side do not write into or delete each other's files.
class ReadFileHeader : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("zintrel-header-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path file(const std::string& name, const Bytes& bytes) const {
        const std::filesystem::path path = folder_ / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // The stream is closed as the function returns, which flushes it, so the caller gets the
        // path of a complete file.
        return path;
    }

    std::filesystem::path folder_;
};

TEST_F(ReadFileHeader, ReadsOnlyTheHeader) {
    Bytes bytes = FileHeader{FormatVersion{2, 0}, DocumentType::drawing, 0xCAFE}.write();
    bytes.resize(100000, 0x5A);  // a payload whose CRC is not checked
    EXPECT_EQ(readFileHeader(file("doc.zdrawing", bytes)),
              (FileHeader{FormatVersion{2, 0}, DocumentType::drawing, 0xCAFE}));
}

TEST_F(ReadFileHeader, ReportsEmptyShortAndMissingFiles) {
    try {
        readFileHeader(file("empty.zpart", {}));
        ADD_FAILURE() << "empty file read";
    } catch (const FileFormatError& error) {
        EXPECT_EQ(error.value(), FileFormatError::Case(FileFormatError::EmptyFile{}));
    }
    try {
        readFileHeader(file("short.zpart", hexBytes("\"ZNTL\" 0200")));
        ADD_FAILURE() << "short file read";
    } catch (const FileFormatError& error) {
        EXPECT_EQ(error.value(), FileFormatError::Case(FileFormatError::FileTooShort{}));
    }
    try {
        readFileHeader(folder_ / "missing.zpart");
        ADD_FAILURE() << "missing file read";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::error_code(ENOENT, std::system_category()));
        EXPECT_EQ(error.path1(), folder_ / "missing.zpart");
    }
    try {
        // On Linux a folder can be opened for reading and then refuses the read itself, so this
        // covers a failure that comes after a successful open.
        readFileHeader(folder_);
        ADD_FAILURE() << "folder read";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::error_code(EISDIR, std::system_category()));
    }
}

}  // namespace
}  // namespace zintrel
