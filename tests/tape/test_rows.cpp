// The rows kept for correcting a tape: a change anywhere, run again from the
// nearest kept state, must show what typing the corrected tape straight
// through shows, row by row, with the same registers at the end.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "apm/apm.h"
#include "tape/rows.h"
#include "tape/tape.h"
#include "tape/text.h"

namespace {

std::string shownText(const DeskRow& row, RowKind kind) {
    if (kind == RowKind::Reference) return "#";
    std::string text;
    if (kind != RowKind::Amount) text = std::to_string(row.count) + "|";
    if (row.result.outcome == LineOutcome::Result)
        return text.append(row.result.text, row.result.length);
    if (row.result.outcome == LineOutcome::Failed) return text + failureMessage(row.result.code);
    return text + "INTERNAL ERROR";
}

DeskKey deskKeyOf(RowKind kind) {
    if (kind == RowKind::Subtotal) return DeskKey::Subtotal;
    if (kind == RowKind::GrandTotal) return DeskKey::GrandTotal;
    return DeskKey::Total;
}

// The end of a run: the running result, the grand total and the counts.
struct Registers {
    std::string running;
    std::string grand;
    uint64_t items = 0;
    uint64_t totals = 0;
    bool operator==(const Registers&) const = default;
};

// Whole, so that a difference in the last of many digits shows.
Registers registersOf(const TapeEngine& tape) {
    static char text[INT16_MAX];
    Registers out;
    apmConvert(text, INT16_MAX, -1, 0, 1, tape.runningResult);
    out.running = text;
    apmConvert(text, INT16_MAX, -1, 0, 1, tape.grandTotal);
    out.grand = text;
    out.items = tape.items;
    out.totals = tape.totals;
    return out;
}

struct TapeRun {
    std::vector<std::string> shown;
    Registers end;
};

// Row `i` typed as the keyboard drives the engine: an operator key when the
// row's differs from the one pending, then the amount ended by the key that
// sets the next row's operator, or a desk key.
std::string typeRow(TapeEngine& tape, const std::vector<TapeRow>& rows, size_t i) {
    static char buffer[TextBufferSize];
    const TapeRow& row = rows[i];
    if (tape.pendingOperator != row.lineOperator)
        takeOperatorKey(tape, static_cast<unsigned char>(row.lineOperator));
    if (row.kind == RowKind::Reference) return "#";
    if (row.kind != RowKind::Amount)
        return shownText(takeDeskKey(tape, deskKeyOf(row.kind), buffer), row.kind);
    const char next =
        i + 1 < rows.size() && rows[i + 1].kind == RowKind::Amount ? rows[i + 1].lineOperator : ' ';
    const uint16_t key = row.percent ? '%' : static_cast<unsigned char>(next);
    const int16_t read = readTapeOperand(tape, row.operandText);
    return shownText({completeTapeLine(tape, read, key, buffer), 0}, RowKind::Amount);
}

TapeRun typeStraight(const std::vector<TapeRow>& rows, const TapeSettings& settings) {
    TapeEngine tape;
    tape.settings = settings;
    TapeRun run;
    if (!createTapeValues(tape)) return run;
    for (size_t i = 0; i < rows.size(); ++i) run.shown.push_back(typeRow(tape, rows, i));
    run.end = registersOf(tape);
    disposeTapeValues(tape);
    return run;
}

void collect(void* context, const RowShown& shown) {
    static_cast<std::vector<std::string>*>(context)->push_back(
        shownText(shown.shown, shown.row->kind));
}

// A tape of amounts with every operator, percentages, a division by zero
// now and then, and on an adding tape totals, subtotals, grand totals and
// reference numbers; the operands as the editor leaves them.
std::vector<TapeRow> makeTape(size_t count, bool adding, uint32_t seed) {
    std::mt19937 random(seed);  // 32-bit results
    std::vector<TapeRow> rows;
    char pending = ' ';
    for (size_t i = 0; i < count; ++i) {
        const uint32_t pick = static_cast<uint32_t>(random() % 100);
        if (adding && pick < 6) {
            const RowKind kind = pick < 3   ? RowKind::Total
                                 : pick < 4 ? RowKind::Subtotal
                                 : pick < 5 ? RowKind::GrandTotal
                                            : RowKind::Reference;
            rows.push_back(deskRow(kind, pending, kind == RowKind::Reference ? " 2512" : nullptr));
            if (kind == RowKind::Total) pending = ' ';
            if (kind == RowKind::Subtotal && pending == ' ') pending = '+';
            continue;
        }
        static constexpr char Operators[] = "++++---*/";
        if (i > 0 && pick % 7 != 0) pending = Operators[static_cast<size_t>(random() % 9)];
        std::string text = random() % 5 == 0 ? "-" : " ";
        text += std::to_string(random() % 100000);
        if (random() % 2 == 0) text += "." + std::to_string(random() % 100);
        if (pending == '/' && pick == 50) text = " 0";
        rows.push_back(amountRow(pending, text.c_str(), pick == 99));
        if (pick == 99) pending = adding ? '+' : ' ';
    }
    return rows;
}

// The rows through the store as the driver keeps them: each typed, then
// appended once the engine has run it.
bool keepTape(TapeRows& store, TapeEngine& live, const std::vector<TapeRow>& rows) {
    if (!startTapeRows(store) || !createTapeValues(live)) return false;
    for (size_t i = 0; i < rows.size(); ++i) {
        typeRow(live, rows, i);
        if (!appendRow(store, rows[i], live)) return false;
    }
    return true;
}

enum class Change { Amount, Operator, Percent, Remove };

struct ChangeCase {
    const char* name;
    bool adding;
    Change change;
    size_t index;  // past the end: the last row
    const char* value = "";
};

constexpr size_t TapeLength = 2 * CheckpointInterval + 300;
constexpr size_t LastRow = TapeLength - 1;

class RowChangeTest : public ::testing::TestWithParam<ChangeCase> {
  protected:
    void TearDown() override { apmGarbageCollect(); }
};

// Applies the change to a plain copy the way the user means it.
std::vector<TapeRow> changedCopy(std::vector<TapeRow> rows, const ChangeCase& change) {
    TapeRow& row = rows[change.index];
    switch (change.change) {
        case Change::Amount:
            return (rows[change.index] = amountRow(row.lineOperator, change.value, row.percent),
                    rows);
        case Change::Operator:
            row.lineOperator = change.value[0];
            return rows;
        case Change::Percent:
            row.percent = !row.percent;
            return rows;
        case Change::Remove:
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(change.index));
            return rows;
    }
    return rows;
}

bool applyChange(TapeRows& store, const ChangeCase& change) {
    switch (change.change) {
        case Change::Amount:
            return changeAmount(store, change.index, change.value);
        case Change::Operator:
            return changeOperator(store, change.index, change.value[0]);
        case Change::Percent:
            return togglePercent(store, change.index);
        case Change::Remove:
            return removeRow(store, change.index);
    }
    return false;
}

TEST_P(RowChangeTest, RunAgainAsTypedStraightThrough) {
    const ChangeCase& change = GetParam();
    TapeSettings settings;
    settings.adding = change.adding;
    if (change.adding) settings.fixedPlaces = 2;
    std::vector<TapeRow> rows = makeTape(TapeLength, change.adding, 7);
    // The changed row is a calculation, so that every change applies.
    rows[change.index] = amountRow(change.index == 0 ? ' ' : '+', " 12.5", false);
    TapeRows store;
    TapeEngine live;
    live.settings = settings;
    ASSERT_TRUE(keepTape(store, live, rows));
    ASSERT_EQ(registersOf(live), typeStraight(rows, settings).end) << "kept as typed";

    ASSERT_TRUE(applyChange(store, change));
    std::vector<std::string> shown;
    ASSERT_TRUE(recomputeRows(store, live, change.index, collect, &shown));

    const TapeRun expected = typeStraight(changedCopy(rows, change), settings);
    ASSERT_EQ(shown.size(), expected.shown.size() - change.index);
    for (size_t i = 0; i < shown.size(); ++i)
        ASSERT_EQ(shown[i], expected.shown[change.index + i]) << "row " << change.index + i + 1;
    EXPECT_EQ(registersOf(live), expected.end);
    // The states kept on the way down serve a second run from lower down.
    std::vector<std::string> again;
    const size_t lower = store.rows.size() - 100;
    ASSERT_TRUE(recomputeRows(store, live, lower, collect, &again));
    EXPECT_EQ(again,
              std::vector<std::string>(expected.shown.begin() + static_cast<std::ptrdiff_t>(lower),
                                       expected.shown.end()));
    EXPECT_EQ(registersOf(live), expected.end);
    disposeTapeRows(store);
    disposeTapeValues(live);
}

const ChangeCase changeCases[] = {
    {"AmountOnTheFirstRow", false, Change::Amount, 0, "-7.25"},
    {"AmountJustBeforeAKeptState", false, Change::Amount, CheckpointInterval - 1, " 99"},
    {"AmountOnARowWithAKeptState", false, Change::Amount, CheckpointInterval, " 99"},
    {"AmountOnTheLastRow", false, Change::Amount, LastRow, " 0.000001"},
    {"OperatorToTimes", false, Change::Operator, 5, "*"},
    {"OperatorToDivideBelowAKeptState", false, Change::Operator, CheckpointInterval + 1, "/"},
    {"OperatorToPower", false, Change::Operator, LastRow, "^"},
    {"PercentMarkPut", false, Change::Percent, 3},
    {"RemoveAMiddleRow", false, Change::Remove, CheckpointInterval},
    {"RemoveTheLastRow", false, Change::Remove, LastRow},
    {"AddingAmountAboveTotals", true, Change::Amount, 2, " 1000"},
    {"AddingOperatorAboveTotals", true, Change::Operator, 10, "-"},
    {"AddingPercentAboveTotals", true, Change::Percent, CheckpointInterval - 1},
    {"AddingRemoveAboveTotals", true, Change::Remove, 20},
};

INSTANTIATE_TEST_SUITE_P(Changes, RowChangeTest, ::testing::ValuesIn(changeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A first row removed hands its operator to the next calculation, which
// then starts the tape instead of adding to a result nothing made.
TEST(RowStore, RemovedFirstRowPassesItsOperator) {
    const std::vector<TapeRow> rows = {amountRow(' ', " 10", false), amountRow('*', " 3", false),
                                       amountRow('+', " 2", false)};
    TapeRows store;
    TapeEngine live;
    ASSERT_TRUE(keepTape(store, live, rows));
    ASSERT_TRUE(removeRow(store, 0));
    ASSERT_EQ(store.rows.size(), 2u);
    EXPECT_EQ(store.rows[0].lineOperator, ' ');
    std::vector<std::string> shown;
    ASSERT_TRUE(recomputeRows(store, live, 0, collect, &shown));
    EXPECT_EQ(shown, (std::vector<std::string>{"3", "5"}));
    disposeTapeRows(store);
    disposeTapeValues(live);
    apmGarbageCollect();
}

// Desk rows are the machine's own: they can go, but not be changed; a
// reference number takes only a new number; an operator must be one.
TEST(RowStore, ChangesARowCannotTake) {
    const std::vector<TapeRow> rows = {
        amountRow(' ', " 5", false), deskRow(RowKind::Subtotal, '+'), deskRow(RowKind::Total, '+'),
        deskRow(RowKind::GrandTotal, ' '), deskRow(RowKind::Reference, ' ', " 2512")};
    TapeRows store;
    TapeEngine live;
    live.settings.adding = true;
    ASSERT_TRUE(keepTape(store, live, rows));
    for (size_t desk = 1; desk <= 3; ++desk) {
        EXPECT_FALSE(changeAmount(store, desk, " 1")) << desk;
        EXPECT_FALSE(changeOperator(store, desk, '+')) << desk;
        EXPECT_FALSE(togglePercent(store, desk)) << desk;
    }
    EXPECT_FALSE(changeOperator(store, 4, '-'));
    EXPECT_FALSE(togglePercent(store, 4));
    EXPECT_TRUE(changeAmount(store, 4, " 77"));
    EXPECT_STREQ(store.rows[4].operandText, " 77");
    EXPECT_FALSE(changeOperator(store, 0, '%'));
    EXPECT_FALSE(changeOperator(store, 0, ' '));
    EXPECT_FALSE(changeAmount(store, 5, " 1"));
    EXPECT_FALSE(removeRow(store, 5));
    EXPECT_TRUE(removeRow(store, 2));
    std::vector<std::string> shown;
    ASSERT_TRUE(recomputeRows(store, live, 0, collect, &shown));
    // Without its total the 5 stays in the running result for the grand total.
    EXPECT_EQ(shown, (std::vector<std::string>{"5", "1|5", "0|0", "#"}));
    disposeTapeRows(store);
    disposeTapeValues(live);
    apmGarbageCollect();
}

// The states kept are a prefix that stays right: after a change high up the
// rows below are computed from the top, not from a stale state.
TEST(RowStore, RewindAfterAChangeUsesNoStaleState) {
    std::vector<TapeRow> rows(3 * CheckpointInterval, amountRow('+', " 1", false));
    rows[0].lineOperator = ' ';
    TapeRows store;
    TapeEngine live;
    ASSERT_TRUE(keepTape(store, live, rows));
    EXPECT_EQ(store.checkpoints.size(), 4u);
    ASSERT_TRUE(changeAmount(store, 1, " 1001"));
    EXPECT_EQ(store.checkpoints.size(), 1u);
    ASSERT_TRUE(rewindTape(store, live, 2 * CheckpointInterval + 5));
    EXPECT_EQ(registersOf(live).running, std::to_string(2 * CheckpointInterval + 5 + 1000));
    ASSERT_TRUE(rewindTape(store, live, store.rows.size()));
    EXPECT_EQ(registersOf(live).running, std::to_string(3 * CheckpointInterval + 1000));
    disposeTapeRows(store);
    disposeTapeValues(live);
    apmGarbageCollect();
}

}  // namespace
