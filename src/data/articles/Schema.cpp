/*
 * Turns the schema script into numbered versions and uses them to create a database, tell which
 * version a database is at, bring one up to date and word the advice for a database that is too
 * old or refuses a right. The script is cut into sections at its marker lines, and each section
 * into DDL and row statements. Creation and upgrade both hand those lists to applyVersions, which
 * reaches the engine through two callbacks, so it does not depend on the kind of connection. The
 * only state kept between calls is the built-in script's last version number.
 */
#include "Schema.h"

#include "ArticleAdvice.h"
#include "data/firebird/FbHandles.h"
#include "data/firebird/IBComponents.h"
#include "data/firebird/QuerySession.h"
#include "platform/core/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdlib>
#include <functional>
#include <ibase.h>

using namespace Firebird;

namespace casefolio::data {

// Scans once from left to right: comments are skipped, quoted text is copied whole, and only then
// is the terminator looked for. That order keeps a ";" inside a comment or a literal from ending a
// statement.
QStringList splitSqlScript(const QString& script) {
    QStringList statements;
    QString terminator = QStringLiteral(";");
    QString current;
    const qsizetype n = script.size();
    qsizetype i = 0;
    // Ends the statement collected so far. "SET TERM ^ ;" arrives here as "SET TERM ^": it sets
    // the terminator to "^" and is not added to the list, as it is a command of isql and not SQL
    // the engine knows.
    auto finish = [&] {
        const QString s = current.trimmed();
        current.clear();
        if (s.isEmpty())
            return;
        static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)\\s*$"),
                                                QRegularExpression::CaseInsensitiveOption);
        const auto m = setTerm.match(s);
        if (m.hasMatch())
            terminator = m.captured(1);
        else
            statements.append(s);
    };
    while (i < n) {
        const QChar c = script.at(i);
        if (c == QLatin1Char('-') && i + 1 < n && script.at(i + 1) == QLatin1Char('-')) {
            // The line break itself stays in the text, so the words before and after the comment
            // do not run together.
            const qsizetype end = script.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? n : end;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && script.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = script.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            continue;
        }
        // A doubled quote needs no case of its own: 'it''s' is read as two literals side by side
        // and copied unchanged. A literal that is never closed runs to the end of the script.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            while (j < n && script.at(j) != c)
                ++j;
            current.append(QStringView(script).mid(i, std::min(j + 1, n) - i));
            i = std::min(j + 1, n);
            continue;
        }
        // The terminator may be longer than one character, so it is compared as a string and
        // skipped by its length.
        if (QStringView(script).mid(i).startsWith(terminator)) {
            i += terminator.size();
            finish();
            continue;
        }
        current.append(c);
        ++i;
    }
    // The last statement may lack a terminator; blank text left over is dropped by finish.
    finish();
    return statements;
}

QString schemaScript() {
    QFile file(QStringLiteral(":/casefolio/casefolio.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw DatabaseError(QStringLiteral("the built-in schema is missing"));
    return QString::fromUtf8(file.readAll());
}

namespace {

const QString kVersionMarker = QStringLiteral("--@version ");
const QString kRowsMarker = QStringLiteral("--@rows");

// The script's lines before the first version marker (its heading), and each version's text.
struct ScriptSections {
    QString heading;
    QList<std::pair<QString, QString>> versions; // marker line, text after it
};

// A marker counts only at the very start of a line; an indented one is ordinary text of its
// section. Trimming the marker line also takes off the carriage return of a CRLF script.
ScriptSections sectionsOf(const QString& script) {
    ScriptSections sections;
    const QStringList lines = script.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(kVersionMarker))
            sections.versions.append({line.trimmed(), QString()});
        else if (sections.versions.isEmpty())
            sections.heading += line + QLatin1Char('\n');
        else
            sections.versions.last().second += line + QLatin1Char('\n');
    }
    return sections;
}

// Runs one statement, and ends a transaction with a commit.
struct StatementSink {
    // Runs in the transaction that is open at the time.
    std::function<void(const QString&)> execute;
    // Must leave a new transaction open, because applyVersions goes on executing after its first
    // commit.
    std::function<void()> commit;
};

// The DDL of every version after `from`, in one transaction; then the rows of every version up
// to the last, in another.
void applyVersions(const QList<SchemaVersion>& versions, int from, const StatementSink& sink) {
    // Stays false when the database is already current; the first commit is then skipped and only
    // the rows run.
    bool any = false;
    for (const SchemaVersion& v : versions) {
        if (v.version <= from)
            continue;
        for (const QString& statement : v.ddl)
            sink.execute(statement);
        any = true;
    }
    if (any)
        sink.commit();
    // Rows of versions the database already has are run too, so each row statement must bear
    // repeating. With `from` 2 and four versions, the DDL of 3 and 4 runs, then the rows of 1 to
    // 4.
    for (const SchemaVersion& v : versions)
        for (const QString& statement : v.rows)
            sink.execute(statement);
    sink.commit();
}

} // namespace

QList<SchemaVersion> schemaVersions(const QString& script) {
    QList<SchemaVersion> versions;
    const ScriptSections sections = sectionsOf(script);
    for (const auto& [marker, text] : sections.versions) {
        SchemaVersion v;
        // "--@version 3 the role" leaves "3 the role": version 3, described as "the role".
        const QString rest = marker.mid(kVersionMarker.size()).trimmed();
        v.version = rest.section(QLatin1Char(' '), 0, 0).toInt();
        v.what = rest.section(QLatin1Char(' '), 1).trimmed();
        // The line break in the search text ties the marker to the start of a line, and needs at
        // least one line of the section before it.
        const qsizetype rows = text.indexOf(QLatin1Char('\n') + kRowsMarker);
        v.ddl = splitSqlScript(rows < 0 ? text : text.left(rows));
        if (rows >= 0)
            v.rows = splitSqlScript(text.mid(rows + 1 + kRowsMarker.size()));
        // Text that is no number reads as 0 and is refused here as well, as is a gap (1, 3) or a
        // repeated number.
        if (v.version != (versions.isEmpty() ? 1 : versions.last().version + 1))
            throw DatabaseError(QStringLiteral("the schema's versions are not numbered 1, 2, 3, ...: %1").arg(marker));
        versions.append(v);
    }
    return versions;
}

int currentSchemaVersion() {
    // Parsed once per run. If the parsing throws, the value stays unset and the next call tries
    // again.
    static const int current = [] {
        const QList<SchemaVersion> versions = schemaVersions(schemaScript());
        return versions.isEmpty() ? 0 : versions.last().version;
    }();
    return current;
}

QString schemaScriptUpTo(int version) {
    const ScriptSections sections = sectionsOf(schemaScript());
    QString script = sections.heading;
    // Sections are counted by position, which equals their version under the numbering
    // schemaVersions insists on: 2 gives the heading and the first two sections, 0 the heading
    // alone, and a number past the last the whole script.
    for (qsizetype i = 0; i < sections.versions.size() && i < version; ++i)
        script += sections.versions.at(i).first + QLatin1Char('\n') + sections.versions.at(i).second;
    return script;
}

namespace {

int versionOn(QuerySession& c) {
    // System tables are readable by everyone, the version view too.
    const QStringList tables = c.column(QStringLiteral(
        "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS "
        "WHERE RDB$RELATION_NAME IN ('LIST_TOROKU', 'REGISTER_LOCK', 'CASEFOLIO_SCHEMA')"));
    // The newest sign is tested first, because a later version still has the tables of the earlier
    // ones: testing LIST_TOROKU first would report 1 for all of them.
    if (tables.contains(QStringLiteral("CASEFOLIO_SCHEMA"))) {
        const QStringList version = c.column(QStringLiteral("SELECT VERSION FROM CASEFOLIO_SCHEMA"));
        return version.isEmpty() ? 0 : version.first().toInt();
    }
    if (tables.contains(QStringLiteral("REGISTER_LOCK")))
        return 2;
    if (tables.contains(QStringLiteral("LIST_TOROKU")))
        return 1;
    return 0;
}

} // namespace

int databaseSchemaVersion(const ConnectionSettings& connection) {
    QuerySession c(connection);
    const int version = versionOn(c);
    c.close();
    return version;
}

SchemaUpgrade upgradeSchema(const ConnectionSettings& connection) {
    const QList<SchemaVersion> versions = schemaVersions(schemaScript());
    QuerySession c(connection);
    SchemaUpgrade upgrade;
    upgrade.from = versionOn(c);
    upgrade.to = versions.isEmpty() ? 0 : versions.last().version;
    // Tested before anything is executed, so a newer database is left untouched.
    if (upgrade.from > upgrade.to)
        throw DatabaseError(QStringLiteral("データベース %1 は、このプログラムより新しい形式（版 %2）です。"
                                           "このプログラムは版 %3 までしか扱えません。")
                                .arg(connection.DatabaseName)
                                .arg(upgrade.from)
                                .arg(upgrade.to));
    for (const SchemaVersion& v : versions)
        if (v.version > upgrade.from)
            upgrade.done.append(QStringLiteral("%1: %2").arg(v.version).arg(v.what));
    // Runs even when `from` equals `to`, for the sake of the rows. The list in `done` is already
    // filled by now, but reaches the caller only if this does not throw.
    applyVersions(versions, upgrade.from, {[&](const QString& sql) { c.execute(sql); }, [&] { c.commit(); }});
    c.close();
    return upgrade;
}

namespace {
// The remedy the program gives, when it gives one.
template <typename Remedy, typename... Args> QString remedy(const Remedy& given, const Args&... args) {
    // A remedy that is not set adds nothing, and the message ends with its general part.
    return given ? given(args...) : QString();
}
} // namespace

QString schemaUpgradeNeededMessage(const QString& databaseName) {
    return QStringLiteral(
               "データベース %1 の形式が、このプログラムの版より古いため使えません。何も書き込んでいません。")
               .arg(databaseName) +
           remedy(articleAdvice().upgradeOnServer, databaseName);
}

QString schemaUpgradeFailedMessage(const QString& databaseName, const QString& cause) {
    return QStringLiteral(
               "データベース %1 は、このプログラムが記事の登録に使う表（REGISTER_LOCK など）のない"
               "古い形式です。その表を加えようとしましたが、できませんでした。何も書き込んでいません。")
               .arg(databaseName) +
           (cause.isEmpty()
                ? QStringLiteral("データベースのファイルとそのフォルダーに書き込めるかを確かめてください。")
                : cause) +
           remedy(articleAdvice().upgradeByHand, databaseName);
}

void adviseOnRefusedRight(const ConnectionSettings& connection, DatabaseError& error) {
    // A read-only file is no missing right (the connection's own advice says what to do).
    if (!error.hasCode(isc_no_priv) || error.hasArgument(QStringLiteral("read-write")))
        return;
    // Assumes a current database, so that a failed look-up falls through to the advice about the
    // role.
    int version = currentSchemaVersion();
    try {
        version = databaseSchemaVersion(connection);
    } catch (const DatabaseError&) {
        // Not known: the right is what is missing.
    }
    if (version < currentSchemaVersion()) {
        error.setAdvice(schemaUpgradeNeededMessage(connection.DatabaseName));
        return;
    }
    const QString role = connection.role();
    // The four values go in with one call, so a "%1" within a database or user name is not taken
    // for a placeholder.
    error.setAdvice(
        QStringLiteral("データベース %1 "
                       "のユーザー「%2」には、記事を読み書きする権限がありません。何も書き込んでいません。"
                       "その権限はロール %3 にあります（この接続のロール: %4）。")
            .arg(connection.DatabaseName, connection.userName(), kUserRole,
                 role.isEmpty() ? QStringLiteral("なし") : role) +
        remedy(articleAdvice().grantRole, connection));
}

// Within this function schemaScript is the parameter, which hides the function of the same name.
void createDatabase(const QString& databaseName, const QString& userName, const QString& password,
                    const QString& schemaScript, const DatabaseFormat& format) {
    // The checks on the file and its folder apply to a local name only, as they look at this
    // machine's file system.
    const bool server = DatabaseLocation::parse(databaseName).server;
    if (!server && QFileInfo::exists(databaseName))
        throw DatabaseError(QStringLiteral("%1 already exists; it is not overwritten").arg(databaseName));
    if (!server) {
        const QFileInfo info(databaseName);
        QDir().mkpath(info.absolutePath());
    }
    // Parsed before the database is made, so a wrongly numbered script fails without leaving a
    // file behind.
    const QList<SchemaVersion> versions = schemaVersions(schemaScript);
    fb::call([&] {
        fb::Status status;
        fb::Ref<IXpbBuilder> dpb(fb::util()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0));
        dpb->insertString(&status, isc_dpb_user_name, userName.toUtf8().constData());
        if (!password.isEmpty())
            dpb->insertString(&status, isc_dpb_password, password.toUtf8().constData());
        // The connection's character set is UTF8 whatever the database's own default is, because
        // the statements are sent as UTF-8.
        dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
        dpb->insertString(&status, isc_dpb_set_db_charset, format.characterSet.toUtf8().constData());
        dpb->insertInt(&status, isc_dpb_sql_dialect, format.dialect);
        dpb->insertInt(&status, isc_dpb_page_size, 8192);
        // Tells the engine that the file name is UTF-8, as the bytes passed to createDatabase are.
        dpb->insertTag(&status, isc_dpb_utf8_filename);
        // A local file is opened by the embedded engine alone, without going through a server.
        if (!server)
            dpb->insertString(&status, isc_dpb_config, "Providers=Engine12");
        else
            dpb->insertString(&status, isc_dpb_config, kServerConnectionConfig);
        fb::Ref<IProvider> provider(fb::master()->getDispatcher());
        const QByteArray name = databaseName.toUtf8();
        fb::Ref<IAttachment> attachment(provider->createDatabase(
            &status, name.constData(), dpb->getBufferLength(&status), dpb->getBuffer(&status)));
        // From here on the database exists, so any failure has to remove it again.
        try {
            fb::Ref<ITransaction> transaction(attachment->startTransaction(&status, 0, nullptr));
            const auto execute = [&](const QString& statement) {
                const QByteArray sql = statement.toUtf8();
                attachment->execute(&status, transaction.get(), static_cast<unsigned>(sql.size()),
                                    sql.constData(), static_cast<unsigned>(format.dialect), nullptr, nullptr,
                                    nullptr, nullptr);
            };
            const auto commit = [&] {
                // A successful commit releases the transaction's interface, so the reference must
                // forget it and not release it a second time. If the commit throws, the reference
                // still holds it.
                transaction->commit(&status);
                transaction.forget();
                transaction.reset(attachment->startTransaction(&status, 0, nullptr));
            };
            if (versions.isEmpty()) {
                // A script of its own, without versions: each statement committed in turn.
                for (const QString& statement : splitSqlScript(schemaScript)) {
                    execute(statement);
                    // Committing each time lets a later statement fill a table that an earlier one
                    // created.
                    commit();
                }
            } else {
                applyVersions(versions, 0, {execute, commit});
            }
            // Each commit above opened another transaction; this one ends the last, since the
            // engine refuses to detach while a transaction is active.
            transaction->commit(&status);
            transaction.forget();
        } catch (...) {
            // A half-made database is no database: drop it.
            fb::Status dropStatus;
            // The drop has its own status, and its failure is swallowed, so that the caller gets
            // the error that stopped the creation.
            try {
                attachment->dropDatabase(&dropStatus);
                attachment.forget();
            } catch (const FbException&) {
            }
            throw;
        }
        attachment->detach(&status);
        attachment.forget();
    });
}

} // namespace casefolio::data
