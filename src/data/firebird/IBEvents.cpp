#include "IBEvents.h"

#include "ComponentState.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

using namespace Firebird;

namespace casefolio::data {

namespace {

// The event parameter block (as isc_event_block makes it): a version byte, then per event its
// name's length, the name and its count (four bytes, least significant first).
constexpr unsigned char kEventBlockVersion = 1;

QByteArray eventBlock(const QList<QByteArray>& names) {
    QByteArray block(1, static_cast<char>(kEventBlockVersion));
    for (const QByteArray& name : names) {
        if (name.isEmpty() || name.size() > 255)
            throw std::invalid_argument("an event name of 1 to 255 bytes");
        block.append(static_cast<char>(name.size()));
        block.append(name);
        block.append(4, '\0');
    }
    return block;
}

// The counts of a block, in its order.
QList<quint32> countsOf(const QByteArray& block) {
    QList<quint32> counts;
    const auto* p = reinterpret_cast<const unsigned char*>(block.constData());
    qsizetype i = 1;
    while (i < block.size()) {
        const qsizetype length = p[i];
        const qsizetype at = i + 1 + length;
        if (at + 4 > block.size())
            break;
        counts.append(static_cast<quint32>(p[at]) | static_cast<quint32>(p[at + 1]) << 8 |
                      static_cast<quint32>(p[at + 2]) << 16 | static_cast<quint32>(p[at + 3]) << 24);
        i = at + 4;
    }
    return counts;
}

} // namespace

struct IBEvents::Shared {
    std::mutex guard;
    Alert alert;
    bool active = false;  // alerts go out (under guard)
    QByteArray queued;    // the block the current wait was queued with
    QByteArray delivered; // the counts of the last delivery: the next wait starts from them
};

namespace {

// The client library's callback: compares the counts delivered with those queued. Counted by
// references, as the library counts it: it may outlive the components.
class EventCallback final : public IEventCallbackImpl<EventCallback, CheckStatusWrapper> {
  public:
    explicit EventCallback(std::shared_ptr<IBEvents::Shared> shared) : m_shared(std::move(shared)) {}
    void addRef() override { m_references.fetch_add(1); }
    int release() override {
        if (m_references.fetch_sub(1) == 1) {
            delete this;
            return 0;
        }
        return 1;
    }
    void eventCallbackFunction(unsigned length, const unsigned char* events) override {
        // Under the guard throughout, so that no alert runs once UnRegisterEvents has returned.
        const std::lock_guard<std::mutex> lock(m_shared->guard);
        if (!m_shared->active)
            return;
        if (length == 0 || events == nullptr) {
            m_shared->active = false;
            m_shared->alert(false, true);
            return;
        }
        const QByteArray block(reinterpret_cast<const char*>(events), static_cast<qsizetype>(length));
        const QList<quint32> before = countsOf(m_shared->queued);
        const QList<quint32> now = countsOf(block);
        bool posted = false;
        for (qsizetype i = 0; i < now.size() && i < before.size(); ++i)
            posted = posted || now.at(i) != before.at(i);
        m_shared->delivered = block;
        m_shared->alert(posted, false);
    }

  private:
    std::atomic<int> m_references{1};
    std::shared_ptr<IBEvents::Shared> m_shared;
};

} // namespace

// The wait in the client library, and the callback it was given (kept as long as the wait's
// object, whatever the library keeps itself); not part of Shared, whose guard the callback holds.
struct IBEvents::Wait {
    fb::Ref<IEvents> events;
    fb::Ref<IEventCallback> callback;
    std::vector<fb::Ref<IEvents>> delivered;
    std::vector<fb::Ref<IEventCallback>> deliveredCallbacks;
};

IBEvents::IBEvents(QList<QByteArray> names, Alert alert)
    : m_shared(std::make_shared<Shared>()), m_wait(std::make_unique<Wait>()) {
    m_shared->alert = std::move(alert);
    m_shared->delivered = eventBlock(names);
}

IBEvents::~IBEvents() {
    UnRegisterEvents();
}

bool IBEvents::Registered() const {
    const std::lock_guard<std::mutex> lock(m_shared->guard);
    return m_shared->active;
}

void IBEvents::RegisterEvents(IBDatabase& database) {
    if (!database.Connected())
        throw std::logic_error("events are registered on a connected database");
    m_database = &database;
    queue();
}

void IBEvents::QueueAgain() {
    if (!m_database)
        throw std::logic_error("events queued again before they were registered");
    queue();
}

void IBEvents::queue() {
    ConnectionState* state = m_database->state();
    if (!state || !state->attachment)
        throw DatabaseError(QStringLiteral("the connection for the events is closed"));
    QByteArray block;
    {
        const std::lock_guard<std::mutex> lock(m_shared->guard);
        block = m_shared->delivered;
        m_shared->queued = block;
        m_shared->active = true;
    }
    // The waits delivered before stay until the end: a server's client library reuses a
    // delivered wait's slot for the next one, and letting the old object go would cancel it.
    if (m_wait->events) {
        m_wait->delivered.push_back(std::move(m_wait->events));
        m_wait->deliveredCallbacks.push_back(std::move(m_wait->callback));
    }
    // The guard is free while the library queues: it may deliver at once, on this thread.
    fb::Ref<IEventCallback> callback(new EventCallback(m_shared));
    try {
        fb::call([&] {
            fb::Status status;
            fb::Ref<IEvents> events(
                state->attachment->queEvents(&status, callback.get(), static_cast<unsigned>(block.size()),
                                             reinterpret_cast<const unsigned char*>(block.constData())));
            m_wait->events = std::move(events);
            m_wait->callback = std::move(callback);
        });
    } catch (...) {
        const std::lock_guard<std::mutex> lock(m_shared->guard);
        m_shared->active = false;
        throw;
    }
}

void IBEvents::UnRegisterEvents() noexcept {
    {
        const std::lock_guard<std::mutex> lock(m_shared->guard);
        m_shared->active = false;
    }
    fb::Ref<IEvents> events = std::move(m_wait->events);
    if (events) {
        try {
            fb::Status status;
            events->cancel(&status);
        } catch (const FbException&) {
            // Delivered already, or the connection gone: nothing waits any more.
        }
    }
    events.reset();
    m_wait->callback.reset();
    m_wait->delivered.clear();
    m_wait->deliveredCallbacks.clear();
    m_database = nullptr;
}

} // namespace casefolio::data
