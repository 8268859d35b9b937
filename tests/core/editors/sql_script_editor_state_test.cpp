/*
 * Checks how the SQL script editor loads, saves and marks a script. The store tests run loadScript
 * and storeScript against a real project database; the others drive the state in memory. The state
 * does not change the text itself: it returns an edit with offsets, which the tests carry out with
 * apply and then pass back in. Those offsets fit just the text they were computed from, so each
 * later call must receive the text the last edit produced. Loading comes first, since a state
 * without a loaded text may not save.
 */
#include "editors/sql_script_editor_state.h"

#include "../project/project_fixture.h"

#include <gtest/gtest.h>

using namespace kto;
using namespace kto::testing;

namespace {

// The script_id decides whether adoptRow sees another script; the name is just for display.
ResultRow scriptRow(const QString &id, const QString &name = "Daily") {
    ResultRow row;
    row.insert("script_id", id);
    row.insert("name", name);
    return row;
}

// The edit replaces the characters from start up to but not including end.
QString apply(const QString &text, const SqlScriptTextEdit &edit) {
    return text.left(edit.start) + edit.replacement + text.mid(edit.end);
}

// A state that has loaded `body` as its clean text.
SqlScriptEditorInlineState loaded(const QString &body) {
    SqlScriptEditorInlineState state(scriptRow("s1"));
    state.beginLoading();
    QString text;
    state.finishLoading({true, body, "Daily", {}}, &text);
    return state;
}

// Starts from one stored script, s1, in a fresh project.
class SqlScriptEditorStoreTest : public ProjectFixture {
protected:
    void SetUp() override {
        // The base class must run first, because the INSERT needs the manager it prepares.
        ProjectFixture::SetUp();
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s1', 'Daily', 'SELECT 1;')");
    }
    // Reads the row directly and not through loadScript, so a fault shared by loading and saving
    // cannot hide.
    QString storedBody(const QString &id = "s1") {
        return scalar("SELECT body FROM kto_meta.sql_scripts WHERE script_id = ?", {id}).toString();
    }
};

} // namespace

TEST_F(SqlScriptEditorStoreTest, LoadsAndSavesTheRowsBody) {
    const SqlScriptLoadResult result = SqlScriptEditorInlineState::loadScript(manager, path, "s1");
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.body, "SELECT 1;");
    EXPECT_EQ(result.name, "Daily");

    // Blanks in front, quotes and empty lines at the end: the outer white space goes, the inner
    // text must come back character for character.
    const QString typed = "  SELECT 'it''s', 'o''k';\n-- end\n\n";
    const SqlScriptSaveResult saved = SqlScriptEditorInlineState::storeScript(manager, path, "s1", typed);
    ASSERT_TRUE(saved.stored) << saved.error.toStdString();
    EXPECT_EQ(storedBody(), typed.trimmed()) << "the stored body is trimmed; quotes come back single";
    const QVariant updatedAt = scalar("SELECT updated_at FROM kto_meta.sql_scripts WHERE script_id = 's1'");
    EXPECT_FALSE(updatedAt.isNull());
    EXPECT_FALSE(saved.unchanged);

    // The same untrimmed text is compared after trimming, so it equals the stored body. The store
    // succeeds without writing, and updated_at keeps its value.
    const SqlScriptSaveResult again = SqlScriptEditorInlineState::storeScript(manager, path, "s1", typed);
    EXPECT_TRUE(again.stored);
    EXPECT_TRUE(again.unchanged) << "the row holds the text already";
    EXPECT_EQ(scalar("SELECT updated_at FROM kto_meta.sql_scripts WHERE script_id = 's1'"), updatedAt);
}

// The engine's text reading ends at a NUL character: a body read that way would load cut short, and the
// cut text saved again would drop the rest of the script.
TEST_F(SqlScriptEditorStoreTest, ABodyHoldingANulLoadsWhole) {
    // The NUL is added as a QChar because a plain string literal converted to QString would end at
    // it.
    const QString body = QString("SELECT 1;\n-- a note") + QChar(0) + "\nSELECT 2;";
    manager.execute("UPDATE kto_meta.sql_scripts SET body = ? WHERE script_id = 's1'", {body});
    const SqlScriptLoadResult result = SqlScriptEditorInlineState::loadScript(manager, path, "s1");
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.body, body);
}

TEST_F(SqlScriptEditorStoreTest, AGoneRowFailsBothWays) {
    // This id is passed as a value and matches no row. Pasted into the SQL text, its OR condition
    // would match s1 and the load would succeed.
    const SqlScriptLoadResult load = SqlScriptEditorInlineState::loadScript(manager, path, "x' OR '1'='1");
    EXPECT_FALSE(load.ok);
    EXPECT_EQ(load.error, "Script not found");
    // With the row gone, the UPDATE runs without an error but touches nothing, so success has to
    // be judged by the rows changed.
    manager.execute("DELETE FROM kto_meta.sql_scripts WHERE script_id = 's1'");
    const SqlScriptSaveResult save = SqlScriptEditorInlineState::storeScript(manager, path, "s1", "SELECT 2");
    EXPECT_FALSE(save.stored) << "an UPDATE that changed nothing is no save";
    EXPECT_EQ(save.error, "Script not found");
}

// The path leads into a folder that does not exist. Just the presence of a message is checked,
// since its wording is not the editor's own.
TEST_F(SqlScriptEditorStoreTest, AnUnreadableProjectIsALoadFailure) {
    const SqlScriptLoadResult load =
        SqlScriptEditorInlineState::loadScript(manager, dir.filePath("missing/dir/none.kto"), "s1");
    EXPECT_FALSE(load.ok);
    EXPECT_FALSE(load.error.isEmpty());
}

// Saving is allowed after a successful load and not before, during or after a failed one;
// otherwise an empty or old text could overwrite the stored script.
TEST(SqlScriptEditorState, OnlyALoadedTextMaySaveAndAFailedLoadKeepsTheText) {
    SqlScriptEditorInlineState state(scriptRow("s1"));
    EXPECT_EQ(state.name(), "Daily");
    EXPECT_FALSE(state.canSave()) << "nothing loaded yet";
    state.beginLoading();
    EXPECT_TRUE(state.isLoading());
    EXPECT_FALSE(state.canSave());
    // Filled beforehand to show that a failed load does not write through the pointer.
    QString text = "kept";
    state.finishLoading({false, {}, {}, "Database locked"}, &text);
    EXPECT_FALSE(state.isLoading());
    EXPECT_FALSE(state.canSave());
    EXPECT_EQ(state.loadError(), "Database locked");
    EXPECT_EQ(text, "kept");
    state.beginLoading();
    // A new attempt clears the earlier error, and the name from the database replaces the one from
    // the row.
    state.finishLoading({true, "SELECT 1", "Daily v2", {}}, &text);
    EXPECT_TRUE(state.canSave());
    EXPECT_FALSE(state.loadError());
    EXPECT_EQ(text, "SELECT 1");
    EXPECT_EQ(state.name(), "Daily v2");

    SqlScriptEditorInlineState nameless(ResultRow{});
    EXPECT_EQ(nameless.name(), "Unnamed Script");
    // Ends the opening of an editor that has no script to load. There is no text to protect, so it
    // is neither dirty nor ready to save.
    nameless.finishWithoutScript();
    EXPECT_FALSE(nameless.canSave());
    EXPECT_FALSE(nameless.isDirty());
}

TEST(SqlScriptEditorState, DirtyFromTheFirstDifferenceUntilSavedOrLoaded) {
    SqlScriptEditorInlineState state = loaded("SELECT 1");
    int asked = 0;
    // userEdited takes a function in place of the text, so the whole text is fetched just when a
    // comparison is needed. The counter shows this: two calls on a clean state fetch it, the third
    // on a dirty state does not.
    const auto text = [&asked](const QString &t) {
        return [&asked, t] {
            ++asked;
            return t;
        };
    };
    EXPECT_FALSE(state.userEdited(text("SELECT 1")));
    // The result is true on the change from clean to dirty, not for as long as the state is dirty.
    EXPECT_TRUE(state.userEdited(text("SELECT 12")));
    EXPECT_TRUE(state.isDirty());
    EXPECT_FALSE(state.userEdited(text("SELECT 1"))) << "editing back to the body keeps it dirty";
    EXPECT_TRUE(state.isDirty());
    EXPECT_EQ(asked, 2) << "a dirty editor no longer compares the text";
    // The saved text becomes the new clean text, which ends the dirty state.
    state.markSaved("SELECT 1");
    EXPECT_FALSE(state.isDirty());
    EXPECT_TRUE(state.markDirtyIfNeeded("SELECT 3"));
    EXPECT_FALSE(state.markDirtyIfNeeded("SELECT 4"));
    // True means another script: s1 becomes s2. The next call has the same id, so it returns false
    // and still takes over the new name.
    EXPECT_TRUE(state.adoptRow(scriptRow("s2", "Other")));
    EXPECT_FALSE(state.adoptRow(scriptRow("s2", "Renamed")));
    EXPECT_EQ(state.name(), "Renamed");
}

TEST(SqlScriptEditorState, MarksTheFailedStatementFromItsFirstCodeLine) {
    const QString script = "-- totals\nSELECT 1;\nSELECT x FROM t;";
    const QString commented = "SELECT 1;\n-- the join\n   -- again\n  SELECT y\n  FROM u;";
    // Statement numbers start at 1, so 0 and 3 find nothing in a script of two. The mark leaves
    // out the semicolon, leading comment lines and indentation. A semicolon inside a comment does
    // not end a statement, so in "-- comments;" the first statement is SELECT 2.
    const struct {
        QString text;
        int number;
        std::optional<QString> marked;
    } cases[] = {
        {script, 2, "SELECT x FROM t"},
        {script, 1, "SELECT 1"},
        {script, 3, std::nullopt},
        {commented, 2, "SELECT y\n  FROM u"},
        {"-- only\n-- comments;\nSELECT 2;", 1, "SELECT 2"},
        {script, 0, std::nullopt},
    };
    for (const auto &c : cases) {
        SqlScriptEditorInlineState state = loaded(c.text);
        // Sets a mark first, so the cases without a result can show that it is removed and not
        // left on the wrong statement.
        state.highlightFailedStatement(c.text, 1);
        const std::optional<TextRange> range = state.highlightFailedStatement(c.text, c.number);
        ASSERT_EQ(range.has_value(), c.marked.has_value()) << c.number;
        if (!range) {
            EXPECT_FALSE(state.marks().errorRange()) << "an earlier mark is cleared";
            continue;
        }
        EXPECT_EQ(c.text.mid(range->start, range->end - range->start), *c.marked);
        EXPECT_EQ(state.marks().errorRange(), range);
        EXPECT_EQ(state.failedStatementNumber(), c.number);
    }
}

// Runs the same insertion twice, once accepted and once cancelled. Cancelling must give back the
// original text exactly, blank line included.
TEST(SqlScriptEditorState, ReviewBlockReplacesTheFailedStatementAndResolves) {
    const QString text = "SELECT 1;\nSELECT amout\n\nFROM sales;\nSELECT 3;";
    for (const bool accept : {true, false}) {
        SqlScriptEditorInlineState state = loaded(text);
        EXPECT_FALSE(state.insertSuggestedSqlAtFailedStatement(text, {"", "SELECT 1"})) << "no failed statement yet";
        state.highlightFailedStatement(text, 2);
        EXPECT_FALSE(state.insertSuggestedSqlAtFailedStatement(text, {"", " ; "})) << "an empty suggestion";
        // The suggestion's own semicolon is dropped because the script's follows the replaced
        // range; keeping it would leave two. The explanation does not enter the text.
        const auto edit =
            state.insertSuggestedSqlAtFailedStatement(text, {"amout is misspelt", "SELECT amount FROM sales;"});
        ASSERT_TRUE(edit);
        const QString reviewed = apply(text, *edit);
        // The old statement stays as comment lines, and its blank line becomes a bare "--", so
        // cancelling can restore it.
        EXPECT_EQ(reviewed, "SELECT 1;\n-- SELECT amout\n--\n-- FROM sales\nSELECT amount FROM sales;\nSELECT 3;");
        EXPECT_EQ(edit->cursorAfter, reviewed.indexOf(";\nSELECT 3"));
        // The failed statement is used up by the insertion, so a second suggestion needs a new
        // failure.
        EXPECT_FALSE(state.failedStatementNumber());
        EXPECT_FALSE(state.marks().errorRange());
        const SqlAiSuggestionReviewState review = *state.pendingReview();
        EXPECT_EQ(reviewed.mid(review.addedStart, review.addedEnd - review.addedStart), "SELECT amount FROM sales");
        // The program's own insertion makes the state dirty through this call, which keeps the
        // review. userEdited would dismiss it.
        EXPECT_TRUE(state.markDirtyIfNeeded(reviewed));

        const auto resolved = accept ? state.acceptReview(reviewed) : state.cancelReview(reviewed);
        ASSERT_TRUE(resolved);
        EXPECT_EQ(apply(reviewed, *resolved), accept ? "SELECT 1;\nSELECT amount FROM sales;\nSELECT 3;" : text);
        EXPECT_FALSE(state.pendingReview());
        EXPECT_TRUE(state.marks().paintedRanges(100).isEmpty());
    }
}

TEST(SqlScriptEditorState, AnEditedReviewBlockOnlyLosesItsMarks) {
    const QString text = "SELECT a FROM t";
    SqlScriptEditorInlineState state = loaded(text);
    const auto edit = state.insertReviewAtRange(text, {0, int(text.size())}, {"", "SELECT b FROM t"});
    ASSERT_TRUE(edit);
    QString reviewed = apply(text, *edit);
    // Position 3 lies just after the "-- " of the commented old statement, so the block no longer
    // matches what was inserted.
    reviewed.insert(3, "edited ");
    // The call returns no edit but still ends the review, so the accept that follows has nothing
    // to work on.
    EXPECT_FALSE(state.cancelReview(reviewed)) << "not intact: the text is left alone";
    EXPECT_FALSE(state.pendingReview());
    EXPECT_FALSE(state.acceptReview(reviewed));

    ASSERT_TRUE(state.insertReviewAtRange(text, {0, int(text.size())}, {"", "SELECT c FROM t"}));
    state.userEdited([&] { return reviewed; });
    EXPECT_FALSE(state.pendingReview()) << "typing dismisses the review";
    // An empty range and one reaching past the 15 characters of the text are both refused.
    EXPECT_FALSE(state.insertReviewAtRange(text, {3, 3}, {"", "x"}));
    EXPECT_FALSE(state.insertReviewAtRange(text, {0, 99}, {"", "x"}));
}

TEST(SqlScriptEditorState, FindsASelectionAgainAfterTheTextMoved) {
    const QString selected = "SELECT x FROM t";
    const auto context = [&](int start) {
        SqlAiSelectionContext c;
        c.selectedText = selected;
        c.startOffset = start;
        c.endOffset = start + int(selected.size());
        return c;
    };
    // Long enough to move the selection beyond the 64 characters searched backwards. In the fourth
    // case it went from 80 to 0 and is not found; in the fifth a copy at 15 + 70 = 85 is found by
    // searching forward.
    const QString pad70(70, ' ');
    const struct {
        QString text;
        int recordedStart;
        std::optional<int> found;
    } cases[] = {
        {"SELECT 1;\n" + selected, 10, 10},           // where it was
        {"SELECT 1;\n-- added\n" + selected, 10, 19}, // moved forward
        {pad70 + selected, 100, 70},                  // moved back up to 64 characters
        {selected + pad70, 80, std::nullopt},         // moved back further
        {selected + pad70 + selected, 80, 85},        // ... unless it also occurs later
        {"SELECT 1;", 0, std::nullopt},               // gone
    };
    for (const auto &c : cases) {
        const std::optional<TextRange> range =
            SqlScriptEditorInlineState::locateSelectionRange(c.text, context(c.recordedStart));
        ASSERT_EQ(range.has_value(), c.found.has_value()) << c.text.toStdString();
        if (range)
            EXPECT_EQ(range->start, *c.found) << c.text.toStdString();
    }
    SqlScriptEditorInlineState state = loaded("SELECT 1;\n" + selected + ";");
    const auto edit =
        state.insertSuggestedSqlAtSelection("SELECT 1;\n" + selected + ";", {"", "SELECT y FROM t"}, context(10));
    ASSERT_TRUE(edit);
    // The semicolon lies outside the selection and so stays in the script behind the new
    // statement.
    EXPECT_EQ(edit->replacement, "-- SELECT x FROM t\nSELECT y FROM t");
}
