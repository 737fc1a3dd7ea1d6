#pragma once

// The list's columns, in grid order: what each holds, its header and width in the grid, and its
// header in the exported workbook. The grid, the sort, the double-click and the export take
// their columns from here, so that a column moved here moves everywhere.

#include <array>
#include <cstddef>

namespace casefolio::list {

enum class ListColumn : int { Key, Done, Date, Title, Summary, Url, Counterparty, Memo };

struct ListColumnLayout {
    ListColumn column;
    const char* header;       // the grid's header row
    int width;                // pixels
    const char* exportHeader; // the workbook's header row; nullptr: not exported
};

inline constexpr std::array<ListColumnLayout, 8> kListColumns = {{
    {ListColumn::Key, "KEY", 1, nullptr},   // the article's KEY1, hidden behind a one-pixel column
    {ListColumn::Done, "対応", 40, "対応"}, // 完了 for a done article, else empty
    {ListColumn::Date, "日付", 80, "日付"}, // year/month/day as stored, joined by "/"
    {ListColumn::Title, "タイトル", 210, "タイトル"},
    {ListColumn::Summary, "概要", 136, "概要、シナリオ"},
    {ListColumn::Url, "URL", 100, "URL"},
    {ListColumn::Counterparty, "相手先", 80, "相手先"},
    {ListColumn::Memo, "メモ", 315, "メモ"},
}};

inline constexpr int kListColumnCount = static_cast<int>(kListColumns.size());

constexpr int gridColumn(ListColumn column) {
    return static_cast<int>(column);
}

// The export writes the grid's columns from the first exported one to the last, in grid order,
// into the sheet's columns from B on: every column after the key.
inline constexpr int kFirstExportedColumn = gridColumn(ListColumn::Done);
inline constexpr int kExportColumns = kListColumnCount - kFirstExportedColumn;

// A grid row lists an article when its date cell holds text: an article's date is never empty
// (its two "/" at least), the spacer row's and the empty rows' are.
inline constexpr int kArticleMarkColumn = gridColumn(ListColumn::Date);

namespace detail {
constexpr bool columnsInGridOrder() {
    for (int i = 0; i < kListColumnCount; ++i) {
        const ListColumnLayout& c = kListColumns[static_cast<std::size_t>(i)];
        if (gridColumn(c.column) != i || (c.exportHeader != nullptr) != (i >= kFirstExportedColumn))
            return false;
    }
    return true;
}
} // namespace detail
static_assert(
    detail::columnsInGridOrder(),
    "the table lists every column at its grid index, and exports those from kFirstExportedColumn on");

} // namespace casefolio::list
