#include "ArticleChangeListener.h"

#include "DM1.h"
#include "DataWorker.h"
#include "data/articles/Schema.h"
#include "data/firebird/IBEvents.h"
#include "platform/core/Settings.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace casefolio::data {

namespace {

Q_LOGGING_CATEGORY(lcListener, "casefolio.changes")

using Clock = std::chrono::steady_clock;

// How long a closing list waits for the listening connection to end before leaving it to its
// thread (a server gone silent).
constexpr auto kStopGrace = std::chrono::milliseconds(1500);
// A history row missing among those read (its transaction not committed yet) is looked for
// again at every reading, for this long (a rolled-back one never comes).
constexpr auto kGapKept = std::chrono::seconds(30);
// Failures of the listening connection in a row before it is given up for good.
constexpr int kFailuresBeforeGivingUp = 3;
// Above this many missing rows in one reading, they are not followed (an administrator's prune
// or a generator set by hand, not concurrent writers).
constexpr qint64 kMostGapsFollowed = 10000;

} // namespace

struct ArticleChangeListener::Shared {
    std::mutex guard;
    std::condition_variable changed;
    ConnectionSettings connection;
    // The listening connection; the window may abort it when it does not end (abortConnection
    // is safe from another thread).
    IBDatabase database;
    ChangeMarks marks;                        // highestKey: new articles are above it
    qint64 historySeen = 0;                   // the history's rows up to here are read
    std::map<qint64, Clock::time_point> gaps; // rows not read yet below historySeen
    quint64 generation = 0;                   // counts restartFrom: readings of older marks are dropped
    bool stopping = false;
    bool ended = false;
    bool leftBehind = false;
    bool delivered = false; // a delivery to queue the wait again after
    bool posted = false;    // an event came: read the changes
    Clock::time_point postedAt;
    bool lost = false;                      // the client library gave the wait up
    ArticleChangeListener* owner = nullptr; // the window's side, while it listens

    // Hands something to the window's thread, while the owner listens (under guard).
    template <typename F> void tellOwner(F f) {
        if (owner)
            QMetaObject::invokeMethod(owner, std::move(f), Qt::QueuedConnection);
    }
};

namespace {

// Where the history's next reading starts: the oldest row still missing, else after the last
// row read.
qint64 readingStart(const ArticleChangeListener::Shared& s) {
    return s.gaps.empty() ? s.historySeen : s.gaps.begin()->first - 1;
}

// Notes which rows of the history a reading found, and which it should have found and did not.
void noteHistoryRead(ArticleChangeListener::Shared& s, qint64 from, const QList<qint64>& ids) {
    const Clock::time_point now = Clock::now();
    qint64 highest = s.historySeen;
    for (const qint64 id : ids) {
        s.gaps.erase(id);
        highest = std::max(highest, id);
    }
    if (highest - s.historySeen <= kMostGapsFollowed) {
        QSet<qint64> read(ids.begin(), ids.end());
        for (qint64 id = std::max(from, s.historySeen) + 1; id < highest; ++id)
            if (!read.contains(id))
                s.gaps.emplace(id, now);
    }
    s.historySeen = highest;
    for (auto it = s.gaps.begin(); it != s.gaps.end();)
        it = now - it->second > kGapKept ? s.gaps.erase(it) : std::next(it);
}

void listen(const std::shared_ptr<ArticleChangeListener::Shared>& s) {
    IBTransaction transaction;
    IBQuery query;
    transaction.Params = {QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                          QStringLiteral("nowait"), QStringLiteral("read")};
    transaction.setDefaultDatabase(&s->database);
    query.Database = &s->database;
    query.Transaction = &transaction;
    const ArticleConnection connection{s->database, transaction, query};

    IBEvents events({QByteArray(kArticlesChangedEvent)}, [s](bool posted, bool lost) {
        const std::lock_guard<std::mutex> lock(s->guard);
        if (lost) {
            s->lost = true;
        } else {
            s->delivered = true;
            if (posted && !s->posted) {
                s->posted = true;
                s->postedAt = Clock::now();
            }
        }
        s->changed.notify_all();
    });

    int failures = 0;
    Clock::time_point lastReading = Clock::now() - std::chrono::hours(1);
    const auto stopping = [&] {
        const std::lock_guard<std::mutex> lock(s->guard);
        return s->stopping;
    };
    // A server's password is the one the program's own connection was given: never asked here.
    if (s->connection.isServer() && s->connection.param(QStringLiteral("password")).isEmpty() &&
        platform::Settings::password().isEmpty())
        failures = kFailuresBeforeGivingUp;
    while (!stopping() && failures < kFailuresBeforeGivingUp) {
        try {
            // Listening from the start: and one reading at once, for what changed between the
            // list's reading and now.
            s->database.setConnected(true);
            events.RegisterEvents(s->database);
            {
                const std::lock_guard<std::mutex> lock(s->guard);
                s->posted = true;
                s->postedAt = Clock::now() - std::chrono::milliseconds(ArticleChangeListener::kGatherMs);
            }
            for (;;) {
                std::unique_lock<std::mutex> lock(s->guard);
                const auto due = [&] {
                    return std::max(s->postedAt + std::chrono::milliseconds(ArticleChangeListener::kGatherMs),
                                    lastReading +
                                        std::chrono::milliseconds(ArticleChangeListener::kReadingsApartMs));
                };
                const auto ready = [&] {
                    return s->stopping || s->lost || s->delivered || (s->posted && Clock::now() >= due());
                };
                while (!ready()) {
                    if (s->posted)
                        s->changed.wait_until(lock, due());
                    else
                        s->changed.wait(lock);
                }
                if (s->stopping)
                    break;
                if (s->lost)
                    throw DatabaseError(QStringLiteral("the client library ended the wait for events"));
                if (s->delivered) {
                    s->delivered = false;
                    lock.unlock();
                    events.QueueAgain();
                    continue;
                }
                s->posted = false;
                const qint32 highestKey = s->marks.highestKey;
                const qint64 from = readingStart(*s);
                const quint64 generation = s->generation;
                lock.unlock();

                ArticleChanges changes;
                {
                    ArticleStore store(connection);
                    changes = store.changesSince(highestKey, from);
                }
                // A reading's transaction ends with it: nothing of the database is held between.
                if (transaction.InTransaction())
                    transaction.Commit();
                lastReading = Clock::now();
                failures = 0;

                lock.lock();
                if (generation != s->generation)
                    continue; // read from older marks: the list was read again meanwhile
                noteHistoryRead(*s, from, changes.historyIds);
                s->tellOwner([shared = s, generation, changes = std::move(changes)] {
                    {
                        const std::lock_guard<std::mutex> ownerLock(shared->guard);
                        if (generation != shared->generation || !shared->owner)
                            return;
                    }
                    emit shared->owner->changesFound(changes);
                });
            }
        } catch (const std::exception& e) {
            ++failures;
            qCWarning(lcListener, "no longer hearing of other users' changes to %s: %s",
                      qPrintable(s->connection.DatabaseName), e.what());
            if (failures < kFailuresBeforeGivingUp && !stopping())
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(ArticleChangeListener::kReadingsApartMs));
        }
        events.UnRegisterEvents();
        s->database.AbandonConnection();
    }
    events.UnRegisterEvents();
    s->database.AbandonConnection();

    const std::lock_guard<std::mutex> lock(s->guard);
    if (!s->stopping) {
        s->tellOwner([shared = s] {
            ArticleChangeListener* owner = nullptr;
            {
                const std::lock_guard<std::mutex> ownerLock(shared->guard);
                owner = shared->owner;
            }
            if (owner)
                emit owner->stopped();
        });
    }
    if (s->leftBehind)
        DataWorker::countStuck(-1);
    s->ended = true;
    s->changed.notify_all();
}

} // namespace

ArticleChangeListener::ArticleChangeListener(const ConnectionSettings& connection, const ChangeMarks& marks,
                                             QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()) {
    m_shared->connection = connection;
    m_shared->database.Connection = connection;
    m_shared->marks = marks;
    m_shared->historySeen = marks.historyId;
    m_shared->owner = this;
    if (DM) {
        m_dataModule = DM;
        m_abandonSubscription = DM->whenConnectionAbandoned([this] { stop(); });
    }
    std::thread([shared = m_shared] { listen(shared); }).detach();
}

ArticleChangeListener::~ArticleChangeListener() {
    stop();
}

void ArticleChangeListener::restartFrom(const ChangeMarks& marks) {
    const std::lock_guard<std::mutex> lock(m_shared->guard);
    m_shared->marks = marks;
    m_shared->historySeen = marks.historyId;
    m_shared->gaps.clear();
    ++m_shared->generation;
}

bool ArticleChangeListener::listening() const {
    const std::lock_guard<std::mutex> lock(m_shared->guard);
    return m_shared->owner != nullptr && !m_shared->ended;
}

void ArticleChangeListener::stop() {
    if (m_abandonSubscription != 0 && DM == m_dataModule)
        m_dataModule->forgetAbandonListener(m_abandonSubscription);
    m_abandonSubscription = 0;
    std::unique_lock<std::mutex> lock(m_shared->guard);
    if (m_shared->stopping)
        return;
    m_shared->stopping = true;
    m_shared->owner = nullptr;
    m_shared->changed.notify_all();
    // A local file's connection ends at once; a server's as soon as its answer comes. One that
    // does not answer is cut off from this side, and then left to its thread.
    if (m_shared->changed.wait_for(lock, kStopGrace / 2, [&] { return m_shared->ended; }))
        return;
    m_shared->database.abortConnection();
    if (m_shared->changed.wait_for(lock, kStopGrace / 2, [&] { return m_shared->ended; }))
        return;
    m_shared->leftBehind = true;
    DataWorker::countStuck(1);
}

} // namespace casefolio::data
