/*
 * Checks the rewriting of named parameters in SQL text into positional ? markers. Each data row
 * gives an input text with the expected SQL, the distinct names and the markers; one test function
 * scans the text and compares the three results. Rows with colons in literals, quoted identifiers
 * and comments expect that text back unchanged.
 */
#include "data/firebird/ParamScanner.h"

#include <QTest>

using casefolio::data::scanNamedParameters;

class TestParamScanner : public QObject {
    Q_OBJECT
  private slots:
    void scans_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("names");
        // One entry per ? in order of appearance, holding the index of its name in "names", so a
        // repeated name can supply several markers.
        QTest::addColumn<QList<int>>("markers");
        QTest::newRow("plain") << QStringLiteral("SELECT * FROM T WHERE A = :A")
                               << QStringLiteral("SELECT * FROM T WHERE A = ?")
                               << QStringList{QStringLiteral("A")} << QList<int>{0};
        // Names are folded to upper case and listed once, in order of first use: KEY1 is 0 and
        // OTHER is 1, so the four markers read 0, 0, 1, 0.
        QTest::newRow("case and repeat")
            << QStringLiteral("(key1 = :key1) OR (KEY1 = :KEY1) OR :Other = :kEy1")
            << QStringLiteral("(key1 = ?) OR (KEY1 = ?) OR ? = ?")
            << QStringList{QStringLiteral("KEY1"), QStringLiteral("OTHER")} << QList<int>{0, 0, 1, 0};
        // The doubled quote in 'it''s :X' does not end the literal, so :X stays text.
        QTest::newRow("string literal") << QStringLiteral("SELECT ':NOT', 'it''s :X' FROM T WHERE A = :A")
                                        << QStringLiteral("SELECT ':NOT', 'it''s :X' FROM T WHERE A = ?")
                                        << QStringList{QStringLiteral("A")} << QList<int>{0};
        QTest::newRow("quoted identifier") << QStringLiteral("SELECT \"a:B\" FROM T WHERE \":C\" = :D")
                                           << QStringLiteral("SELECT \"a:B\" FROM T WHERE \":C\" = ?")
                                           << QStringList{QStringLiteral("D")} << QList<int>{0};
        QTest::newRow("comments") << QStringLiteral("SELECT 1 -- :X\nFROM T /* :Y \n :Z */ WHERE A=:A")
                                  << QStringLiteral("SELECT 1 -- :X\nFROM T /* :Y \n :Z */ WHERE A=?")
                                  << QStringList{QStringLiteral("A")} << QList<int>{0};
        QTest::newRow("spaces inside the line")
            << QStringLiteral("  (KEY1      = :KEY1     )") << QStringLiteral("  (KEY1      = ?     )")
            << QStringList{QStringLiteral("KEY1")} << QList<int>{0};
        // An unclosed quote runs to the end of the text: no parameter is found.
        QTest::newRow("unterminated literal")
            << QStringLiteral("SELECT 'abc :X") << QStringLiteral("SELECT 'abc :X") << QStringList{}
            << QList<int>{};
        // A colon followed by a space is kept as it is, while a name may begin with a digit or an
        // underscore and contain $.
        QTest::newRow("lone colon and digits")
            << QStringLiteral("A : B :1x :_y$") << QStringLiteral("A : B ? ?")
            << QStringList{QStringLiteral("1X"), QStringLiteral("_Y$")} << QList<int>{0, 1};
        QTest::newRow("japanese name") << QStringLiteral("= :名前") << QStringLiteral("= ?")
                                       << QStringList{QStringLiteral("名前")} << QList<int>{0};
    }
    void scans() {
        QFETCH(QString, text);
        QFETCH(QString, sql);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, markers);
        const auto scanned = scanNamedParameters(text);
        QCOMPARE(scanned.sql, sql);
        QCOMPARE(scanned.names, names);
        QCOMPARE(QList<int>(scanned.markerNames.begin(), scanned.markerNames.end()), markers);
    }
};

QTEST_GUILESS_MAIN(TestParamScanner)
#include "test_param_scanner.moc"
