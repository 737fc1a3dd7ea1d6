#pragma once

#include "data/program/ArticleImport.h"
#include "import/ImportFile.h"
#include "platform/widgets/Form.h"

#include <QString>
#include <array>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace casefolio::list {

// The import dialog (取り込み): one file that an office kept its articles in, shown as it would
// be stored. The person checks the file's kind, the encoding and separator found (a CSV) or the
// sheet (a workbook), the header row and which column holds which field; a table shows the first
// rows as they would be stored, and a list every row that cannot be (found by reading the whole
// file in slices between the window's events, so the window stays usable meanwhile). The choice
// for texts longer than their fields: skip such rows, or store them cut. 取り込む stores every
// storable row through the store's one import call (data::importArticles), with a progress
// dialog whose キャンセル stores nothing; キャンセル closes the dialog.
class ImportDialog : public platform::Form {
    Q_OBJECT
  public:
    // Shows nothing yet; throws casefolio::Error (Japanese) when the file has no row to read.
    ImportDialog(import::ImportFile file, QWidget* parent = nullptr);
    ~ImportDialog() override;

    // What 取り込む stored; none until an import succeeded.
    const std::optional<data::ImportOutcome>& outcome() const { return m_outcome; }
    // The summary a person reads after the import: stored, skipped, cut.
    static QString summaryText(const data::ImportOutcome& outcome);

    // What would be stored now.
    data::ImportRequest request() const;

    // The check of every row (for tests): whether it has read the whole file, and reading the
    // rest at once.
    bool checkFinished() const;
    void finishCheck();

    void ImportButtonClick(); // 取り込む
    void CancelButtonClick(); // キャンセル

    QLabel* FileLabel = nullptr; // the file's name
    QLabel* KindLabel = nullptr; // CSV or workbook, and what was found
    QComboBox* EncodingCombo = nullptr;
    QComboBox* SeparatorCombo = nullptr;
    QComboBox* SheetCombo = nullptr;
    QSpinBox* HeaderRowSpin = nullptr; // 0: no header row
    QCheckBox* SerialDatesCheck = nullptr;
    // One per field, in import::kFields order: item 0 "（読まない）", item c + 1 column c.
    std::array<QComboBox*, import::kFieldCount> FieldCombos{};
    QTableWidget* PreviewTable = nullptr;
    QLabel* CheckLabel = nullptr; // how far the check got, and what it found
    QListWidget* ProblemList = nullptr;
    QRadioButton* SkipRadio = nullptr;
    QRadioButton* CutRadio = nullptr;
    QPushButton* ImportButton = nullptr;
    QPushButton* CancelButton = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // The file read again from its start with the settings (and the mapping, when given; else the
    // header row is looked for), then every control shown as it is; the check starts afresh.
    void readAgain(bool keepMapping);
    void showPreview();
    void showMapping();
    void startCheck();
    void checkSlice();
    void noteCheckedRow(const import::ImportedRow& row);
    void showCheckState();
    void settingsChanged();
    void headerRowChanged();
    void mappingChanged();
    void policyChanged();

    import::ImportFile m_file;
    import::SourceSettings m_settings;
    import::ColumnMapping m_mapping;
    import::LengthPolicy m_policy = import::LengthPolicy::Refuse;
    std::optional<import::Preview> m_preview;
    QString m_fault;        // why the file cannot be read as chosen; empty when it can
    bool m_showing = false; // controls being filled: their signals change nothing

    struct Check;
    std::unique_ptr<Check> m_check;
    QTimer* m_checkTimer = nullptr;

    std::optional<data::ImportOutcome> m_outcome;
};

} // namespace casefolio::list
