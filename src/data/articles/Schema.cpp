#include "Schema.h"

#include "data/ProgramConnections.h"
#include "data/firebird/FbHandles.h"
#include "data/firebird/IBComponents.h"
#include "platform/core/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdlib>

using namespace Firebird;

namespace casefolio::data {

QStringList splitSqlScript(const QString& script) {
    QStringList statements;
    QString terminator = QStringLiteral(";");
    QString current;
    const qsizetype n = script.size();
    qsizetype i = 0;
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
            const qsizetype end = script.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? n : end;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && script.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = script.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            while (j < n && script.at(j) != c)
                ++j;
            current.append(QStringView(script).mid(i, std::min(j + 1, n) - i));
            i = std::min(j + 1, n);
            continue;
        }
        if (QStringView(script).mid(i).startsWith(terminator)) {
            i += terminator.size();
            finish();
            continue;
        }
        current.append(c);
        ++i;
    }
    finish();
    return statements;
}

QString schemaScript() {
    QFile file(QStringLiteral(":/casefolio/casefolio.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw DatabaseError(QStringLiteral("the built-in schema is missing"));
    return QString::fromUtf8(file.readAll());
}

void createDatabase(const QString& databaseName, const QString& userName, const QString& password,
                    const QString& schemaScript) {
    useProgramConnections();
    const bool server = DatabaseLocation::parse(databaseName).server;
    if (!server && QFileInfo::exists(databaseName))
        throw DatabaseError(QStringLiteral("%1 already exists; it is not overwritten").arg(databaseName));
    if (!server) {
        const QFileInfo info(databaseName);
        QDir().mkpath(info.absolutePath());
    }
    const QStringList statements = splitSqlScript(schemaScript);
    fb::call([&] {
        fb::Status status;
        fb::Ref<IXpbBuilder> dpb(fb::util()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0));
        dpb->insertString(&status, isc_dpb_user_name, userName.toUtf8().constData());
        if (!password.isEmpty())
            dpb->insertString(&status, isc_dpb_password, password.toUtf8().constData());
        dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
        dpb->insertString(&status, isc_dpb_set_db_charset, "UTF8");
        dpb->insertInt(&status, isc_dpb_sql_dialect, 3);
        dpb->insertInt(&status, isc_dpb_page_size, 8192);
        dpb->insertTag(&status, isc_dpb_utf8_filename);
        if (!server)
            dpb->insertString(&status, isc_dpb_config, "Providers=Engine12");
        fb::Ref<IProvider> provider(fb::master()->getDispatcher());
        const QByteArray name = databaseName.toUtf8();
        fb::Ref<IAttachment> attachment(provider->createDatabase(
            &status, name.constData(), dpb->getBufferLength(&status), dpb->getBuffer(&status)));
        try {
            for (const QString& statement : statements) {
                const QByteArray sql = statement.toUtf8();
                fb::Ref<ITransaction> transaction(attachment->startTransaction(&status, 0, nullptr));
                attachment->execute(&status, transaction.get(), static_cast<unsigned>(sql.size()),
                                    sql.constData(), 3, nullptr, nullptr, nullptr, nullptr);
                transaction->commit(&status);
                transaction.forget();
            }
        } catch (...) {
            // A half-made database is no database: drop it.
            fb::Status dropStatus;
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
