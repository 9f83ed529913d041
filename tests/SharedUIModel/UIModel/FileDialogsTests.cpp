// The file dialogs' answers as the windows get them: a save answer without an allowed extension is
// completed, a cancelled or empty answer is none, and the open answer comes as given.
#include <gtest/gtest.h>

#include <deque>

#include "SharedUIModel/UIModel/FileDialogs.hpp"

namespace zintrel {
namespace {

namespace fs = std::filesystem;

// Answers with the given paths in turn (none: cancelled).
class AnsweringDialogs final : public FileDialogs {
public:
    std::deque<std::optional<fs::path>> answers;

protected:
    std::optional<fs::path> runOpenDialog(const FileDialogRequest&) override { return next(); }
    std::optional<fs::path> runSaveDialog(const FileDialogRequest&) override { return next(); }

private:
    std::optional<fs::path> next() {
        std::optional<fs::path> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

TEST(FileDialogs, ASaveAnswerWithoutAnAllowedExtensionGetsOne) {
    const FileDialogRequest documents{FileDialogs::documentExtensions(), "", "Part 1.zpart"};
    const FileDialogRequest assemblies{{"zassembly"}, "Save as assembly document", "Part 1.zassembly"};
    const FileDialogRequest anything{{}, "", "notes"};
    const struct {
        const char* chosen;
        const FileDialogRequest& request;
        const char* expected;
    } cases[] = {
        {"/d/bracket", documents, "/d/bracket.zpart"},
        {"/d/bracket.zpart", documents, "/d/bracket.zpart"},
        {"/d/bracket.ZASSEMBLY", documents, "/d/bracket.ZASSEMBLY"},  // allowed in any case
        {"/d/bracket.txt", documents, "/d/bracket.txt.zpart"},
        {"/d/v1.2", documents, "/d/v1.2.zpart"},
        {"/d/wheel", assemblies, "/d/wheel.zassembly"},
        {"/d/wheel.zpart", assemblies, "/d/wheel.zpart.zassembly"},
        {"/d/notes", anything, "/d/notes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        EXPECT_EQ(FileDialogs::withAllowedExtension(c.chosen, c.request), fs::path(c.expected));
    }
    // A proposal of another kind: the first allowed extension.
    EXPECT_EQ(FileDialogs::withAllowedExtension("/d/x", {{"zassembly", "zpart"}, "", "x.stl"}),
              fs::path("/d/x.zassembly"));
}

TEST(FileDialogs, CancelledAndEmptyAnswersAreNone) {
    AnsweringDialogs dialogs;
    dialogs.answers = {std::nullopt, fs::path(), fs::path("/d/a"), std::nullopt, fs::path("/d/b.txt")};
    const FileDialogRequest request{FileDialogs::documentExtensions(), "", "Part 1.zpart"};
    EXPECT_EQ(dialogs.chooseFileToSave(request), std::nullopt);
    EXPECT_EQ(dialogs.chooseFileToSave(request), std::nullopt);
    EXPECT_EQ(dialogs.chooseFileToSave(request), fs::path("/d/a.zpart"));
    EXPECT_EQ(dialogs.chooseFileToOpen(request), std::nullopt);
    EXPECT_EQ(dialogs.chooseFileToOpen(request), fs::path("/d/b.txt"));  // the open dialog filters
}

// A dialog that knows only one file at a time answers the several-files question with that file;
// a cancel is no file.
TEST(FileDialogs, SeveralFilesFallBackToTheOneFileDialog) {
    AnsweringDialogs dialogs;
    dialogs.answers = {fs::path("/d/a.png"), std::nullopt, fs::path()};
    const FileDialogRequest images{FileDialogs::imageExtensions(), "Attach image", ""};
    EXPECT_EQ(dialogs.chooseFilesToOpen(images), std::vector<fs::path>{"/d/a.png"});
    EXPECT_TRUE(dialogs.chooseFilesToOpen(images).empty());
    EXPECT_TRUE(dialogs.chooseFilesToOpen(images).empty());
    EXPECT_EQ(FileDialogs::imageExtensions(),
              (std::vector<std::string>{"png", "jpg", "jpeg", "gif", "webp"}));
}

}  // namespace
}  // namespace zintrel
