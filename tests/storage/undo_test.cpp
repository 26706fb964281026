// Undo steps: undo and redo across changes, counts, undolevels 0 and below,
// the "U" line, the changed flag after writing, the report texts, marks
// saved with a step, entries whose bottom is found later, and the pool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffers/edit.h"
#include "core/message.h"
#include "normal/typeahead.h"
#include "storage/blockfile.h"
#include "tests/buffers/edit_fixture.h"

using edit_fixture::TextFixture;
using Lines = std::vector<std::string>;

namespace {

struct UndoTest : TextFixture {};

// "dd": one step that deletes the cursor line.
void delete_cursor_line()
{
    delete_lines(1, 0, 1);
    undo_sync();
}

TEST_F(UndoTest, DeleteUndoRedoAndNoRedoAfterANewChange)
{
    set_lines({"one", "two", "three"});
    win.cursor = {2, 1};
    delete_cursor_line();
    EXPECT_EQ(lines(), (Lines{"one", "three"}));

    undo_command(1);
    EXPECT_EQ(lines(), (Lines{"one", "two", "three"}));
    EXPECT_EQ(win.cursor.line, 2);
    EXPECT_EQ(win.cursor.col, 1); // the step's column: same line as before

    redo_command(1);
    EXPECT_EQ(lines(), (Lines{"one", "three"}));
    EXPECT_FALSE(bell_rang());

    undo_command(1);
    change_line(1, "ONE");      // a new change drops the undone step
    redo_command(1);
    EXPECT_TRUE(bell_rang());
    EXPECT_EQ(lines(), (Lines{"ONE", "two", "three"}));
}

TEST_F(UndoTest, CountUndoesSeveralStepsAndRingsAtTheOldest)
{
    set_lines({"a", "b", "c"});
    change_line(1, "A");
    change_line(2, "B");
    change_line(3, "C");
    undo_command(2);
    EXPECT_EQ(lines(), (Lines{"A", "b", "c"}));
    EXPECT_FALSE(bell_rang());
    undo_command(3);            // only one left
    EXPECT_EQ(lines(), (Lines{"a", "b", "c"}));
    EXPECT_TRUE(bell_rang());
    undo_command(1);
    EXPECT_TRUE(bell_rang());
    redo_command(5);
    EXPECT_EQ(lines(), (Lines{"A", "B", "C"}));
    EXPECT_TRUE(bell_rang());
}

TEST_F(UndoTest, UndoWhileAStepIsOpenEndsItAndUndoesOnlyThatStep)
{
    set_lines({"a", "b"});
    change_line(1, "A");
    win.cursor.line = 2;
    ASSERT_EQ(undo_save_cursor_line(), 1);
    ml_set_line(2, const_cast<char *>("B"), 1);
    undo_command(5);            // not synced: the open step only
    EXPECT_EQ(lines(), (Lines{"A", "b"}));
}

TEST_F(UndoTest, UndolevelsZeroTogglesTheLastChange)
{
    opt_undolevels = 0;
    set_lines({"x"});
    change_line(1, "first");
    change_line(1, "second");
    undo_command(1);
    EXPECT_EQ(lines(), (Lines{"first"}));
    undo_command(1);            // the same step again: back to the change
    EXPECT_EQ(lines(), (Lines{"second"}));
    undo_command(1);
    EXPECT_EQ(lines(), (Lines{"first"}));
    redo_command(1);
    EXPECT_TRUE(bell_rang());
}

TEST_F(UndoTest, NegativeUndolevelsKeepsNothing)
{
    opt_undolevels = -1;
    set_lines({"x"});
    change_line(1, "y");
    EXPECT_EQ(buf.undo_step_count, 0);
    undo_command(1);
    EXPECT_TRUE(bell_rang());
    EXPECT_EQ(lines(), (Lines{"y"}));
}

TEST_F(UndoTest, UndolevelsLimitsTheStepsKept)
{
    opt_undolevels = 3;
    set_lines({"0"});
    for (const char *t : {"1", "2", "3", "4", "5"})
        change_line(1, t);
    EXPECT_EQ(buf.undo_step_count, 4); // three kept besides the newest
    undo_command(10);
    EXPECT_EQ(lines(), (Lines{"1"}));
    EXPECT_TRUE(bell_rang());
}

TEST_F(UndoTest, LineRestoreSwitchesBackAndForthAndCanBeUndone)
{
    set_lines({"above", "one two three", "below"});
    change_line(2, "ONE two three");
    change_line(2, "ONE TWO three");
    change_line(2, "ONE TWO THREE");
    win.cursor = {2, 4};
    undo_line_restore();
    undo_sync();
    EXPECT_EQ(line(2), "one two three");
    EXPECT_EQ(win.cursor.line, 2);
    undo_line_restore();
    undo_sync();
    EXPECT_EQ(line(2), "ONE TWO THREE");
    EXPECT_EQ(win.cursor.col, 4); // the column was exchanged twice
    undo_command(1);            // U itself is a change
    EXPECT_EQ(line(2), "one two three");
    EXPECT_EQ(lines().size(), 3u);
}

TEST_F(UndoTest, LineRestoreWithoutKeptLineRings)
{
    set_lines({"a"});
    undo_line_restore();
    EXPECT_TRUE(bell_rang());
    EXPECT_EQ(lines(), (Lines{"a"}));
}

TEST_F(UndoTest, AfterWritingUndoMakesTheBufferChanged)
{
    set_lines({"read"});
    change_line(1, "edited");
    buffer_unchanged(&buf);     // as writing the file does
    undo_mark_all_changed();
    undo_command(1);
    EXPECT_EQ(lines(), (Lines{"read"}));
    EXPECT_EQ(buf.changed, 1);
    redo_command(1);            // the text that was written: unchanged again
    EXPECT_EQ(buf.changed, 0);
}

TEST_F(UndoTest, UndoRestoresTheChangedFlagOfTheStep)
{
    set_lines({"read"});
    change_line(1, "edited");
    undo_command(1);
    EXPECT_EQ(buf.changed, 0);
}

struct ReportCase {
    const char *name;
    Lines before;
    Lines after;                // replaces the whole text in one step
    int report;
    const char *message;        // expected report; "" = none
};

class UndoReport : public UndoTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(UndoReport, Text)
{
    const ReportCase &c = GetParam();
    set_lines(c.before);
    opt_report = c.report;
    ASSERT_EQ(undo_save(0, buf.line_count + 1), 1);
    while (!(buf.tree_flags & TREE_EMPTY))
        ml_remove_line(1);
    for (size_t i = 0; i < c.after.size(); i++)
        ml_insert_line((LineNumber)i, c.after[i].c_str(), 0, 0);
    undo_sync();
    clear_message_row();
    undo_command(1);
    EXPECT_EQ(lines(), c.before);
    EXPECT_EQ(message(), c.message);
    EXPECT_GE(pending_redraw, 50);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, UndoReport,
    ::testing::Values(
        ReportCase{"ThreeRemovedOneRestored", {"x"}, {"a", "b", "c"}, 0, "2 fewer lines"},
        ReportCase{"TwoAddedBack", {"a", "b", "c", "d"}, {"z", "y"}, 1, "2 more lines"},
        ReportCase{"FiveForFive", {"1", "2", "3", "4", "5"}, {"a", "b", "c", "d", "e"}, 4,
                   "5 changes"},
        ReportCase{"FiveForFiveBelowReport", {"1", "2", "3", "4", "5"},
                   {"a", "b", "c", "d", "e"}, 5, ""},
        ReportCase{"OneChange", {"1"}, {"a"}, 0, "1 change"}),
    [](const testing::TestParamInfo<ReportCase> &info) { return info.param.name; });

TEST_F(UndoTest, MarksMovedOrDeletedByAChangeComeBack)
{
    set_lines({"1", "2", "3", "4", "5"});
    buf.marks[0] = {3, 0};      // a: on a deleted line
    buf.marks[1] = {5, 0};      // b: below, moved up by the deletion
    win.cursor.line = 2;
    delete_lines(2, 0, 1);
    undo_sync();
    EXPECT_EQ(buf.marks[0].line, 0);
    EXPECT_EQ(buf.marks[1].line, 3);
    undo_command(1);
    EXPECT_EQ(buf.marks[0].line, 3);
    EXPECT_EQ(buf.marks[1].line, 5);
    redo_command(1);
    EXPECT_EQ(buf.marks[0].line, 0);
    EXPECT_EQ(buf.marks[1].line, 3);
}

TEST_F(UndoTest, DeletingPastTheLastLineSavesOnlyExistingLines)
{
    set_lines({"a", "b", "c"});
    win.cursor.line = 2;
    delete_lines(10, 0, 1);
    undo_sync();
    EXPECT_EQ(lines(), (Lines{"a"}));
    undo_command(1);
    EXPECT_EQ(lines(), (Lines{"a", "b", "c"}));
    redo_command(1);
    EXPECT_EQ(lines(), (Lines{"a"}));
}

TEST_F(UndoTest, DeletingEveryLineAndUndoingLeavesNoExtraEmptyLine)
{
    set_lines({"a", "b"});
    delete_lines(2, 0, 1);
    undo_sync();
    EXPECT_EQ(lines(), (Lines{""}));
    undo_command(1);
    EXPECT_EQ(lines(), (Lines{"a", "b"}));
    redo_command(1);
    EXPECT_EQ(lines(), (Lines{""}));
}

// Several saves in one step: inserted lines shift the later entry, whose
// bottom is computed from the line count at the next save.
TEST_F(UndoTest, OneStepWithSeveralEntries)
{
    set_lines({"a", "b", "c", "d"});
    win.cursor.line = 2;
    ASSERT_EQ(undo_save_cursor_line(), 1);
    ml_set_line(2, const_cast<char *>("B"), 1);
    ASSERT_EQ(undo_save(2, 3), 1);          // two lines go in after line 2
    ml_insert_line(2, "new1", 0, 0);
    ml_insert_line(3, "new2", 0, 0);
    ASSERT_EQ(undo_save_replace(6), 1);     // "d", now line 6
    ml_set_line(6, const_cast<char *>("D"), 1);
    ASSERT_EQ(undo_save_delete(1, 1), 1);
    ml_remove_line(1);
    undo_sync();
    EXPECT_EQ(lines(), (Lines{"B", "new1", "new2", "c", "D"}));
    undo_command(1);
    EXPECT_EQ(lines(), (Lines{"a", "b", "c", "d"}));
    redo_command(1);
    EXPECT_EQ(lines(), (Lines{"B", "new1", "new2", "c", "D"}));
    undo_command(1);
    EXPECT_EQ(lines(), (Lines{"a", "b", "c", "d"}));
}

TEST_F(UndoTest, SavedInsertionsAndReplacementsOfOneStep)
{
    set_lines({"a", "b"});
    ASSERT_EQ(undo_save_insert(2), 1);      // a line goes in before "b"
    ml_insert_line(1, "new", 0, 0);
    ASSERT_EQ(undo_save_insert(4), 1);      // and one after the last line
    ml_insert_line(3, "end", 0, 0);
    ASSERT_EQ(undo_save_replace(3), 1);
    ml_set_line(3, const_cast<char *>("B"), 1);
    undo_sync();
    EXPECT_EQ(lines(), (Lines{"a", "new", "B", "end"}));
    undo_command(1);
    EXPECT_EQ(lines(), (Lines{"a", "b"}));
    redo_command(1);
    EXPECT_EQ(lines(), (Lines{"a", "new", "B", "end"}));
}

TEST_F(UndoTest, SavingRejectsRangesOutsideTheBuffer)
{
    set_lines({"a", "b"});
    EXPECT_EQ(undo_save(2, 2), 0);          // empty range
    EXPECT_EQ(undo_save(3, 4), 0);          // top beyond the last line
    EXPECT_EQ(undo_save(0, 4), 0);          // bottom beyond line_count + 1
    EXPECT_EQ(undo_save_replace(3), 0);
    EXPECT_EQ(undo_save_delete(3, 1), 0);
    EXPECT_EQ(buf.undo_step_count, 0);
}

TEST_F(UndoTest, FreedStepsReturnTheirPoolPieces)
{
    set_lines({"a", "b", "c"});
    opt_undolevels = 2;
    change_line(1, "x");
    size_t pieces = buf.undo_pool->pieces;
    for (int i = 0; i < 20; i++)
        change_line(2, i % 2 ? "y" : "z");
    EXPECT_EQ(buf.undo_step_count, 3);
    EXPECT_LE(buf.undo_pool->pieces, pieces * 3); // three steps and the U line
    undo_pool_free(&buf);
    EXPECT_EQ(buf.undo_pool, nullptr);
    EXPECT_EQ(buf.undo_newest, nullptr);
    EXPECT_EQ(buf.undo_synced, 1);
    undo_command(1);
    EXPECT_TRUE(bell_rang());
}

int refuse_large(size_t size)
{
    return size > 1000;
}

// Memory for undo refused: the user decides whether the change goes ahead
// without undo; a step that got no entry is not kept.
TEST_F(UndoTest, RefusedMemoryAsksWhetherToChangeWithoutUndo)
{
    set_lines({std::string(2000, 'x'), "b"});
    alloc_test_refuse = refuse_large;
    win.cursor.line = 1;
    stuff_char('n');
    EXPECT_EQ(undo_save_cursor_line(), 0);
    EXPECT_NE(message().find("no undo possible; continue anyway (y/n)?"), std::string::npos);
    stuff_char('y');
    EXPECT_EQ(undo_save_cursor_line(), 1);
    alloc_test_refuse = nullptr;
    EXPECT_EQ(buf.undo_step_count, 0);
    EXPECT_EQ(buf.undo_newest, nullptr);
    EXPECT_EQ(buf.undo_synced, 1);
    win.cursor.line = 2;        // undo works again once memory is there
    change_line(2, "B");
    undo_command(1);
    EXPECT_EQ(line(2), "b");
}

} // namespace
