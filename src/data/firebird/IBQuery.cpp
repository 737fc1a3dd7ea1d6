/*
 * Runs SQL statements with named parameters on the Firebird object API and hands the rows back as
 * text. A change of the text drops the parsed parameters and the statement; the next parameter
 * lookup or run parses it again, and a run then binds, prepares, builds the input message,
 * describes the columns and executes. For a SELECT the first row is fetched at once, so a caller
 * can test for the end before the first Next. Buffers, metadata and the current row live in one
 * Impl, which Close empties except for the parameters, their last message and a statement kept
 * prepared. Callers set the complete text first and the values afterwards, because each change of
 * the text discards the values.
 */
#include "ComponentState.h"
#include "ParamScanner.h"
#include "StoredText.h"
#include "platform/core/Error.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Firebird;

namespace casefolio::data {

// ---------------------------------------------------------------------------------------------
// IBQuery

struct IBQuery::Impl {
    // The text sent to the engine with its markers. markerNames holds, per marker, an index into
    // params: a statement using A, B and A again has two params and the markers 0, 1, 0.
    ScannedStatement scanned;
    std::vector<Param> params; // one per distinct name, in first-use order

    // The cursor is opened from the statement and is closed before it.
    fb::Ref<IStatement> statement;
    fb::Ref<IResultSet> cursor;
    // Null when the statement has no output columns; execute then passes no output message.
    fb::Ref<IMessageMetadata> outMeta;
    std::vector<unsigned char> outBuffer;
    // Where one column lies in outBuffer. The offsets come from the metadata that was actually
    // requested, and type is kept without its nullable bit.
    struct Column {
        QString name; // upper case
        unsigned type = 0;
        unsigned offset = 0;
        unsigned nullOffset = 0;
        unsigned length = 0;
    };
    std::vector<Column> columns;
    QHash<QString, int> columnIndex;         // upper-case name -> column
    mutable QHash<QString, int> lookupCache; // names as callers spell them -> column
    std::unique_ptr<fb::Status> fetchStatus; // one status object for all fetches of a result
    // Where the open result's BLOBs are read: the connection and transaction it was run on.
    IAttachment* attachment = nullptr;
    ITransaction* transaction = nullptr;
    StoredTextDecoder texts;
    // One entry per column of the current row, already decoded; nullopt stands for NULL.
    std::vector<std::optional<QString>> row;
    bool hasRow = false;
    // Zero-based number of the row fetched last, -1 until one arrives.
    long long rowNumber = -1;
    // The database whose list holds this query. Kept apart from Database, a public field that may
    // be pointed elsewhere between runs.
    IBDatabase* registeredWith = nullptr;
    // The bound input of the last run, kept to reopen the cursor for First().
    fb::Ref<IMessageMetadata> inMeta;
    std::vector<unsigned char> inBuffer;
    // A statement kept prepared (Prepare()): whether it returns rows, and the connection it
    // was prepared on.
    bool isSelect = false;
    IAttachment* preparedOn = nullptr;
};

IBQuery::IBQuery() : m_impl(std::make_unique<Impl>()) {}

// Cursor and statement go first, while the connection they belong to is still known; then the
// database forgets its pointer to this query.
IBQuery::~IBQuery() {
    Unprepare();
    if (m_impl->registeredWith)
        m_impl->registeredWith->unregisterQuery(this);
}

// Called from the database's destructor. The two pointers are compared separately because Database
// may have been reassigned since the last run registered the query.
void IBQuery::databaseGone(const IBDatabase* database) {
    if (Database == database)
        Database = nullptr;
    // Else the query's destructor would unregister itself from the destroyed database.
    if (m_impl->registeredWith == database)
        m_impl->registeredWith = nullptr;
}

void IBQuery::Lines::Clear() {
    m_owner->Close();
    m_lines.clear();
    m_owner->textChanged();
}

// Each added line also discards the parameter values, so all lines have to be in place before the
// first value is set.
void IBQuery::Lines::Add(const QString& line) {
    m_owner->Close();
    m_lines.append(line);
    m_owner->textChanged();
}

// The old statement no longer fits the text. Parsing waits until a parameter or a run needs it, so
// adding ten lines costs one scan, not ten.
void IBQuery::textChanged() {
    Unprepare();
    m_parsed = false;
    m_impl->params.clear();
}

void IBQuery::ensureParsed() {
    if (m_parsed)
        return;
    m_impl->scanned = scanNamedParameters(SQL.Text());
    m_impl->params.clear();
    // Fresh entries start as Unset, which a run refuses until each has been given a value or NULL.
    m_impl->params.resize(static_cast<size_t>(m_impl->scanned.names.size()));
    for (qsizetype i = 0; i < m_impl->scanned.names.size(); ++i)
        m_impl->params[static_cast<size_t>(i)].m_name = m_impl->scanned.names.at(i);
    m_parsed = true;
}

// The name given is upper-cased and then compared exactly, which relies on the scanned names being
// upper case. The reference returned points into params and is good only until the text changes.
IBQuery::Param& IBQuery::ParamByName(const QString& name) {
    ensureParsed();
    const QString upper = name.toUpper();
    for (Param& p : m_impl->params)
        if (p.m_name == upper)
            return p;
    throw DatabaseError(QStringLiteral("Parameter %1 not found").arg(name));
}

void IBQuery::Param::setAsString(const QString& text) {
    m_kind = Kind::Text;
    m_text = text;
}
void IBQuery::Param::setAsInteger(qint32 value) {
    m_kind = Kind::Integer;
    m_integer = value;
}
// NULL counts as a value: isSet() is true afterwards, unlike for a parameter that was never
// touched.
void IBQuery::Param::Clear() {
    m_kind = Kind::Null;
    m_text.clear();
}

// Keeps the statement while m_prepared is set, so a caller that wants it freed must clear that
// flag first. The metadata goes in either case and is built again by the next run.
void IBQuery::closeCursorSilently() {
    fb::quietClose(m_impl->cursor);
    if (!m_prepared)
        fb::quietFree(m_impl->statement);
    m_impl->outMeta.reset();
    m_impl->inMeta.reset();
}

// Binding comes first because it may have to open the connection that the statement is prepared
// on. m_prepared is set last, so a failed attempt leaves the query unprepared. An open result is
// closed on the way; parameter values stay.
void IBQuery::Prepare() {
    try {
        bindToConnection();
        Unprepare();
        IAttachment* attachment = Database->state()->attachment.get();
        prepare(attachment, Transaction->m_handle->transaction.get());
        m_impl->preparedOn = attachment;
        m_prepared = true;
    } catch (DatabaseError& e) {
        if (Database)
            Database->advise(e);
        throw;
    }
}

void IBQuery::Unprepare() {
    // Must be cleared before Close, which would otherwise keep the statement.
    m_prepared = false;
    m_impl->preparedOn = nullptr;
    Close();
}

// Parameter values survive, so the query can be opened again with the same ones. May be called on
// a query that is already closed.
void IBQuery::Close() {
    closeCursorSilently();
    m_impl->columns.clear();
    m_impl->columnIndex.clear();
    m_impl->lookupCache.clear();
    m_impl->row.clear();
    m_impl->hasRow = false;
    m_impl->rowNumber = -1;
    m_active = false;
    m_eof = true;
}

void IBQuery::Open() {
    // An open query is left as it is: parameter values changed meanwhile take effect only after
    // Close and another Open.
    if (m_active)
        return;
    run(true);
}

void IBQuery::ExecSQL() {
    if (m_active)
        throw DatabaseError(QStringLiteral("Cannot perform this operation on an open query"));
    run(false);
}

int IBQuery::RowsAffected() const {
    const Impl& d = *m_impl;
    // The count is asked of the statement itself, so it has to be read before Close frees a
    // statement that is not kept prepared.
    if (!d.statement)
        return -1;
    return fb::call([&] {
        fb::Status status;
        return static_cast<int>(d.statement->getAffectedRecords(&status));
    });
}

void IBQuery::run(bool wantCursor) {
    try {
        runStatement(wantCursor);
    } catch (DatabaseError& e) {
        // Database is null when the failure was that none is assigned. The error is changed in
        // place, and the bare throw passes on that same object.
        if (Database)
            Database->advise(e);
        throw;
    }
}

// A statement runs in steps: the query is bound to its open connection and transaction, the
// statement is prepared and checked, the parameters become the input message, the columns are
// described, and the statement runs.
void IBQuery::runStatement(bool wantCursor) {
    // Must come first: only after it are the attachment and the transaction handle certain to
    // exist. Both pointers below are borrowed from their components.
    bindToConnection();
    IAttachment* attachment = Database->state()->attachment.get();
    ITransaction* transaction = Transaction->m_handle->transaction.get();
    // Ends the previous result, and frees its statement unless that is kept prepared.
    Close();
    // A statement kept prepared runs again as it is, on the connection it was prepared on.
    if (m_prepared && (!m_impl->statement || m_impl->preparedOn != attachment))
        Unprepare();
    if (!m_prepared)
        prepare(attachment, transaction);
    const bool isSelect = m_impl->isSelect;
    // Checked only now because the engine tells the statement's type after preparing. The opposite
    // case, Open on a statement without rows, is allowed and leaves the cursor null.
    if (!wantCursor && isSelect) {
        Close();
        throw DatabaseError(QStringLiteral("ExecSQL cannot run a statement that returns rows; use Open"));
    }
    // Every parameter must have a value before anything runs.
    for (const Param& p : m_impl->params) {
        // buildInputMessage marks only Null parameters as NULL, so an unset one getting past here
        // would be sent as a zeroed value.
        if (!p.isSet()) {
            Close();
            throw DatabaseError(QStringLiteral("Required Param value not set"));
        }
    }
    try {
        buildInputMessage();
        describeColumns();
        execute(transaction, isSelect);
    } catch (...) {
        Close();
        throw;
    }
    m_active = true;
    // The query counts as at its end until fetchRow finds a row, so a statement without a cursor
    // stays there.
    m_eof = true;
    // fetchRow writes by column index and needs the row sized beforehand.
    m_impl->row.assign(m_impl->columns.size(), std::nullopt);
    if (isSelect)
        fetchRow();
}

// Connects and starts the transaction as needed: a statement on a closed connection opens it.
void IBQuery::bindToConnection() {
    if (!Database)
        throw DatabaseError(QStringLiteral("Database not assigned"));
    if (!Transaction)
        throw DatabaseError(QStringLiteral("Transaction not assigned"));
    // Being registered is what lets the database unprepare this query before it detaches. If
    // Database was changed since the last run, the registration moves with it.
    if (m_impl->registeredWith != Database) {
        if (m_impl->registeredWith)
            m_impl->registeredWith->unregisterQuery(this);
        Database->registerQuery(this);
        m_impl->registeredWith = Database;
    }
    // Parsed before connecting, so that a text that cannot be scanned fails without opening a
    // connection.
    ensureParsed();
    if (!Database->Connected())
        Database->setConnected(true);
    if (!Transaction->DefaultDatabase())
        throw DatabaseError(QStringLiteral("No databases are listed in transaction component"));
    Transaction->ensureStarted();
}

// Prepares the statement and notes whether it returns rows.
void IBQuery::prepare(IAttachment* attachment, ITransaction* transaction) {
    Impl& d = *m_impl;
    fb::call([&] {
        fb::Status status;
        // Held in a variable because the call receives a pointer into it together with its length
        // in bytes.
        const QByteArray sql = d.scanned.sql.toUtf8();
        d.statement.reset(attachment->prepare(
            &status, transaction, static_cast<unsigned>(sql.size()), sql.constData(),
            static_cast<unsigned>(Database->DBSQLDialect()), IStatement::PREPARE_PREFETCH_METADATA));
    });
    const unsigned type = fb::call([&] {
        fb::Status status;
        return d.statement->getType(&status);
    });
    // These two types are read through a cursor; anything else goes through a plain execute.
    d.isSelect = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
}

// The parameters' values in a message of our own types (texts as UTF-8 VARCHAR, integers as
// 32-bit); a text longer than its column is refused here, before it is sent.
void IBQuery::buildInputMessage() {
    // Works in two passes: the first sets each marker's type and length, the second writes the
    // values, since offsets are known only once the finished metadata exists.
    Impl& d = *m_impl;
    fb::call([&] {
        fb::Status status;
        fb::Ref<IMessageMetadata> described(d.statement->getInputMetadata(&status));
        const unsigned count = described->getCount(&status);
        // The second list is indexed by the engine's marker number below, so both counts must
        // agree.
        if (count != static_cast<unsigned>(d.scanned.markerNames.size()))
            throw DatabaseError(QStringLiteral("Parameter count mismatch"));
        // Shared by both passes, so that the bytes measured in the first are the ones copied in
        // the second.
        std::vector<QByteArray> texts(count);
        // Without parameters inMeta stays null, as Close left it, and execute sends no message.
        if (count > 0) {
            fb::Ref<IMetadataBuilder> builder(described->getBuilder(&status));
            for (unsigned i = 0; i < count; ++i) {
                const Param& p = d.params[static_cast<size_t>(d.scanned.markerNames.at(static_cast<int>(i)))];
                // The lowest bit of a type code only says that the column is nullable: 449 and 448
                // are both SQL_VARYING.
                const unsigned describedType = described->getType(&status, i) & ~1u;
                if (p.m_kind == Param::Kind::Text) {
                    texts[i] = p.m_text.toUtf8();
                    // Both lengths are in bytes. On a UTF-8 connection a VARCHAR(10) is described
                    // with 40: fourteen characters of three bytes make 42 and are refused here,
                    // thirteen make 39 and are left for the engine to judge. Other column types
                    // are not measured, as the engine converts the text.
                    const unsigned capacity = described->getLength(&status, i);
                    if ((describedType == SQL_TEXT || describedType == SQL_VARYING) &&
                        static_cast<unsigned>(texts[i].size()) > capacity)
                        throw DatabaseError(QStringLiteral("Trying to store a string of length %1 into a "
                                                           "field that can only contain %2")
                                                .arg(texts[i].size())
                                                .arg(capacity));
                    // The added 1 makes the field nullable.
                    builder->setType(&status, i, SQL_VARYING + 1);
                    builder->setCharSet(&status, i, CharsetUtf8);
                    // An empty text still gets a field of one byte; its length prefix of 0 marks
                    // it as empty, not NULL.
                    builder->setLength(&status, i,
                                       std::max<unsigned>(1, static_cast<unsigned>(texts[i].size())));
                } else if (p.m_kind == Param::Kind::Integer) {
                    builder->setType(&status, i, SQL_LONG + 1);
                    builder->setLength(&status, i, sizeof(ISC_LONG));
                    // The builder starts from the column's own description. Left at the scale -2
                    // of a NUMERIC(9,2), the integer 5 would arrive as 0.05.
                    builder->setScale(&status, i, 0);
                } else {
                    // A NULL carries no data, so the described type can stay; it only has to allow
                    // NULL.
                    builder->setType(&status, i, described->getType(&status, i) | 1u);
                }
            }
            d.inMeta.reset(builder->getMetadata(&status));
            // Zero-filled, so fields that receive no value hold no leftovers of an earlier run.
            d.inBuffer.assign(d.inMeta->getMessageLength(&status), 0);
            for (unsigned i = 0; i < count; ++i) {
                const Param& p = d.params[static_cast<size_t>(d.scanned.markerNames.at(static_cast<int>(i)))];
                unsigned char* data = d.inBuffer.data() + d.inMeta->getOffset(&status, i);
                auto* nullFlag =
                    reinterpret_cast<short*>(d.inBuffer.data() + d.inMeta->getNullOffset(&status, i));
                *nullFlag = p.m_kind == Param::Kind::Null ? -1 : 0;
                if (p.m_kind == Param::Kind::Text) {
                    // A VARCHAR in a message is a two-byte length followed by the bytes: "abc"
                    // takes five.
                    const auto length = static_cast<unsigned short>(texts[i].size());
                    std::memcpy(data, &length, sizeof length);
                    std::memcpy(data + sizeof length, texts[i].constData(), length);
                } else if (p.m_kind == Param::Kind::Integer) {
                    const ISC_LONG value = p.m_integer;
                    std::memcpy(data, &value, sizeof value);
                }
            }
        }
    });
}

// The result's columns: texts, integers and BLOBs (a memo may be one) read natively, anything
// else as text.
void IBQuery::describeColumns() {
    Impl& d = *m_impl;
    fb::call([&] {
        fb::Status status;
        fb::Ref<IMessageMetadata> outDescribed(d.statement->getOutputMetadata(&status));
        const unsigned outCount = outDescribed->getCount(&status);
        // With no output columns, outMeta stays null and columns empty, which the later steps read
        // as no result.
        if (outCount > 0) {
            fb::Ref<IMetadataBuilder> builder(outDescribed->getBuilder(&status));
            for (unsigned i = 0; i < outCount; ++i) {
                const unsigned t = outDescribed->getType(&status, i) & ~1u;
                const int scale = outDescribed->getScale(&status, i);
                // A scaled number is stored as a plain integer: 12.34 in a NUMERIC(9,2) is 1234
                // with scale -2. Read natively it would lose its decimal point, so it is requested
                // as text instead.
                const bool integer = (t == SQL_SHORT || t == SQL_LONG || t == SQL_INT64) && scale == 0;
                if (t != SQL_TEXT && t != SQL_VARYING && t != SQL_BLOB && !integer) {
                    builder->setType(&status, i, SQL_VARYING + 1);
                    builder->setCharSet(&status, i, CharsetUtf8);
                    builder->setLength(&status, i, 256);
                }
            }
            d.outMeta.reset(builder->getMetadata(&status));
            d.outBuffer.assign(d.outMeta->getMessageLength(&status), 0);
            d.columns.resize(outCount);
            d.columnIndex.clear();
            d.lookupCache.clear();
            for (unsigned i = 0; i < outCount; ++i) {
                Impl::Column& c = d.columns[i];
                // Names come from the original description, but the layout below from outMeta,
                // because columns changed to text shift the offsets of those after them.
                const char* alias = outDescribed->getAlias(&status, i);
                c.name = QString::fromUtf8(alias).toUpper();
                c.type = d.outMeta->getType(&status, i) & ~1u;
                c.offset = d.outMeta->getOffset(&status, i);
                c.nullOffset = d.outMeta->getNullOffset(&status, i);
                c.length = d.outMeta->getLength(&status, i);
                // When two columns share a name, the first one answers to it; the later one can
                // still be read by its index.
                if (!d.columnIndex.contains(c.name))
                    d.columnIndex.insert(c.name, static_cast<int>(i));
            }
        }
    });
}

void IBQuery::execute(ITransaction* transaction, bool isSelect) {
    Impl& d = *m_impl;
    fb::call([&] {
        fb::Status status;
        IMessageMetadata* inMeta = d.inMeta.get();
        void* inData = inMeta ? d.inBuffer.data() : nullptr;
        // Noted before running, since readBlob needs both for as long as rows are fetched.
        d.attachment = Database->state()->attachment.get();
        d.transaction = transaction;
        if (isSelect) {
            // The rows are not in yet: each fetchNext fills outBuffer according to outMeta.
            d.cursor.reset(d.statement->openCursor(&status, transaction, inMeta, inData, d.outMeta.get(), 0));
        } else {
            d.statement->execute(&status, transaction, inMeta, inData, d.outMeta.get(),
                                 d.outMeta ? d.outBuffer.data() : nullptr);
        }
    });
}

namespace {

// A BLOB's whole content, read on the result's transaction and decoded as the stored texts are
// (the engine hands a text BLOB over in the connection's character set, UTF-8).
QString readBlob(IBQuery::Impl& d, ISC_QUAD id) {
    QByteArray bytes;
    fb::call([&] {
        fb::Status status;
        fb::Ref<IBlob> blob(d.attachment->openBlob(&status, d.transaction, &id, 0, nullptr));
        char segment[16384];
        for (;;) {
            unsigned length = 0;
            // A segment longer than the buffer comes in pieces: 40000 bytes arrive as 16384, 16384
            // and 7232, the first two with RESULT_SEGMENT. Another result ends the loop.
            const int result = blob->getSegment(&status, sizeof segment, segment, &length);
            if (result != IStatus::RESULT_OK && result != IStatus::RESULT_SEGMENT)
                break;
            bytes.append(segment, static_cast<qsizetype>(length));
        }
        blob->close(&status);
        // A successful close has already released the interface, so the holder must let go of it
        // without releasing it again.
        blob.forget();
    });
    // Decoded only once all pieces are joined, because a piece may end in the middle of a
    // multi-byte character.
    return d.texts.decode(bytes.constData(), bytes.size());
}
} // namespace

// Moves one row forward and decodes the whole of it, BLOBs included, so a memo column costs its
// own reads per row even if nobody asks for its value.
void IBQuery::fetchRow() {
    Impl& d = *m_impl;
    if (!d.cursor) {
        m_eof = true;
        return;
    }
    if (!d.fetchStatus)
        d.fetchStatus = std::make_unique<fb::Status>();
    int result = IStatus::RESULT_NO_DATA;
    try {
        result = fb::call([&] { return d.cursor->fetchNext(d.fetchStatus->wrapper(), d.outBuffer.data()); });
    } catch (DatabaseError& e) {
        if (Database)
            Database->advise(e);
        throw;
    }
    // At the end only m_eof changes: the last row's values stay readable until the query closes or
    // moves again.
    if (result != IStatus::RESULT_OK) {
        m_eof = true;
        return;
    }
    m_eof = false;
    d.hasRow = true;
    ++d.rowNumber;
    const unsigned char* buffer = d.outBuffer.data();
    for (size_t i = 0; i < d.columns.size(); ++i) {
        const Impl::Column& c = d.columns[i];
        short isNull = 0;
        // Copied out with memcpy, as are the values below, so that nothing depends on how the
        // fields are aligned in the byte buffer.
        std::memcpy(&isNull, buffer + c.nullOffset, sizeof isNull);
        if (isNull) {
            d.row[i].reset();
            continue;
        }
        const unsigned char* p = buffer + c.offset;
        switch (c.type) {
        case SQL_VARYING: {
            unsigned short length = 0;
            std::memcpy(&length, p, sizeof length);
            d.row[i] = d.texts.decode(reinterpret_cast<const char*>(p + sizeof length), length);
            break;
        }
        case SQL_TEXT:
            // A CHAR has no length prefix: the full field is handed to the decoder, padding
            // included.
            d.row[i] = d.texts.decode(reinterpret_cast<const char*>(p), static_cast<qsizetype>(c.length));
            break;
        case SQL_BLOB: {
            // The message holds only the BLOB's id; the content is read separately and needs the
            // result's transaction to be still active.
            ISC_QUAD id{};
            std::memcpy(&id, p, sizeof id);
            d.row[i] = readBlob(d, id);
            break;
        }
        case SQL_SHORT: {
            short v = 0;
            std::memcpy(&v, p, sizeof v);
            d.row[i] = QString::number(v);
            break;
        }
        case SQL_LONG: {
            ISC_LONG v = 0;
            std::memcpy(&v, p, sizeof v);
            d.row[i] = QString::number(v);
            break;
        }
        case SQL_INT64: {
            ISC_INT64 v = 0;
            std::memcpy(&v, p, sizeof v);
            d.row[i] = QString::number(v);
            break;
        }
        // describeColumns requests any other type as VARCHAR, so this is only a fallback.
        default:
            d.row[i] = QString();
        }
    }
}

void IBQuery::First() {
    if (!m_active)
        throw DatabaseError(QStringLiteral("Cannot perform this operation on a closed query"));
    if (m_impl->rowNumber <= 0)
        return;
    // The cursor reads forward only: read the result again from its start.
    Impl& d = *m_impl;
    // The same statement runs again with the input message kept from the last run, so parameter
    // values set since then do not count. Under read committed the second reading may differ from
    // the first.
    ITransaction* transaction = Transaction->m_handle->transaction.get();
    fb::quietClose(d.cursor);
    fb::call([&] {
        fb::Status status;
        d.cursor.reset(d.statement->openCursor(&status, transaction, d.inMeta.get(),
                                               d.inMeta ? d.inBuffer.data() : nullptr, d.outMeta.get(), 0));
    });
    // fetchRow counts up from here, so the first row gets number 0 again.
    d.rowNumber = -1;
    fetchRow();
}

void IBQuery::Next() {
    if (!m_active)
        throw DatabaseError(QStringLiteral("Cannot perform this operation on a closed query"));
    // Past the end nothing is asked of the cursor, so further calls are harmless.
    if (!m_eof)
        fetchRow();
}

// The index holds for as long as this result is open; after another run it should be looked up
// again.
int IBQuery::FieldIndex(const QString& name) const {
    if (!m_active)
        throw DatabaseError(QStringLiteral("Cannot perform this operation on a closed query"));
    const auto it = m_impl->columnIndex.constFind(name.toUpper());
    if (it == m_impl->columnIndex.constEnd())
        throw DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return *it;
}

QString IBQuery::takeString(int index) {
    if (!m_active)
        throw DatabaseError(QStringLiteral("Cannot perform this operation on a closed query"));
    if (index < 0 || index >= FieldCount())
        throw DatabaseError(QStringLiteral("Field index %1 out of range").arg(index));
    std::optional<QString>& value = m_impl->row[static_cast<size_t>(index)];
    // A NULL and a missing row both give an empty text here; FieldByName is the way to tell a
    // NULL.
    if (!m_impl->hasRow || !value)
        return QString();
    // The entry still counts as not NULL afterwards, but its text has been moved away until the
    // next fetch.
    return std::move(*value);
}

int IBQuery::FieldCount() const {
    // Zero on a closed query, since Close clears the columns; columnName and its range check then
    // refuse any index.
    return static_cast<int>(m_impl->columns.size());
}

QString IBQuery::columnName(int index) const {
    if (index < 0 || index >= FieldCount())
        throw DatabaseError(QStringLiteral("Field index %1 out of range").arg(index));
    return m_impl->columns[static_cast<size_t>(index)].name;
}

IBQuery::Field IBQuery::FieldByName(const QString& name) const {
    if (!m_active)
        throw DatabaseError(QStringLiteral("Cannot perform this operation on a closed query"));
    // Cached under the caller's exact spelling, which saves upper-casing the name for each row.
    // "Name" and "NAME" become two entries for the same column.
    auto cached = m_impl->lookupCache.constFind(name);
    if (cached == m_impl->lookupCache.constEnd()) {
        const auto it = m_impl->columnIndex.constFind(name.toUpper());
        if (it == m_impl->columnIndex.constEnd())
            throw DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
        cached = m_impl->lookupCache.insert(name, *it);
    }
    Field f;
    // A copy, so the Field stays usable after the query moves on. NULL is carried over; with no
    // row the value is an empty text for which IsNull() is false.
    if (m_impl->hasRow)
        f.m_value = m_impl->row[static_cast<size_t>(*cached)];
    else
        f.m_value = QString();
    return f;
}

} // namespace casefolio::data
