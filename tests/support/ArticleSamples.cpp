#include "ArticleSamples.h"

#include "data/firebird/AttachHooks.h"
#include "data/firebird/FbHandles.h"
#include "platform/core/Error.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Firebird;

namespace casefolio::test {

namespace {

// The insert of every column, in Article.h's order, each a parameter.
QByteArray insertOfEveryColumn() {
    QStringList names;
    QStringList markers;
    for (const data::ArticleColumn& column : data::kArticleColumns) {
        names.append(QLatin1String(column.name));
        markers.append(QStringLiteral("?"));
    }
    return (QStringLiteral("INSERT INTO LIST_TOROKU (") + names.join(QStringLiteral(", ")) +
            QStringLiteral(") VALUES (") + markers.join(QStringLiteral(", ")) + QLatin1Char(')'))
        .toUtf8();
}

// One article's values in the statement's input message. Every parameter is sent as a UTF-8
// VARCHAR, whatever its column (an integer key, CHAR, a text BLOB, a column of character set
// NONE): the engine converts each as it converts a literal in the statement, and says so when a
// text is too long for its column.
class InputMessage {
  public:
    InputMessage(IMessageMetadata* described, ThrowStatusWrapper* status) {
        const unsigned count = described->getCount(status);
        data::fb::Ref<IMetadataBuilder> builder(described->getBuilder(status));
        for (unsigned i = 0; i < count; ++i) {
            builder->setType(status, i, SQL_VARYING + 1);
            builder->setCharSet(status, i, kUtf8);
            builder->setLength(status, i, capacity(described, status, i));
        }
        m_meta.reset(builder->getMetadata(status));
        for (unsigned i = 0; i < count; ++i)
            m_parameters.push_back({m_meta->getOffset(status, i), m_meta->getNullOffset(status, i),
                                    m_meta->getLength(status, i)});
        m_buffer.resize(m_meta->getMessageLength(status));
    }

    void set(const data::ArticleTexts& article) {
        for (size_t i = 0; i < data::kArticleColumns.size(); ++i) {
            const data::ArticleColumn& column = data::kArticleColumns[i];
            const bool isKey = column.member == &data::ArticleTexts::KEY1;
            const QString& text = article.*column.member;
            const Parameter& p = m_parameters.at(i);
            const bool isNull = isKey ? text == QLatin1String("NULL") : text.isNull();
            const short nullFlag = isNull ? -1 : 0;
            std::memcpy(m_buffer.data() + p.nullOffset, &nullFlag, sizeof nullFlag);
            if (isNull)
                continue;
            const QByteArray bytes = isKey && text.isEmpty() ? QByteArrayLiteral("0") : text.toUtf8();
            if (bytes.size() > static_cast<qsizetype>(p.length))
                throw DatabaseError(QStringLiteral("the text of %1 is longer than its column: %2")
                                        .arg(QLatin1String(column.name), text));
            const auto length = static_cast<ISC_USHORT>(bytes.size());
            std::memcpy(m_buffer.data() + p.offset, &length, sizeof length);
            std::memcpy(m_buffer.data() + p.offset + sizeof length, bytes.constData(),
                        static_cast<size_t>(bytes.size()));
        }
    }
    IMessageMetadata* meta() const { return m_meta.get(); }
    unsigned char* data() { return m_buffer.data(); }

  private:
    static constexpr unsigned kUtf8 = 4;
    // Room for the column's text in UTF-8: a column of character set NONE counts bytes, and its
    // old texts may take up to four bytes a character; a BLOB takes what a VARCHAR can hold.
    static unsigned capacity(IMessageMetadata* described, ThrowStatusWrapper* status, unsigned i) {
        constexpr unsigned kLargest = 32765;
        const unsigned type = described->getType(status, i) & ~1u;
        if (type == SQL_TEXT || type == SQL_VARYING)
            return std::clamp(described->getLength(status, i) * 4, 64u, kLargest);
        return type == SQL_BLOB ? kLargest : 64u;
    }
    struct Parameter {
        unsigned offset;
        unsigned nullOffset;
        unsigned length;
    };
    data::fb::Ref<IMessageMetadata> m_meta;
    std::vector<Parameter> m_parameters;
    std::vector<unsigned char> m_buffer;
};

} // namespace

void writeArticles(const data::ConnectionSettings& connection, qsizetype count,
                   const std::function<data::ArticleTexts(qsizetype)>& article) {
    if (count <= 0)
        return;
    // Attached as the program attaches (its hooks: the engine's environment and lock space for a
    // local file), with one prepared statement for every article.
    data::fb::master();
    const data::AttachHooks& hooks = data::attachHooks();
    const std::shared_ptr<void> hold = hooks.beforeAttach ? hooks.beforeAttach(connection) : nullptr;
    data::IBDatabase describing;
    describing.Connection = connection;
    const std::vector<unsigned char> dpb =
        describing.attachParameters(connection.param(QStringLiteral("password")));
    const QByteArray name = connection.DatabaseName.toUtf8();
    const QByteArray sql = insertOfEveryColumn();
    data::fb::call([&] {
        data::fb::Status status;
        data::fb::Ref<IProvider> provider(data::fb::master()->getDispatcher());
        data::fb::Ref<IAttachment> attachment(provider->attachDatabase(
            &status, name.constData(), static_cast<unsigned>(dpb.size()), dpb.data()));
        if (hooks.afterAttach)
            hooks.afterAttach();
        data::fb::Ref<ITransaction> transaction(attachment->startTransaction(&status, 0, nullptr));
        data::fb::Ref<IStatement> statement(attachment->prepare(
            &status, transaction.get(), static_cast<unsigned>(sql.size()), sql.constData(), 3, 0));
        data::fb::Ref<IMessageMetadata> meta(statement->getInputMetadata(&status));
        InputMessage message(meta.get(), &status);
        for (qsizetype i = 0; i < count; ++i) {
            message.set(article(i));
            statement->execute(&status, transaction.get(), message.meta(), message.data(), nullptr, nullptr);
        }
        statement->free(&status);
        statement.forget();
        transaction->commit(&status);
        transaction.forget();
        attachment->detach(&status);
        attachment.forget();
    });
}

void writeArticles(const QString& database, const QList<data::ArticleTexts>& articles) {
    writeArticles(connectionTo(database), articles.size(), [&](qsizetype i) { return articles.at(i); });
}

} // namespace casefolio::test
