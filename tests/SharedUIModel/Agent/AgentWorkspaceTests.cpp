// The assistant's two virtual files: numbering, whole-character edits, searches with context and
// the printed document's cache, on a real hub whose part the language's encoder prints.
#include <gtest/gtest.h>

#include "SharedUIModel/Agent/AgentWorkspace.hpp"
#include "SharedUIModel/Agent/UserText.hpp"
#include "Support/HubTestSupport.hpp"
#include "ZintrelCore/Language/DSLPRepEncoder.hpp"

namespace zintrel {
namespace {

using namespace hubtest;
using E = AgentWorkspaceError;

// The error an operation throws, or nothing.
template <class Operation>
std::optional<E::Case> failure(Operation&& operation) {
    // Only AgentWorkspaceError is turned into a value. An exception of another type passes through
    // and fails the calling test. The operation's result is discarded, so a call that succeeds
    // gives nullopt whatever it returned.
    try {
        operation();
    } catch (const AgentWorkspaceError& error) {
        return error.value();
    }
    return std::nullopt;
}

std::string lines(int count) {
    std::string text;
    // The inner parentheses build a std::string first. Without them the separator, a plain
    // character pointer, would be added to a string literal, which does not compile.
    for (int i = 1; i <= count; ++i) text += (i > 1 ? "\n" : "") + ("line " + std::to_string(i));
    return text;
}

TEST(AgentWorkspaceNumbering, PadsNumbersToTheWidthOfTheLastOne) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Every text here has fewer than ten lines, so no number is padded. Only a bare line feed
    // starts a new line: "a\n" has two lines, the second empty, and an empty text still has one.
    const Case cases[] = {
        {"empty", "", "1 | "},
        {"one line", "abc", "1 | abc"},
        {"trailing line feed", "a\n", "1 | a\n2 | "},
        {"empty lines kept", "\n\n", "1 | \n2 | \n3 | "},
        {"CR LF splits no line", "a\r\nb\nc", "1 | a\r\nb\n2 | c"},
        {"a lone CR neither", "a\rb", "1 | a\rb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentWorkspace::addLineNumbers(c.text), c.expected);
    }

    // splitLines hands out string_views, so the numbered text stays in a named variable that
    // outlives them. Splitting a temporary would leave the views dangling.
    const std::string nineNumbered = AgentWorkspace::addLineNumbers(lines(9));
    const std::vector<std::string_view> nine = AgentWorkspace::splitLines(nineNumbered);
    ASSERT_EQ(nine.size(), 9u);
    EXPECT_EQ(nine[0], "1 | line 1");
    EXPECT_EQ(nine[8], "9 | line 9");
    // The tenth line widens the column for every line: the last number, 10, has two digits, so 1
    // to 9 each get one padding space before the " | ".
    const std::string tenNumbered = AgentWorkspace::addLineNumbers(lines(10));
    const std::vector<std::string_view> ten = AgentWorkspace::splitLines(tenNumbered);
    ASSERT_EQ(ten.size(), 10u);
    EXPECT_EQ(ten[0], "1  | line 1");
    EXPECT_EQ(ten[8], "9  | line 9");
    EXPECT_EQ(ten[9], "10 | line 10");
    const std::string manyNumbered = AgentWorkspace::addLineNumbers(lines(100'000));
    const std::vector<std::string_view> many = AgentWorkspace::splitLines(manyNumbered);
    ASSERT_EQ(many.size(), 100'000u);
    EXPECT_EQ(many[0], "1      | line 1");
    EXPECT_EQ(many[99'999], "100000 | line 100000");
}

TEST(AgentWorkspaceFiles, TheBufferIsWrittenReadAndResetAndTheDocumentNeverWritten) {
    // Built without a hub: the buffer and path checks below need none.
    AgentWorkspace workspace({});
    EXPECT_EQ(failure([&] { workspace.readFile("workspace.dsl"); }), E::Case(E::WorkspaceEmpty{}));
    EXPECT_EQ(E(E::WorkspaceEmpty{}).description(), "workspace.dsl is empty. Use write_file to create content first.");
    EXPECT_EQ(workspace.rawContent("workspace.dsl"), std::nullopt);

    // Writing an empty text is not the same as never writing. The buffer now exists, so reading
    // gives one empty numbered line instead of WorkspaceEmpty, and rawContent gives "" instead of
    // nullopt.
    EXPECT_EQ(workspace.writeFile("workspace.dsl", ""), "1 | ");
    EXPECT_EQ(workspace.readFile("workspace.dsl"), "1 | ");
    EXPECT_EQ(workspace.rawContent("workspace.dsl"), "");
    EXPECT_EQ(workspace.writeFile("workspace.dsl", "a\nb"), "1 | a\n2 | b");

    // Paths are compared exactly: another case, a leading "./" or a trailing space makes a path
    // invalid, and the error carries the path as it was given. rawContent reports the same paths
    // with nullopt and does not throw.
    for (const char* path : {"Workspace.dsl", "./workspace.dsl", "workspace.dsl ", "", "notes.txt"}) {
        SCOPED_TRACE(path);
        const std::optional<E::Case> invalid = E::Case(E::InvalidPath{path});
        EXPECT_EQ(failure([&] { workspace.readFile(path); }), invalid);
        EXPECT_EQ(failure([&] { workspace.writeFile(path, "x"); }), invalid);
        EXPECT_EQ(failure([&] { workspace.editFile(path, "a", "x"); }), invalid);
        EXPECT_EQ(failure([&] { workspace.searchFile(path, "a"); }), invalid);
        EXPECT_EQ(workspace.rawContent(path), std::nullopt);
    }
    EXPECT_EQ(E(E::InvalidPath{"x.dsl"}).description(),
              "Invalid path: \"x.dsl\". Valid paths are: document.dsl, workspace.dsl");

    // There is no hub here, yet the error is ReadOnly and not NoDocument, so the refusal does not
    // depend on a document being open.
    EXPECT_EQ(failure([&] { workspace.writeFile("document.dsl", "x"); }), E::Case(E::ReadOnly{}));
    EXPECT_EQ(failure([&] { workspace.editFile("document.dsl", "a", "x"); }), E::Case(E::ReadOnly{}));
    EXPECT_EQ(E(E::ReadOnly{}).description(), "document.dsl is read-only. Use workspace.dsl for editing.");
    // None of the refused calls above, to invalid paths or to the document, touched the buffer.
    EXPECT_EQ(workspace.rawContent("workspace.dsl"), "a\nb");

    // Resetting goes back to the never-written state, not to an empty text: the edit below fails
    // with WorkspaceEmpty, where an empty buffer would have no occurrence to find.
    workspace.reset();
    EXPECT_EQ(workspace.rawContent("workspace.dsl"), std::nullopt);
    EXPECT_EQ(failure([&] { workspace.editFile("workspace.dsl", "a", "x"); }), E::Case(E::WorkspaceEmpty{}));
}

TEST(AgentWorkspaceFiles, AnEditReplacesTheOneWholeCharacterOccurrence) {
    struct Case {
        const char* name;
        std::string buffer;
        std::string oldString;
        std::optional<std::string> edited;  // none: refused, the buffer unchanged
        std::optional<E::Case> error;
    };
    const std::string acute = "e\xCC\x81";  // "e" and a combining acute accent: one character
    // In "aaa" the first "aa" uses up two letters and the one left cannot match, so the count is
    // one and the edit gives "Xa". Counting overlaps would find two and refuse. CR LF, a letter
    // with its combining accent and a flag's pair of regional indicators each count as one
    // character, so a part of one is never found. The NUL strings need explicit lengths, because a
    // plain literal would end at the NUL.
    const Case cases[] = {
        {"occurrences do not overlap", "aaa", "aa", "Xa", std::nullopt},
        {"present twice", "a = 1\na = 1", "a = 1", std::nullopt, E::StringNotUnique{"a = 1", 2}},
        {"absent", "abc", "zz", std::nullopt, E::StringNotFound{"zz"}},
        {"empty old string", "abc", "", std::nullopt, E::StringNotFound{""}},
        {"half a character", "caf" + acute, "e", std::nullopt, E::StringNotFound{"e"}},
        {"the whole character", "caf" + acute + " e", acute, "cafX e", std::nullopt},
        {"the line feed of CR LF", "a\r\nb", "\n", std::nullopt, E::StringNotFound{"\n"}},
        {"a CR LF pair", "a\r\nb", "\r\n", "aXb", std::nullopt},
        {"a flag's half", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA!", "\xF0\x9F\x87\xAA", std::nullopt,
         E::StringNotFound{"\xF0\x9F\x87\xAA"}},
        {"a NUL", std::string("a\0b", 3), std::string("\0", 1), "aXb", std::nullopt},
    };
    // Each row has its own workspace and sets either the edited text or the error, and that choice
    // picks the branch below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentWorkspace workspace({});
        workspace.writeFile("workspace.dsl", c.buffer);
        if (c.edited) {
            // The edit returns the whole new buffer numbered, while rawContent shows that the
            // stored text holds no numbers.
            EXPECT_EQ(workspace.editFile("workspace.dsl", c.oldString, "X"), AgentWorkspace::addLineNumbers(*c.edited));
            EXPECT_EQ(workspace.rawContent("workspace.dsl"), c.edited);
        } else {
            EXPECT_EQ(failure([&] { workspace.editFile("workspace.dsl", c.oldString, "X"); }), c.error);
            EXPECT_EQ(workspace.rawContent("workspace.dsl"), c.buffer);
        }
    }
    EXPECT_EQ(E(E::StringNotUnique{"a = 1", 2}).description(),
              "String appears 2 times in workspace. Provide more context to make the match unique: \"a = 1\"");
    EXPECT_EQ(E(E::StringNotFound{"zz"}).description(), "String not found in workspace: \"zz\"");
}

TEST(AgentWorkspaceFiles, SearchShowsEachMatchWithItsNeighbours) {
    AgentWorkspace workspace({});
    workspace.writeFile("workspace.dsl", "one\nTWO match\nthree match\nfour\nfive");
    EXPECT_EQ(workspace.searchFile("workspace.dsl", "MATCH"),
              "  1 | one\n"
              "> 2 | TWO match\n"
              "  3 | three match\n"
              "---\n"
              "  2 | TWO match\n"
              "> 3 | three match\n"
              "  4 | four\n"
              "---");
    workspace.writeFile("workspace.dsl", "a\nb match\nc");
    EXPECT_EQ(workspace.searchFile("workspace.dsl", "match"), "  1 | a\n> 2 | b match\n  3 | c");
    // With a single line there is no neighbour on either side, and the block is the match alone.
    workspace.writeFile("workspace.dsl", "only match");
    EXPECT_EQ(workspace.searchFile("workspace.dsl", "match"), "> 1 | only match");
    workspace.writeFile("workspace.dsl", "a\nb\nmatch\nd");  // the second-to-last line: no separator
    EXPECT_EQ(workspace.searchFile("workspace.dsl", "match"), "  2 | b\n> 3 | match\n  4 | d");

    workspace.writeFile("workspace.dsl", "  .extrude(\"E\", height: 10)\nno * here\nstar * here");
    EXPECT_EQ(workspace.searchFile("workspace.dsl", "EXTRUDE"), "> 1 |   .extrude(\"E\", height: 10)\n  2 | no * here\n---");
    // The asterisk is no wildcard; the blocks of two neighbouring matches repeat each other's lines.
    EXPECT_EQ(workspace.searchFile("workspace.dsl", "*"),
              "  1 |   .extrude(\"E\", height: 10)\n> 2 | no * here\n  3 | star * here\n  2 | no * here\n> 3 | star * here");
    // An empty query matches nothing, and finding nothing is an ordinary answer in text, not an
    // error.
    EXPECT_EQ(workspace.searchFile("workspace.dsl", ""), "No matches found for \"\"");
    // Read as a regular expression this would match the "ext" of the first line; the query is
    // taken literally.
    EXPECT_EQ(workspace.searchFile("workspace.dsl", "e.*t"), "No matches found for \"e.*t\"");
    // A buffer never written throws, unlike a search that merely finds nothing.
    EXPECT_EQ(failure([&] { AgentWorkspace({}).searchFile("workspace.dsl", "a"); }), E::Case(E::WorkspaceEmpty{}));
}

TEST(CaseInsensitiveMatcher, FoldsCaseByTheLocale) {
    // Folding can change the length: the sharp s becomes "ss", so both sides fold to "strasse".
    EXPECT_TRUE(CaseInsensitiveMatcher("STRASSE", "de_DE").matches("die straße"));
    EXPECT_TRUE(CaseInsensitiveMatcher("ÄRGER", "de_DE").matches("viel ärger"));
    EXPECT_TRUE(CaseInsensitiveMatcher("k", "en_US").matches("\xE2\x84\xAA"));  // the Kelvin sign folds to k
    // Turkish folds the dotless and the dotted i apart.
    EXPECT_TRUE(CaseInsensitiveMatcher("I", "en_US").matches("i"));
    EXPECT_FALSE(CaseInsensitiveMatcher("I", "tr_TR").matches("i"));
    EXPECT_TRUE(CaseInsensitiveMatcher("I", "tr_TR").matches("\xC4\xB1"));  // ı
    // An empty pattern does not match even an empty text, in line with the empty search above.
    EXPECT_FALSE(CaseInsensitiveMatcher("", "en_US").matches(""));
    // A long pattern of repeats against a long line of repeats stays linear.
    EXPECT_FALSE(CaseInsensitiveMatcher(std::string(500'000, 'a') + "b", "en_US").matches(std::string(1'000'000, 'A')));
}

using AgentWorkspaceDocumentTest = HubFixture;

TEST_F(AgentWorkspaceDocumentTest, TheDocumentIsTheHubsPartPrintedAndCachedUntilInvalidated) {
    const auto h = hub();
    AgentWorkspace workspace(h);
    EXPECT_EQ(failure([&] { workspace.readFile("document.dsl"); }), E::Case(E::NoDocument{}));
    EXPECT_EQ(failure([&] { workspace.searchFile("document.dsl", "x"); }), E::Case(E::NoDocument{}));
    EXPECT_EQ(workspace.rawContent("document.dsl"), std::nullopt);
    // The failed reads leave the cache dirty. That is why the session set below is seen without an
    // invalidation.
    EXPECT_TRUE(workspace.isDocumentCacheDirty());
    EXPECT_EQ(E(E::NoDocument{}).description(), "No document is currently open.");

    const DOdi::PartV1_0 bracket = part("Bracket");
    h->documentSessions().setPrimarySession(partSession(bracket));
    const std::string printed = DSLPRepEncoder::encode(bracket);
    // This first successful read prints the part and fills the cache, which the next checks find
    // clean.
    EXPECT_EQ(workspace.readFile("document.dsl"), AgentWorkspace::addLineNumbers(printed));
    EXPECT_EQ(workspace.rawContent("document.dsl"), printed);
    EXPECT_FALSE(workspace.isDocumentCacheDirty());
    EXPECT_EQ(workspace.searchFile("document.dsl", "DOCUMENT("), "> 1 | Document(\"Bracket\") {\n  2 |   Sketch(\"Bracket Sketch\", plane: .xy) {\n---");

    // A change of part is seen only once the cache is dropped, as following the window's document
    // does.
    DOdi::PartV1_0 renamed = bracket;
    renamed.name = "Renamed";
    ASSERT_TRUE(h->documentSessions().setCurrentPart(renamed));
    // This workspace was never passed to followWindowDocument, so nothing has dropped its cache
    // and the old name is still served.
    EXPECT_EQ(workspace.rawContent("document.dsl"), printed);
    workspace.invalidateDocumentCache();
    EXPECT_EQ(workspace.rawContent("document.dsl"), DSLPRepEncoder::encode(renamed));

    // A clean cache outlives the window; a dirty one then has nothing to print.
    workspace.writeFile("workspace.dsl", "kept");
    h->documentSessions().setPrimarySession(nullptr);
    EXPECT_EQ(workspace.rawContent("document.dsl"), DSLPRepEncoder::encode(renamed));
    workspace.invalidateDocumentCache();
    EXPECT_EQ(failure([&] { workspace.readFile("document.dsl"); }), E::Case(E::NoDocument{}));
    // A failed print neither falls back to the old text nor marks the cache clean, so a later read
    // tries again.
    EXPECT_TRUE(workspace.isDocumentCacheDirty());
    // The buffer depends on neither the session nor the document's cache.
    EXPECT_EQ(workspace.rawContent("workspace.dsl"), "kept");
}

// A workspace following its window's document drops the printed part at every write of the
// document; a write that leaves the version alone (an assembly stored quietly) keeps it.
TEST_F(AgentWorkspaceDocumentTest, EveryWriteOfTheDocumentDropsTheFollowersPrintedPart) {
    // The checkpoint comes before the change, so that the undo and redo rows have a state to go
    // back to.
    const auto edit = [](EditorHub& h) {
        h.pushUndoCheckpoint();
        h.documentSessions().modifyCurrentPart([](DOdi::PartV1_0& part) { part.name += " changed"; });
    };
    const struct {
        const char* writer;
        std::function<void(EditorHub& hub)> before;
        std::function<void(EditorHub& hub)> write;
        bool dropped;
    } cases[] = {
        {"the part written", nullptr, edit, true},
        {"the document written", nullptr,
         [](EditorHub& h) { h.documentSessions().setCurrentDocument(h.currentDocument()); }, true},
        {"an undo", edit, [](EditorHub& h) { h.undoCheckpoints().undo(); }, true},
        {"a redo",
         [&](EditorHub& h) {
             // A redo needs something undone first, so this prepares an edit and its undo.
             edit(h);
             h.undoCheckpoints().undo();
         },
         [](EditorHub& h) { h.undoCheckpoints().redo(); }, true},
        {"the scene invalidated", nullptr, [](EditorHub& h) { h.sceneSwitching().invalidateScene(); }, true},
        {"the selection changed", nullptr,
         [](EditorHub& h) { h.documentSessions().setSelectedFeatureID(UUID::random()); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        const auto h = hub();
        h->documentSessions().setPrimarySession(partSession(part("Bracket")));
        const auto workspace = std::make_shared<AgentWorkspace>(h);
        AgentWorkspace::followWindowDocument(workspace);
        // The preparation writes the document too, so it must run before the cache is filled;
        // afterwards it would drop the printed part itself.
        if (c.before) c.before(*h);
        // Called only to fill the cache. Without the check after it, a cache that was never filled
        // would be dirty anyway and pass for a dropped one.
        workspace->rawContent("document.dsl");
        ASSERT_FALSE(workspace->isDocumentCacheDirty());
        c.write(*h);
        EXPECT_EQ(workspace->isDocumentCacheDirty(), c.dropped);
    }
}

TEST_F(AgentWorkspaceDocumentTest, AnAssemblyWithNoPartSelectedHasNoDocument) {
    const AssemblyWindow w = assemblyWindow();
    AgentWorkspace workspace(w.hub);
    EXPECT_EQ(failure([&] { workspace.readFile("document.dsl"); }), E::Case(E::NoDocument{}));
    // Selecting a feature of a part makes that part the document. No invalidation is needed, as
    // the failed read left the cache dirty.
    w.hub->documentSessions().setSelectedFeatureID(firstFeature(w.tree.p));
    EXPECT_EQ(workspace.rawContent("document.dsl"), DSLPRepEncoder::encode(w.tree.p));
}

TEST_F(AgentWorkspaceDocumentTest, AGoneHubIsNoDocument) {
    auto h = hub();
    AgentWorkspace workspace(h);
    // The session holds a part, so the missing document can only come from the missing hub.
    // Nothing is read before the hub goes, because a filled cache would still answer.
    h->documentSessions().setPrimarySession(partSession(part("Gone")));
    // Gives up the test's own reference; the error below shows that the workspace does not keep
    // the hub alive.
    h.reset();
    EXPECT_EQ(failure([&] { workspace.readFile("document.dsl"); }), E::Case(E::NoDocument{}));
}

}  // namespace
}  // namespace zintrel
