#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <random>
#include <thread>

#include "FilesTestSupport.hpp"
#include "ZintrelCore/Base/CRC32.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Files/AtomicWrite.hpp"
#include "ZintrelCore/Support/ErrorTestSupport.hpp"

namespace zintrel {
namespace {

using filestest::readBytes;
using filestest::TempFolder;
using filestest::writeBytes;
namespace fs = std::filesystem;

std::optional<FileFormatError::Case> loadError(std::span<const std::uint8_t> bytes) {
    return errortest::thrownCase<FileFormatError>([&] { FileIOActor::loadBytes(bytes); });
}

// A file of the given version and type byte over the payload, with the payload's right CRC.
Bytes fileWithHeader(FormatVersion version, std::uint8_t typeByte, std::span<const std::uint8_t> payload) {
    Bytes bytes = FileHeader{version, DocumentType::part, CRC32::compute(payload)}.write();
    bytes[8] = typeByte;
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

Bytes payloadOf(const DOdi::DocumentV1_0& document) { return PayloadEncoder().encode(document); }

TEST(FileIOActorTest, EveryKindRoundTripsAndSavesTheSameBytesAgain) {
    const std::vector<std::pair<DOdi::DocumentV1_0, std::uint8_t>> cases = {
        {filestest::partDocument(), 0}, {filestest::assemblyDocument(), 1}, {filestest::drawingDocument(), 2}};
    for (const auto& [document, typeByte] : cases) {
        SCOPED_TRACE(document.metadata.name);
        TempFolder folder;
        const fs::path target = folder / "Doc.zpart";
        FileIOActor actor;
        actor.save(document, target);
        const Bytes first = readBytes(target);
        ASSERT_GT(first.size(), FileHeader::size);
        const std::vector<std::uint8_t> header(first.begin(), first.begin() + 12);
        EXPECT_EQ(header, (std::vector<std::uint8_t>{'Z', 'N', 'T', 'L', 2, 0, 0, 0, typeByte, 0, 0, 0}));
        const std::span<const std::uint8_t> payload(first.data() + 16, first.size() - 16);
        const std::uint32_t crc = CRC32::compute(payload);
        EXPECT_EQ(std::vector<std::uint8_t>(first.begin() + 12, first.begin() + 16),
                  (std::vector<std::uint8_t>{static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                                             static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)}));

        const FileIOActor::LoadResult loaded = actor.load(target);
        EXPECT_EQ(loaded.document, document);
        EXPECT_FALSE(loaded.migrationNeeded);
        EXPECT_EQ(loaded.sourceVersion, (FormatVersion{2, 0}));
        EXPECT_EQ(actor.readHeader(target), (FileHeader{{2, 0}, *documentTypeFromRawValue(typeByte), crc}));

        FileIOActor().saveSync(loaded.document, target);
        EXPECT_EQ(readBytes(target), first);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"Doc.zpart"});
    }
}

// A snapshot sharing a document's content is written byte for byte as the document itself: a part
// with the document's metadata, and a whole assembly or drawing document under other metadata.
TEST(FileIOActorTest, ASnapshotIsWrittenAsTheDocumentItStandsFor) {
    TempFolder folder;
    const DOdi::DocumentV1_0 part = filestest::partDocument("Snapshot");
    const DOdi::DocumentMetadata metadata = DOdi::newDocumentMetadata("Other metadata", Date(700000005.5));
    const DOdi::DocumentV1_0 assembly = filestest::assemblyDocument();  // fresh ids each time it is made
    struct Case {
        const char* name;
        SaveSnapshot snapshot;
        DOdi::DocumentV1_0 document;
    };
    const std::vector<Case> cases = {
        {"part", {part.metadata, std::make_shared<const DOdi::PartV1_0>(std::get<DOdi::PartV1_0>(part.content))}, part},
        {"assembly", {metadata, std::make_shared<const DOdi::DocumentV1_0>(assembly)}, {metadata, assembly.content}},
        {"drawing", {metadata, std::make_shared<const DOdi::DocumentV1_0>(filestest::drawingDocument())},
         {metadata, DOdi::Drawing{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path fromSnapshot = folder / (std::string(c.name) + "-snapshot");
        const fs::path fromDocument = folder / (std::string(c.name) + "-document");
        const FileIOActor::SavedFile written = FileIOActor().save(c.snapshot, fromSnapshot);
        FileIOActor().save(c.document, fromDocument);
        EXPECT_EQ(FileIOActor().load(fromSnapshot).document, FileIOActor().load(fromDocument).document);
        EXPECT_EQ(readBytes(fromSnapshot), readBytes(fromDocument));
        EXPECT_EQ(written.payloadCrc, FileIOActor().load(fromSnapshot).payloadCrc);
        EXPECT_EQ(written.file, *FileIdentity::of(fromSnapshot));
    }
}

TEST(FileIOActorTest, AFlippedPayloadByteIsACrcMismatchWithBothValues) {
    const Bytes original = FileIOActor::fileBytes(filestest::assemblyDocument());
    const std::uint32_t stored = CRC32::compute(std::span(original).subspan(16));
    for (const std::size_t offset : {std::size_t{16}, original.size() / 2, original.size() - 1}) {
        Bytes damaged = original;
        damaged[offset] ^= 0x01;
        const std::uint32_t computed = CRC32::compute(std::span(damaged).subspan(16));
        EXPECT_EQ(loadError(damaged), FileFormatError::Case(FileFormatError::CrcMismatch{stored, computed}))
            << "offset " << offset;
    }
}

// Loading from disk checks the CRC-32 piece by piece as the file is read; a file of several pieces
// must give the checksum of the whole payload, damaged in its first piece, on a piece boundary
// (the reads take a mebibyte at a time) or in its last.
TEST(FileIOActorTest, ALargeFileIsCheckedWholeAsItIsRead) {
    TempFolder folder;
    const fs::path target = folder / "Large.zpart";
    const auto document = filestest::meshPartDocument(150'000);
    FileIOActor().save(document, target);
    const Bytes original = readBytes(target);
    ASSERT_GT(original.size(), std::size_t{3} << 20);
    EXPECT_EQ(FileIOActor().load(target).document, document);
    const std::uint32_t stored = CRC32::compute(std::span(original).subspan(16));
    constexpr std::size_t mebibyte = std::size_t{1} << 20;
    for (const std::size_t offset : {std::size_t{16}, mebibyte - 1, mebibyte, 2 * mebibyte + 7, original.size() - 1}) {
        Bytes damaged = original;
        damaged[offset] ^= 0x80;
        writeBytes(target, damaged);
        const std::uint32_t computed = CRC32::compute(std::span(damaged).subspan(16));
        EXPECT_EQ(errortest::thrownCase<FileFormatError>([&] { FileIOActor().load(target); }),
                  FileFormatError::Case(FileFormatError::CrcMismatch{stored, computed}))
            << "offset " << offset;
    }
}

TEST(FileIOActorTest, EveryTruncationFailsWithATypedError) {
    for (const auto& document : {filestest::drawingDocument(), filestest::assemblyDocument()}) {
        const Bytes whole = FileIOActor::fileBytes(document);
        for (std::size_t length = 0; length < whole.size(); ++length) {
            const std::span<const std::uint8_t> cut(whole.data(), length);
            const auto error = loadError(cut);
            ASSERT_TRUE(error.has_value()) << "length " << length;
            if (length == 0) {
                EXPECT_TRUE(std::holds_alternative<FileFormatError::EmptyFile>(*error));
            } else if (length < 16) {
                EXPECT_TRUE(std::holds_alternative<FileFormatError::FileTooShort>(*error)) << length;
            } else {
                EXPECT_TRUE(std::holds_alternative<FileFormatError::CrcMismatch>(*error)) << length;
            }
            // With the checksum made right, the decoder itself must refuse the cut payload.
            if (length >= 16) {
                const Bytes fixed = fileWithHeader({2, 0}, 0, cut.subspan(16));
                EXPECT_THROW(FileIOActor::loadBytes(fixed), DecodingError) << "length " << length;
            }
        }
    }
}

TEST(FileIOActorTest, HeaderCasesAreCheckedInOrderAndTheContentDecidesTheKind) {
    const Bytes garbage = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x17};
    Bytes newer = FileHeader{{3, 0}, DocumentType::part, 12345}.write();
    newer.insert(newer.end(), garbage.begin(), garbage.end());
    EXPECT_EQ(loadError(newer), FileFormatError::Case(FileFormatError::HigherMajorVersion{{3, 0}, {2, 0}}));
    try {
        FileIOActor::loadBytes(newer);
    } catch (const FileFormatError& error) {
        EXPECT_NE(error.description().find("version 3.x or later"), std::string::npos) << error.description();
    }

    try {
        FileIOActor::loadBytes(fileWithHeader({0, 5}, 0, payloadOf(filestest::drawingDocument())));
        ADD_FAILURE() << "version 0.5 loaded";
    } catch (const FileFormatError& error) {
        const auto& failed = std::get<FileFormatError::DecodingFailed>(error.value());
        EXPECT_EQ(failed.version, (FormatVersion{0, 5}));
        try {
            std::rethrow_exception(failed.underlying);
        } catch (const PlatformError& platform) {
            EXPECT_EQ(platform.domain(), "FileIOActor");
            EXPECT_EQ(platform.code(), 1);
            EXPECT_EQ(platform.description(), "Migration from version 0.5 not yet implemented");
        }
    }

    const Bytes broken = {0x01, 0x02, 0x03};
    EXPECT_THROW(FileIOActor::loadBytes(fileWithHeader({2, 0}, 0, broken)), DecodingError);
    try {
        FileIOActor::loadBytes(fileWithHeader({2, 1}, 0, broken));
        ADD_FAILURE() << "broken 2.1 payload loaded";
    } catch (const FileFormatError& error) {
        const auto& failed = std::get<FileFormatError::DecodingFailed>(error.value());
        EXPECT_EQ(failed.version, (FormatVersion{2, 1}));
        EXPECT_THROW(std::rethrow_exception(failed.underlying), DecodingError);
    }

    // A type byte saying drawing (or an unknown one) over an assembly's payload, under 2.3.
    const DOdi::DocumentV1_0 assembly = filestest::assemblyDocument();
    for (const std::uint8_t typeByte : {std::uint8_t{2}, std::uint8_t{7}}) {
        const auto loaded = FileIOActor::loadBytes(fileWithHeader({2, 3}, typeByte, payloadOf(assembly)));
        EXPECT_EQ(loaded.document, assembly);
        EXPECT_EQ(loaded.sourceVersion, (FormatVersion{2, 3}));
    }
}

TEST(FileIOActorTest, PlatformFailuresOfLoadPassThrough) {
    TempFolder folder;
    FileIOActor actor;
    EXPECT_THROW(actor.load(folder / "missing.zpart"), fs::filesystem_error);
    EXPECT_THROW(actor.load(folder.path()), fs::filesystem_error);
    EXPECT_THROW(actor.readHeader(folder / "missing.zpart"), fs::filesystem_error);
    // A FIFO without a writer fails at once instead of holding the actor until one appears.
    const fs::path fifo = folder / "pipe.zpart";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(actor.load(fifo), fs::filesystem_error);
}

TEST(FileIOActorTest, LeftoverTempAndAbandonedScratchFilesAreCleanedAndLinksAtThemNotFollowed) {
    TempFolder folder;
    const fs::path target = folder / "Gear.zpart";
    const fs::path outside = folder / "outside.txt";
    writeBytes(outside, Bytes(std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    // A planted link at the fallback name, an abandoned scratch of a process that has ended, and
    // the scratch of a process still running.
    fs::create_symlink(outside, folder / ".Gear.zpart.tmp");
    pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::string abandoned = ".Other.zpart.scratch-" + std::to_string(ended) + "-00ff";
    const std::string live = ".Other.zpart.scratch-" + std::to_string(::getppid()) + "-00ff";
    writeBytes(folder / abandoned, Bytes(std::vector<std::uint8_t>{1}));
    writeBytes(folder / live, Bytes(std::vector<std::uint8_t>{1}));

    const auto document = filestest::drawingDocument();
    FileIOActor().save(document, target);
    EXPECT_EQ(FileIOActor().load(target).document, document);
    EXPECT_EQ(readBytes(outside), Bytes(std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{live, "Gear.zpart", "outside.txt"}));

    // A link at the target's name is the user's way to the file it names: the document goes there
    // and the link stays (a link at the fallback name above was not followed).
    fs::remove(target);
    fs::create_symlink(outside, target);
    FileIOActor().save(document, target);
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(FileIOActor().load(outside).document, document);
}

// A document opened through a symbolic link is saved into the file the link leads to: the link
// stays a link (its other users see the save), and no scratch or temporary file is left in either
// folder. Links relative to their own folder, absolute ones and chains of links are followed.
TEST(FileIOActorTest, SavingThroughASymbolicLinkWritesTheFileItLeadsTo) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link name -> what it holds
        std::string opened;
    };
    const std::vector<Case> cases = {
        {"relative link", {{"Link.zpart", "real/Part.zpart"}}, "Link.zpart"},
        {"absolute link", {{"Link.zpart", "@/real/Part.zpart"}}, "Link.zpart"},
        {"chain of links", {{"Link.zpart", "real/Part.zpart"}, {"Chain.zpart", "Link.zpart"}}, "Chain.zpart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        fs::create_directories(folder / "real");
        const fs::path file = folder / "real" / "Part.zpart";
        FileIOActor().save(filestest::partDocument("Old"), file);
        for (const auto& [name, target] : c.links) {
            fs::create_symlink(target.starts_with("@") ? (folder.path().string() + target.substr(1)) : target,
                               folder / name);
        }
        const auto document = filestest::partDocument("New");
        FileIOActor().save(document, folder / c.opened);
        for (const auto& [name, target] : c.links) EXPECT_TRUE(fs::is_symlink(folder / name)) << name;
        EXPECT_EQ(FileIOActor().load(file).document, document);
        EXPECT_EQ(FileIOActor().load(folder / c.opened).document, document);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder / "real"), fs::directory_iterator()), 1);
    }
}

// A file written piece by piece: a failure while the pieces are written, and a rewrite of bytes
// never appended, leave the old file and no scratch file behind.
TEST(FileIOActorTest, AFileWrittenInPiecesReplacesTheTargetWholeOrNotAtAll) {
    TempFolder folder;
    const fs::path target = folder / "Pieces.bin";
    const Bytes old(std::vector<std::uint8_t>{'o', 'l', 'd'});
    writeFileAtomically(target, old);
    const Bytes body(std::vector<std::uint8_t>{1, 2, 3, 4, 5});
    const auto failing = [&](ScratchFile& file) {
        file.append(body);
        throw std::runtime_error("stopped");
    };
    EXPECT_THROW(writeFileAtomically(target, failing), std::runtime_error);
    const auto overwritingPastTheEnd = [&](ScratchFile& file) {
        file.append(body);
        file.overwrite(3, body);
    };
    EXPECT_THROW(writeFileAtomically(target, overwritingPastTheEnd), std::logic_error);
    EXPECT_EQ(readBytes(target), old);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Pieces.bin"});

    writeFileAtomically(target, [&](ScratchFile& file) {
        file.append(body);
        file.append(body);
        file.overwrite(4, Bytes(std::vector<std::uint8_t>{9, 9}));
    });
    EXPECT_EQ(readBytes(target), Bytes(std::vector<std::uint8_t>{1, 2, 3, 4, 9, 9, 2, 3, 4, 5}));
}

TEST(FileIOActorTest, AFailedRenameKeepsTheNewContentAsTheTempFile) {
    TempFolder folder;
    // A folder that is not empty cannot be replaced by a file.
    const fs::path target = folder / "Busy.zpart";
    fs::create_directory(target);
    writeBytes(target / "inside", Bytes(std::vector<std::uint8_t>{1}));
    const auto document = filestest::drawingDocument();
    EXPECT_THROW(FileIOActor().save(document, target), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(FileIOActor().load(folder / ".Busy.zpart.tmp").document, document);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{".Busy.zpart.tmp", "Busy.zpart"}));
}

// What is no document is refused at once: a path holding a NUL byte names no file (the system
// would read it only up to the NUL, another file), and a file that does not start like a
// document is refused after its first bytes however large it is (a terabyte, sparse here), not
// read whole into memory first.
TEST(FileIOActorTest, PathsAndFilesThatAreNoDocumentAreRefusedAtOnce) {
    TempFolder folder;
    const fs::path part = folder / "part.zpart";
    FileIOActor().save(filestest::partDocument("Real"), part);
    const fs::path withNul(part.native() + std::string(1, '\0') + "tail");
    try {
        FileIOActor().load(withNul);
        ADD_FAILURE() << "a path holding a NUL byte was read";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_FALSE(FileIdentity::of(withNul));

    const fs::path huge = folder / "huge.bin";
    writeBytes(huge, Bytes(std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'd', 'o', 'c', 'u', 'm', 'e', 'n', 't', '!', '!'}));
    if (::truncate(huge.c_str(), off_t{1} << 40) != 0) GTEST_SKIP() << "the file system takes no sparse terabyte file";
    const auto refused = errortest::thrownCase<FileFormatError>([&] { FileIOActor().load(huge); });
    EXPECT_EQ(refused, FileFormatError::Case(FileFormatError::InvalidMagicBytes{}));
}

// A write error names the document the user saved, not the hidden scratch file being written.
bool namesTheDocument(const fs::filesystem_error& error, const fs::path& target) {
    const std::string text = error.what();
    return error.path1() == target && text.find(target.string()) != std::string::npos &&
           text.find("scratch") == std::string::npos;
}

// The error names the document (see namesTheDocument).
TEST(FileIOActorTest, AWriteBeyondTheFileSizeLimitFailsAndTheOldFileStillLoads) {
    TempFolder folder;
    const fs::path target = folder / "Limited.zpart";
    const auto old = filestest::drawingDocument();
    FileIOActor().save(old, target);
    const auto bigger = filestest::meshPartDocument(20000);
    const int status = filestest::runInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            FileIOActor().saveSync(bigger, target);
        } catch (const fs::filesystem_error& error) {
            return error.code() == std::errc::file_too_large && namesTheDocument(error, target) ? 0 : 2;
        }
        return 1;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(FileIOActor().load(target).document, old);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Limited.zpart"});
}

// A save that fails for want of room on a full disk (a tmpfs of 256 KiB mounted for the test)
// names the document the user saved, not the hidden scratch file it was writing, and leaves the
// old document whole and no scratch file behind.
TEST(FileIOActorTest, ASaveIntoAFullDiskNamesTheDocumentAndKeepsTheOldOne) {
    filestest::TestMount disk(256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
    const auto old = filestest::drawingDocument();
    const fs::path target = disk / "Full.zpart";
    FileIOActor().save(old, target);
    try {
        FileIOActor().save(filestest::meshPartDocument(20000), target);
        ADD_FAILURE() << "the save into a full disk succeeded";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_space_on_device);
        EXPECT_TRUE(namesTheDocument(error, target)) << error.what();
    }
    EXPECT_EQ(FileIOActor().load(target).document, old);
    EXPECT_EQ(std::distance(fs::directory_iterator(disk.path()), fs::directory_iterator()), 1);
}

// A save keeps what the user set on the document: its permission bits (a private 0600 design
// stays private), its group and, when the saver may set it (root), its owner.
TEST(FileIOActorTest, ASaveKeepsTheDocumentsPermissionsGroupAndOwner) {
    const bool root = ::geteuid() == 0;
    for (const mode_t mode : {0600, 0640, 0604, 0660, 0755, 0664}) {
        SCOPED_TRACE(mode);
        TempFolder folder;
        const fs::path target = folder / "Private.zpart";
        FileIOActor().save(filestest::drawingDocument(), target);
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        // Root gives the document to another user and group, as in a shared folder.
        if (root) ASSERT_EQ(::chown(target.c_str(), filestest::otherUser, filestest::otherGroup), 0);
        struct stat before {};
        ASSERT_EQ(::stat(target.c_str(), &before), 0);
        for (int save = 0; save < 3; ++save) {
            FileIOActor().save(filestest::partDocument("Saved"), target);
            struct stat after {};
            ASSERT_EQ(::stat(target.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode & 07777, mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
            // (A later save may be given the first file's freed inode number again.)
            if (save == 0) EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not written in place";
        }
    }
}

// A document that may not be written is never saved over: one marked read-only (0444; root too
// must not replace it), and another user's document in a folder everyone may write (the rename
// would otherwise replace it and make it the saver's), tried by a child running as that other
// user. The refusal names the document and leaves it as it was.
TEST(FileIOActorTest, ADocumentThatMayNotBeWrittenIsNeverSavedOver) {
    {
        SCOPED_TRACE("marked read-only");
        TempFolder folder;
        const fs::path target = folder / "Frozen.zpart";
        const auto old = filestest::drawingDocument();
        FileIOActor().save(old, target);
        ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
        EXPECT_FALSE(FileIOActor::mayReplace(target));
        try {
            FileIOActor().save(filestest::partDocument("New"), target);
            ADD_FAILURE() << "a read-only document was replaced";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), std::errc::permission_denied);
            EXPECT_EQ(error.path1(), target);
        }
        EXPECT_EQ(FileIOActor().load(target).document, old);
        struct stat status {};
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0444U);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"Frozen.zpart"});
    }
    if (const std::string reason = filestest::otherUserSkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    SCOPED_TRACE("another user's document in a shared folder");
    TempFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    const fs::path target = folder / "Theirs.zpart";
    const auto old = filestest::drawingDocument();
    FileIOActor().save(old, target);
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    const int status = filestest::runInChildAsOtherUser([&] {
        if (FileIOActor::mayReplace(target)) return 3;
        try {
            FileIOActor().saveSync(filestest::partDocument("Mine"), target);
        } catch (const fs::filesystem_error& error) {
            return error.code() == std::errc::permission_denied && error.path1() == target ? 0 : 2;
        }
        return 1;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(FileIOActor().load(target).document, old);
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 0U);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Theirs.zpart"});
}

TEST(FileIOActorTest, ConcurrentSavesToOneTargetLeaveOneWholeDocument) {
    TempFolder folder;
    const fs::path target = folder / "Shared.zpart";
    std::vector<DOdi::DocumentV1_0> documents;
    for (int i = 0; i < 8; ++i) documents.push_back(filestest::meshPartDocument(2000 + 500 * i, "Doc " + std::to_string(i)));
    FileIOActor sharedActor;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                if (i % 2 == 0) {
                    sharedActor.save(documents[i], target);
                } else {
                    FileIOActor().saveSync(documents[i], target);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const auto loaded = FileIOActor().load(target).document;
    EXPECT_NE(std::find(documents.begin(), documents.end(), loaded), documents.end());
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Shared.zpart"});
}

TEST(FileIOActorTest, AKilledSaveLeavesOneOfTheTwoVersions) {
    TempFolder folder;
    const fs::path target = folder / "Big.zpart";
    const auto first = filestest::meshPartDocument(600000, "First");
    const auto second = filestest::meshPartDocument(600001, "Second");
    FileIOActor().save(first, target);
    ASSERT_GT(fs::file_size(target), std::uintmax_t{10} << 20);
    std::mt19937 random(27);
    for (int round = 0; round < 6; ++round) {
        const pid_t child = ::fork();
        if (child == 0) {
            for (int i = 0;; ++i) FileIOActor().saveSync(i % 2 == 0 ? second : first, target);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 150)(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const auto loaded = FileIOActor().load(target);
        const std::string& name = loaded.document.metadata.name;
        EXPECT_TRUE(name == "First" || name == "Second") << name;
        const auto& expected = name == "First" ? first : second;
        const auto& mesh = *std::get<DOdi::PartV1_0>(loaded.document.content).cache.cachedMesh;
        EXPECT_EQ(mesh.vertices.size(),
                  std::get<DOdi::PartV1_0>(expected.content).cache.cachedMesh->vertices.size());
    }
    // The killed saves' scratch files go with the next save.
    FileIOActor().save(first, target);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Big.zpart"});
}

}  // namespace
}  // namespace zintrel
