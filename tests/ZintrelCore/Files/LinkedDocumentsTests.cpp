/*
 * Saves real part and assembly files into a scratch folder, links them from an in-memory assembly
 * and checks what FileIOActor makes of those links. Most cases go through resolveBoth, which runs
 * the plain and the validating resolver over the same input and so also checks that they agree.
 * The files a link should find must be saved before resolving, while the document path passed
 * along mainly says where the links start from. The later cases cover the limits on depth and
 * loads, saving from another thread at the same time, and the path functions that make links
 * relative.
 */
#include <atomic>
#include <thread>

#include "FilesTestSupport.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {
namespace {

using filestest::TempFolder;
namespace fs = std::filesystem;
using Result = FileIOActor::ResolveResult;

// The tests append the link's path to this prefix exactly as the link stores it, so a change in
// the logged wording or a normalised path makes them fail.
const std::string cycleLine = "[FileIOActor] Circular reference detected: ";

// Changes only the name; the id is whatever testSimpleBoolDocument gave, so the tests read it back
// with id() when they build a link or expect a mismatch.
DOdi::PartV1_0 namedPart(const std::string& name) {
    DOdi::PartV1_0 part = DOdi::testSimpleBoolDocument();
    part.name = name;
    return part;
}

// Creates the parent folders first, so a test can save straight to "parts/wheel.zpart" in an empty
// scratch folder. Folders that already exist are no error.
void savePart(const fs::path& path, const DOdi::PartV1_0& part) {
    fs::create_directories(path.parent_path());
    FileIOActor().save({DOdi::newDocumentMetadata(part.name, Date(700000000)), part}, path);
}

void saveAssembly(const fs::path& path, const DOdi::Assembly& assembly) {
    fs::create_directories(path.parent_path());
    FileIOActor().save({DOdi::newDocumentMetadata(assembly.name, Date(700000000)), assembly}, path);
}

// Gives links a transform other than identity, so a resolver that lost the transform while
// inlining would be noticed. The last four numbers have length 1, as 0.36 + 0.64 = 1.
DOdi::AssemblyEntry placed(DOdi::AssemblyEntry entry) {
    entry.transform = DOdi::EntryTransform{{1, 2, 3}, {0, 0, 0.6, 0.8}};
    return entry;
}

// The id is the one the link expects to find in the file. Passing another id than the file's is
// how the tests provoke a mismatch warning.
DOdi::AssemblyEntry partLink(const std::string& path, const UUID& id) {
    return placed(DOdi::AssemblyEntry::externalPart({path, id, "link"}));
}
DOdi::AssemblyEntry assemblyLink(const std::string& path, const UUID& id) {
    return placed(DOdi::AssemblyEntry::externalAssembly({path, id, std::nullopt}));
}

DOdi::Assembly assemblyOf(const std::string& name, std::vector<DOdi::AssemblyEntry> entries) {
    return DOdi::Assembly(name, std::move(entries), {}, {});
}

// The entry with the same id and transform holding the given kind.
DOdi::AssemblyEntry withKind(const DOdi::AssemblyEntry& entry, DOdi::AssemblyEntryKind kind) {
    return DOdi::AssemblyEntry(entry.id(), std::move(kind), entry.transform);
}

// Both resolvers over one assembly: the validating one's result, after checking that the other
// gives the same assembly and prints nothing.
Result resolveBoth(const DOdi::Assembly& assembly, const fs::path& document, std::vector<std::string>* lines = nullptr) {
    // One actor serves both calls in turn, so the second call also shows that the first left
    // nothing behind that changes the result.
    FileIOActor actor;
    // The lambda limits the life of the first capture: it ends before the second one starts, so
    // the lines handed to the caller come from the validating resolver alone.
    DOdi::Assembly plain = [&] {
        LogCapture quiet;
        DOdi::Assembly resolved = actor.resolveAssemblyReferences(assembly, document);
        EXPECT_EQ(quiet.consoleLines(), std::vector<std::string>{});
        return resolved;
    }();
    LogCapture capture;
    Result result = actor.resolveAssemblyReferencesWithValidation(assembly, document);
    EXPECT_EQ(result.assembly, plain);
    if (lines != nullptr) *lines = capture.consoleLines();
    return result;
}

// Puts one link of each kind into a single assembly and compares entry by entry, so the position
// in the input list must match the position in the expected list.
TEST(LinkedDocumentsTest, PartLinksAreInlinedOrListedAsStored) {
    TempFolder folder;
    // This file is never written. The resolver gets the assembly in memory and needs the path only
    // to know which folder the links start from.
    const fs::path top = folder / "top.zassembly";
    const DOdi::PartV1_0 wheel = namedPart("Wheel");
    const DOdi::PartV1_0 axle = namedPart("Axle");
    savePart(folder / "parts/wheel.zpart", wheel);
    savePart(folder / "axle.zpart", axle);
    FileIOActor().save(filestest::drawingDocument(), folder / "sheet.zdrawing");
    // Too short to load as a document, so its link must stay a link and be listed as unresolved
    // instead of making the whole resolution throw.
    filestest::writeBytes(folder / "broken.zpart", Bytes(std::vector<std::uint8_t>{'Z', 'N', 'T', 'L', 2, 0}));
    const UUID stranger = UUID::random();

    const DOdi::Assembly assembly = assemblyOf(
        "Top", {DOdi::AssemblyEntry::inlinePart(namedPart("Inline")), DOdi::AssemblyEntry::partInstance(UUID::random(), "Bolt"),
                partLink("parts/wheel.zpart", wheel.id()), partLink("parts\\wheel.zpart", wheel.id()),
                partLink("axle.zpart", stranger), partLink("missing\\gone.zpart", wheel.id()),
                partLink("sheet.zdrawing", wheel.id()), partLink("broken.zpart", wheel.id()),
                partLink("/axle.zpart", axle.id()), partLink("parts", wheel.id())});
    const Result result = resolveBoth(assembly, top);

    const auto& in = assembly.entries;
    // Entries 2 and 3 differ only in the separator, "/" against "\", and both must find the same
    // wheel file. The kind is replaced while id and transform come from the input entry.
    const std::vector<DOdi::AssemblyEntry> expected = {
        in[0], in[1], withKind(in[2], DOdi::InlinePart{wheel}), withKind(in[3], DOdi::InlinePart{wheel}),
        withKind(in[4], DOdi::InlinePart{axle}),
        in[5],  // missing
        in[6],  // a drawing: the wrong kind stays a link, unreported
        in[7],  // not loadable
        withKind(in[8], DOdi::InlinePart{axle}),  // a leading "/" is still relative to the folder
        in[9],  // a folder
    };
    EXPECT_EQ(result.assembly.entries, expected);
    EXPECT_EQ(result.assembly.id, assembly.id);
    EXPECT_EQ(result.assembly.name, assembly.name);
    // A wrong id is only a warning: entry 4 expected stranger, yet the axle it found is inlined
    // all the same. The warning holds the stored path, the expected id and the found id, in that
    // order.
    EXPECT_EQ(result.partIdMismatches, (std::vector<FileIOActor::PartIDMismatchWarning>{{"axle.zpart", stranger, axle.id()}}));
    // Paths come in entry order and as stored, backslash included. The drawing is absent from this
    // list although its link was not replaced.
    EXPECT_EQ(result.unresolvedPaths, (std::vector<std::string>{"missing\\gone.zpart", "broken.zpart", "parts"}));

    // Nothing to resolve: an equal assembly and empty lists.
    const DOdi::Assembly plain = assemblyOf("Plain", {in[0], in[1]});
    const Result unchanged = resolveBoth(plain, top);
    EXPECT_EQ(unchanged.assembly, plain);
    EXPECT_TRUE(unchanged.partIdMismatches.empty());
    EXPECT_TRUE(unchanged.unresolvedPaths.empty());
}

TEST(LinkedDocumentsTest, LinkedAssembliesResolveAgainstTheirOwnFolder) {
    TempFolder folder;
    const DOdi::PartV1_0 wheel = namedPart("Wheel");
    // Two files named wheel.zpart exist, one beside the linked assembly and one beside the top
    // document. Resolving the inner link against the wrong folder would inline "Decoy" and fail
    // the comparison below.
    savePart(folder / "sub/wheel.zpart", wheel);
    savePart(folder / "wheel.zpart", namedPart("Decoy"));
    // No nut.zpart is ever saved, so this link stays unresolved wherever the frame is inlined.
    // Both links carry random ids, which makes the wheel a mismatch each time.
    const DOdi::Assembly frame = assemblyOf("Frame", {partLink("wheel.zpart", UUID::random()), partLink("nut.zpart", UUID::random())});
    saveAssembly(folder / "sub/frame.zassembly", frame);
    savePart(folder / "part.zpart", namedPart("Not an assembly"));
    const UUID wrongId = UUID::random();

    // The same file linked twice, once from an inline sub-assembly, and an assembly link to a part.
    const DOdi::Assembly top = assemblyOf(
        "Top", {assemblyLink("sub/frame.zassembly", wrongId),
                DOdi::AssemblyEntry::inlineAssembly(assemblyOf("Inline", {assemblyLink("sub\\frame.zassembly", frame.id)})),
                assemblyLink("part.zpart", UUID::random())});
    const Result result = resolveBoth(top, folder / "top.zassembly");

    ASSERT_EQ(result.assembly.entries.size(), 3u);
    const auto* first = result.assembly.entries[0].subAssembly();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id, frame.id);
    EXPECT_EQ(first->entries[0], withKind(frame.entries[0], DOdi::InlinePart{wheel}));
    EXPECT_EQ(first->entries[1], frame.entries[1]);
    EXPECT_EQ(result.assembly.entries[0].id(), top.entries[0].id());
    EXPECT_EQ(result.assembly.entries[0].transform, top.entries[0].transform);
    const auto* inlined = result.assembly.entries[1].subAssembly();
    ASSERT_NE(inlined, nullptr);
    ASSERT_NE(inlined->entries[0].subAssembly(), nullptr);
    // The second link to the file, met inside an inline sub-assembly, must be resolved as fully as
    // the first. A file seen before on another branch is not a cycle.
    EXPECT_EQ(*inlined->entries[0].subAssembly(), *first);
    // An assembly link that leads to a part file is kept as it was, and its path is not among the
    // unresolved ones checked below.
    EXPECT_EQ(result.assembly.entries[2], top.entries[2]);

    // The linked assembly's own mismatch first, then what lies inside it; the paths found inside
    // it are relative to its folder, as it stores them.
    const UUID wheelLinkId = std::get<DOdi::ExternalPart>(frame.entries[0].kind).reference.partId;
    // The first frame link gives two warnings, its own wrong id and the wheel inside. The second
    // link names the right frame id, so it adds only the wheel, which makes three; repeats are not
    // merged.
    EXPECT_EQ(result.partIdMismatches,
              (std::vector<FileIOActor::PartIDMismatchWarning>{{"sub/frame.zassembly", wrongId, frame.id},
                                                               {"wheel.zpart", wheelLinkId, wheel.id()},
                                                               {"wheel.zpart", wheelLinkId, wheel.id()}}));
    EXPECT_EQ(result.unresolvedPaths, (std::vector<std::string>{"nut.zpart", "nut.zpart"}));
}

TEST(LinkedDocumentsTest, CyclesStayLinksAndAreReportedOnce) {
    TempFolder folder;
    const fs::path a = folder / "a.zassembly";
    const fs::path b = folder / "b.zassembly";
    // At this point a.zassembly has not been saved, so the cycle has to be recognised from the
    // document's path before any attempt to load the file.
    const DOdi::Assembly self = assemblyOf("Self", {assemblyLink("./a.zassembly", UUID::random())});
    std::vector<std::string> lines;
    Result result = resolveBoth(self, a, &lines);
    EXPECT_EQ(result.assembly, self);
    EXPECT_EQ(result.unresolvedPaths, std::vector<std::string>{"./a.zassembly"});
    EXPECT_EQ(lines, std::vector<std::string>{cycleLine + "./a.zassembly"});

    // A links B and B links back: B is inlined into A, and inside it the link back stays a link.
    const DOdi::Assembly bAssembly = assemblyOf("B", {assemblyLink("x/..\\a.zassembly", UUID::random())});
    saveAssembly(b, bAssembly);
    const DOdi::Assembly aAssembly = assemblyOf("A", {assemblyLink("b.zassembly", bAssembly.id)});
    saveAssembly(a, aAssembly);
    // The link back goes through "x/..", and a path can be followed through a folder only if that
    // folder exists.
    fs::create_directory(folder / "x");
    result = resolveBoth(aAssembly, a, &lines);
    // B is compared with its stored form, link included: inlining stops at the link back to A and
    // leaves it unchanged.
    EXPECT_EQ(result.assembly.entries[0], withKind(aAssembly.entries[0], DOdi::InlineAssembly{DOdi::AssemblyBox(bAssembly)}));
    EXPECT_EQ(result.unresolvedPaths, std::vector<std::string>{"x/..\\a.zassembly"});
    EXPECT_EQ(lines, std::vector<std::string>{cycleLine + "x/..\\a.zassembly"});

    // A folder linked into itself names the same file by ever longer paths; the file's identity
    // ends the chain at once.
    fs::create_directory_symlink(".", folder / "loop");
    const DOdi::Assembly looped = assemblyOf("Looped", {assemblyLink("loop/c.zassembly", UUID::random())});
    saveAssembly(folder / "c.zassembly", looped);
    result = resolveBoth(looped, folder / "c.zassembly", &lines);
    EXPECT_EQ(result.assembly, looped);
    EXPECT_EQ(lines, std::vector<std::string>{cycleLine + "loop/c.zassembly"});
    // Reached from another document, the loop is entered once and then recognised.
    const DOdi::Assembly outer = assemblyOf("Outer", {assemblyLink("loop/loop/c.zassembly", looped.id)});
    // Outer's link loads c.zassembly, whose own link "loop/c.zassembly" leads to that same file.
    // So one level is inlined, and the inner link is the one reported.
    result = resolveBoth(outer, folder / "outer.zassembly", &lines);
    ASSERT_NE(result.assembly.entries[0].subAssembly(), nullptr);
    EXPECT_EQ(*result.assembly.entries[0].subAssembly(), looped);
    EXPECT_EQ(result.unresolvedPaths, std::vector<std::string>{"loop/c.zassembly"});
}

TEST(LinkedDocumentsTest, DeepChainsAndDiamondsStopAtTheirBounds) {
    TempFolder folder;
    // A chain of 40 files, each linking the next in a folder below its own.
    constexpr int chainLength = 40;
    // The folder grows by one "d" per level: level0 lies in the scratch folder, level1 in d,
    // level2 in d/d. Each file can therefore use the same form of link, "d/level<n>.zassembly".
    fs::path path = folder.path();
    std::vector<fs::path> files;
    for (int i = 0; i < chainLength; ++i) {
        files.push_back(path / ("level" + std::to_string(i) + ".zassembly"));
        path /= "d";
    }
    std::vector<UUID> ids(chainLength);
    for (int i = chainLength - 1; i >= 0; --i) {
        std::vector<DOdi::AssemblyEntry> entries;
        // The last file has no entries, which ends the chain. The links carry UUID() instead of
        // the target's id, which costs a mismatch but does not stop the inlining.
        if (i + 1 < chainLength) entries.push_back(assemblyLink("d/level" + std::to_string(i + 1) + ".zassembly", UUID()));
        DOdi::Assembly level = assemblyOf("Level " + std::to_string(i), std::move(entries));
        ids[i] = level.id;
        saveAssembly(files[i], level);
    }
    const Result chain = resolveBoth(std::get<DOdi::Assembly>(FileIOActor().load(files[0]).document.content), files[0]);
    int depth = 0;
    const DOdi::Assembly* level = &chain.assembly;
    // Walks down the first entries while they hold an inlined assembly. It stops at the first one
    // still stored as a link, so depth counts the links that were followed.
    while (!level->entries.empty() && level->entries[0].subAssembly() != nullptr) {
        level = level->entries[0].subAssembly();
        ++depth;
    }
    EXPECT_EQ(depth, FileIOActor::maxLinkDepth);
    EXPECT_EQ(level->id, ids[FileIOActor::maxLinkDepth]);
    // With the limit at 32, level0 to level32 are present and the link from level32 to level33 is
    // the first one refused. The deeper files are never reached, so a single path is reported.
    EXPECT_EQ(chain.unresolvedPaths, std::vector<std::string>{"d/level33.zassembly"});

    // A diamond: each of 31 levels links the next level's file twice, 2^30 paths in all. The
    // resolution ends once it has loaded its share of files.
    const int levels = 31;
    // Level 30 has no entries and each level above links the next one twice. Only 31 files are
    // written, but following every link would double the work at each level.
    for (int i = levels - 1; i >= 0; --i) {
        std::vector<DOdi::AssemblyEntry> entries;
        if (i + 1 < levels) {
            const std::string next = "diamond" + std::to_string(i + 1) + ".zassembly";
            entries = {assemblyLink(next, UUID()), assemblyLink(next, UUID())};
        }
        saveAssembly(folder / ("diamond" + std::to_string(i) + ".zassembly"), assemblyOf("D" + std::to_string(i), std::move(entries)));
    }
    const auto top = std::get<DOdi::Assembly>(FileIOActor().load(folder / "diamond0.zassembly").document.content);
    const Result diamond = FileIOActor().resolveAssemblyReferencesWithValidation(top, folder / "diamond0.zassembly");
    std::int64_t inlined = 0;
    // A std::function is used because the lambda calls itself, which it can do only through a
    // named object that it captures by reference.
    const std::function<void(const DOdi::Assembly&)> count = [&](const DOdi::Assembly& assembly) {
        for (const auto& entry : assembly.entries) {
            if (const auto* sub = entry.subAssembly()) {
                ++inlined;
                count(*sub);
            }
        }
    };
    count(diamond.assembly);
    // Counts inlined entries, not distinct files, so a file reached through two links counts
    // twice. The top document was loaded by the test itself and is not part of the count.
    EXPECT_EQ(inlined, FileIOActor::maxLoadsPerResolution);
    EXPECT_FALSE(diamond.unresolvedPaths.empty());
    // Each link stores UUID() as its id, so each file that was inlined also gives one mismatch,
    // while links refused at the limit give none.
    EXPECT_EQ(diamond.partIdMismatches.size(), static_cast<std::size_t>(inlined));
}

TEST(LinkedDocumentsTest, ResolutionRunsInItsTurnWhileOtherActorsSave) {
    // Nested loads happen inside the resolver's turn; a second actor saving the linked file at the
    // same time never shows the resolver half a file.
    TempFolder folder;
    const DOdi::PartV1_0 first = namedPart("First");
    const DOdi::PartV1_0 second = namedPart("Second");
    savePart(folder / "p.zpart", first);
    const DOdi::Assembly top = assemblyOf("Top", {partLink("p.zpart", first.id())});
    // Atomic because the saver thread reads it while this thread sets it.
    std::atomic<bool> done = false;
    std::thread saver([&] {
        FileIOActor actor;
        // Alternates between the two parts, starting with the second, so the file keeps changing
        // while the rounds below read it.
        for (int i = 0; !done; ++i) actor.save({DOdi::newDocumentMetadata("p"), i % 2 == 0 ? second : first}, folder / "p.zpart");
    });
    FileIOActor actor;
    for (int round = 0; round < 50; ++round) {
        // The link names the id of the first part while the file may just hold the second, so
        // mismatches are not checked here; only a failed load would be wrong.
        const Result result = actor.resolveAssemblyReferencesWithValidation(top, folder / "top.zassembly");
        ASSERT_TRUE(result.unresolvedPaths.empty());
        const auto& name = std::get<DOdi::InlinePart>(result.assembly.entries[0].kind).part.name;
        EXPECT_TRUE(name == "First" || name == "Second") << name;
    }
    // Must come before join: the saver loops until it sees the flag, so joining first would wait
    // forever.
    done = true;
    saver.join();
}

TEST(LinkedDocumentsTest, PathOperations) {
    struct AbsoluteCase {
        const char* path;
        bool absolute;
    };
    // A path is absolute when it starts with "/", or with one letter, a colon and then a slash of
    // either kind. So "C:" and "C:a" are relative, and so is a server path with two backslashes.
    const AbsoluteCase absoluteCases[] = {
        {"/tmp/a", true},   {"C:/a", true},    {"c:\\a", true},  {"C:", false},        {"C:a", false},
        {"1:/a", false},    {"\\\\server\\share", false},       {"a/b", false},         {"", false},
        {"\xC3\xA9:/a", true},                 // é, one letter
        {"e\xCC\x81:/a", true},                // e and a combining accent: still one character
        {"\xE2\x82\xAC:/a", false},            // €, not a letter
        {":\xCC\x81/", false},                 // the colon with an accent is another character
    };
    for (const AbsoluteCase& c : absoluteCases) EXPECT_EQ(FileIOActor::isAbsolutePath(c.path), c.absolute) << c.path;

    // Each backslash becomes one slash and nothing else changes: doubled separators stay doubled
    // and the trailing space is kept.
    EXPECT_EQ(FileIOActor::normalizeRelativePath("a\\\\b/c\\d "), "a//b/c/d ");

    // The first argument is the document's file, not its folder. For /x/wheel.zpart seen from
    // /a/b/top.zassembly, two steps up leave b and a, which gives "../../x/wheel.zpart".
    EXPECT_EQ(FileIOActor::computeRelativePath("/a/b/top.zassembly", "/a/b/wheel.zpart"), "wheel.zpart");
    EXPECT_EQ(FileIOActor::computeRelativePath("/a/b/top.zassembly", "/a/c/wheel.zpart"), "../c/wheel.zpart");
    EXPECT_EQ(FileIOActor::computeRelativePath("/a/b/top.zassembly", "/x/wheel.zpart"), "../../x/wheel.zpart");
    EXPECT_EQ(FileIOActor::computeRelativePath("/a/b/./c/../top.zassembly", "/a//b/sub/w.zpart"), "sub/w.zpart");
    // Symbolic links are resolved on both sides.
    TempFolder folder;
    fs::create_directories(folder / "real/parts");
    fs::create_directory_symlink(folder / "real", folder / "alias");
    // Compared as text, the alias and real folders would seem to be siblings and give a path with
    // "..". Resolving the links first shows that both are one folder.
    EXPECT_EQ(FileIOActor::computeRelativePath(folder / "alias/top.zassembly", folder / "real/parts/w.zpart"), "parts/w.zpart");
    EXPECT_EQ(FileIOActor::computeRelativePath(folder / "real/top.zassembly", folder / "alias/parts/w.zpart"), "parts/w.zpart");

    // Absolute links to existing files become relative, in inline sub-assemblies too; links to
    // missing files and relative ones (backslashes kept) stay as stored.
    savePart(folder / "real/parts/w.zpart", namedPart("W"));
    const std::string absolute = (folder / "real/parts/w.zpart").string();
    const DOdi::Assembly assembly = assemblyOf(
        "Top", {partLink(absolute, UUID::random()), partLink((folder / "real/parts/none.zpart").string(), UUID::random()),
                partLink("parts\\w.zpart", UUID::random()),
                DOdi::AssemblyEntry::inlineAssembly(assemblyOf("Sub", {assemblyLink(absolute, UUID::random())})),
                DOdi::AssemblyEntry::inlineAssembly(assemblyOf("Untouched", {partLink("w.zpart", UUID::random())}))});
    const FileIOActor::FixedPaths fixed = FileIOActor::fixAbsolutePaths(assembly, folder / "real/top.zassembly");
    // Counts the first entry and the link inside "Sub". The missing file, the link that was
    // already relative and the sub-assembly "Untouched" add nothing.
    EXPECT_EQ(fixed.fixedCount, 2);
    // Starts from a copy of the input and edits just the two paths, so the comparison also proves
    // that ids, transforms and the other links are unchanged. The nested link is an assembly link
    // to a part file, and it is rewritten too.
    DOdi::Assembly expected = assembly;
    std::get<DOdi::ExternalPart>(expected.entries[0].kind).reference.relativePath = "parts/w.zpart";
    std::get<DOdi::ExternalAssembly>(expected.entries[3].subAssembly()->entries[0].kind).reference.relativePath =
        "parts/w.zpart";
    EXPECT_EQ(fixed.assembly, expected);
}

}  // namespace
}  // namespace zintrel
