#pragma once

// Office Open XML workbooks (.xlsx): the sheets' names, and a sheet's rows streamed from its
// zip entry through QXmlStreamReader. Only the shared strings are held in memory (cells refer to
// them by number, in any order), packed (SharedStrings.h), each kept to kKeptCellUnits, and read
// only as far as the rows read so far need them.

#include "RowSource.h"

#include <QString>
#include <memory>
#include <vector>

namespace casefolio::import {

class ZipArchive;
class SharedStrings;

struct SheetInfo {
    QString name;
    bool hidden = false;
    bool worksheet = true; // false: a chart sheet or another sheet without cells
};

// An open workbook: its sheets, number styles and (once a sheet is read) its shared strings.
class WorkbookReader {
  public:
    // Reads the workbook's structure (its relations, sheet list and styles) from the archive;
    // throws casefolio::Error with a Japanese message when it is no workbook this can read.
    explicit WorkbookReader(std::shared_ptr<ZipArchive> archive);
    ~WorkbookReader();
    WorkbookReader(const WorkbookReader&) = delete;
    WorkbookReader& operator=(const WorkbookReader&) = delete;

    const std::vector<SheetInfo>& sheets() const { return m_sheets; }
    // The workbook counts its dates from 1904 (an old Mac workbook) instead of 1900.
    bool date1904() const;
    // The first sheet that is visible and has cells (the one a spreadsheet program opens on);
    // throws when there is none.
    int firstSheet() const;
    // The rows of the sheet, from its first. The workbook's shared strings are read as its rows
    // need them (poll is called while they are). The source holds the workbook: it may outlive
    // this object.
    std::unique_ptr<RowSource> openSheet(int index, const Poll& poll = {});

    // The workbook's parts its sheets' readers share (internal).
    struct Parts;

  private:
    std::shared_ptr<Parts> m_parts;
    std::vector<SheetInfo> m_sheets;
    std::vector<QString> m_sheetPartNames;
};

} // namespace casefolio::import
