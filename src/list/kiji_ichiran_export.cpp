#include "SheetExport.h"
#include "kiji_ichiran1.h"

namespace casefolio::list {

// "エクセルで表示": the list as shown, after any search or sort, goes into a new workbook that
// the spreadsheet program opens. Neither the grid nor the database is touched.
void Tkiji_ichiran::Button3Click() {
    const SheetSnapshot snapshot = SheetSnapshot::fromGrid(
        SGrid1->RowCount(), SGrid1->ColCount(), [this](int col, int row) { return SGrid1->Cells(col, row); });
    exportAndOpen(snapshot);
}

} // namespace casefolio::list
