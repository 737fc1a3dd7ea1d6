#include "TitleSort.h"

#include <QLocale>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>
#include <thread>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

namespace casefolio::list {

// ---------------------------------------------------------------------------------------------
// TitleCollator

struct TitleCollator::Impl {
    UCollator* collator = nullptr;
};

TitleCollator::TitleCollator() : m_impl(new Impl) {
    // The user's locale; Japanese when the system names none (C/POSIX).
    const QLocale system = QLocale::system();
    QByteArray name = system.name().toLatin1();
    if (system.language() == QLocale::C || name.isEmpty() || name == "C")
        name = "ja";
    UErrorCode status = U_ZERO_ERROR;
    m_impl->collator = ucol_open(name.constData(), &status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        m_impl->collator = ucol_open("ja", &status);
    }
    // Letter case is folded away before comparing (see sortKey); every other difference counts,
    // down to the code points: width and kana type among them.
    if (m_impl->collator)
        ucol_setStrength(m_impl->collator, UCOL_IDENTICAL);
}

TitleCollator::~TitleCollator() {
    if (m_impl->collator)
        ucol_close(m_impl->collator);
    delete m_impl;
}

void TitleCollator::appendSortKey(const QString& title, std::string& out) const {
    // Case folding first: "ABC" and "abc" become the same text, "ＡＢＣ" and "ａｂｃ" too,
    // while full width and half width stay apart.
    thread_local std::vector<UChar> folded;
    folded.resize(static_cast<size_t>(title.size()) * 3 + 1);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()),
                                         reinterpret_cast<const UChar*>(title.utf16()),
                                         static_cast<int32_t>(title.size()), U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status) || !m_impl->collator) {
        out += title.toCaseFolded().toStdString();
        return;
    }
    const size_t start = out.size();
    out.resize(start + 64);
    int32_t needed = ucol_getSortKey(m_impl->collator, folded.data(), length,
                                     reinterpret_cast<uint8_t*>(out.data() + start), 64);
    if (needed > 64) {
        out.resize(start + static_cast<size_t>(needed));
        needed = ucol_getSortKey(m_impl->collator, folded.data(), length,
                                 reinterpret_cast<uint8_t*>(out.data() + start), needed);
    }
    out.resize(start + static_cast<size_t>(std::max(0, needed - 1))); // without the terminating zero
}

QByteArray TitleCollator::sortKey(const QString& title) const {
    std::string key;
    appendSortKey(title, key);
    return QByteArray(key.data(), static_cast<qsizetype>(key.size()));
}

int TitleCollator::compare(const QString& a, const QString& b) const {
    const QByteArray ka = sortKey(a);
    const QByteArray kb = sortKey(b);
    return ka < kb ? -1 : (kb < ka ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// titleOrder

namespace {

// The first bytes of a key as two integers whose order is the bytes' order (the key padded
// with zeros; a collation key holds no zero byte of its own), and the title's position.
struct KeyedTitle {
    uint64_t high;
    uint64_t low;
    uint32_t position;
};
constexpr size_t kPrefixBytes = 2 * sizeof(uint64_t);

uint64_t bigEndian(const unsigned char* bytes) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// How many titles are keyed between two progress reports.
constexpr size_t kProgressStep = 256;

// Below this many titles one thread keys and sorts them all.
constexpr size_t kTitlesPerThread = 50000;

size_t threadsFor(size_t titles) {
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<size_t>(titles / kTitlesPerThread, 1, std::min<size_t>(cores, 8));
}

// Titles [begin, end) keyed: their prefixes, and what follows each prefix in one buffer
// (tailEnds[i - begin] is where title i's ends).
struct KeyedRange {
    std::vector<KeyedTitle> keyed;
    std::string tails;
    std::vector<size_t> tailEnds;
};

// Keys the range with a collator of its own (one collator is not to be used by two threads
// at once); `goOn` is asked every kProgressStep titles with how many are keyed.
bool keyRange(const std::vector<QString>& titles, size_t begin, size_t end, KeyedRange& out,
              const std::function<bool(size_t keyed)>& goOn) {
    const TitleCollator collator;
    out.keyed.resize(end - begin);
    out.tailEnds.resize(end - begin);
    std::string key;
    for (size_t i = begin; i < end; ++i) {
        if ((i - begin) % kProgressStep == 0 && !goOn(i - begin))
            return false;
        key.clear();
        collator.appendSortKey(titles[i], key);
        unsigned char prefix[kPrefixBytes] = {};
        const size_t head = std::min(key.size(), kPrefixBytes);
        std::memcpy(prefix, key.data(), head);
        out.keyed[i - begin] = {bigEndian(prefix), bigEndian(prefix + 8), static_cast<uint32_t>(i)};
        out.tails.append(key, head);
        out.tailEnds[i - begin] = out.tails.size();
    }
    return true;
}

} // namespace

std::optional<std::vector<uint32_t>> titleOrder(const std::vector<QString>& titles,
                                                const TitleProgress& progress) {
    const size_t n = titles.size();
    // The keys take most of the time: each thread keys a share of the titles. This one keys the
    // first share and reports progress (its share times the threads); the others stop when it
    // is told to stop.
    const size_t threads = threadsFor(n);
    std::vector<KeyedRange> ranges(threads);
    std::atomic<bool> stop = false;
    bool stopped = false;
    {
        std::vector<std::jthread> workers;
        for (size_t t = 1; t < threads; ++t)
            workers.emplace_back([&, t] {
                keyRange(titles, n * t / threads, n * (t + 1) / threads, ranges[t],
                         [&stop](size_t) { return !stop.load(std::memory_order_relaxed); });
            });
        stopped = !keyRange(titles, 0, n / threads, ranges[0], [&](size_t keyed) {
            if (!progress || progress(keyed * threads))
                return true;
            stop = true;
            return false;
        });
    }
    if (stopped || (progress && !progress(n)))
        return std::nullopt;

    // One buffer of tails for all, tailEnds[i] where title i's ends.
    std::vector<KeyedTitle> keyed;
    keyed.reserve(n);
    std::string tails;
    size_t tailBytes = 0;
    for (const KeyedRange& range : ranges)
        tailBytes += range.tails.size();
    tails.reserve(tailBytes);
    std::vector<size_t> tailEnds;
    tailEnds.reserve(n);
    for (KeyedRange& range : ranges) {
        keyed.insert(keyed.end(), range.keyed.begin(), range.keyed.end());
        const size_t offset = tails.size();
        tails += range.tails;
        for (const size_t end : range.tailEnds)
            tailEnds.push_back(offset + end);
        range = KeyedRange();
    }

    const auto tail = [&](uint32_t i) {
        const size_t begin = i == 0 ? 0 : tailEnds[i - 1];
        return std::string_view(tails).substr(begin, tailEnds[i] - begin);
    };
    // Ties on the whole key go by position, so the order is the one a stable sort gives.
    const auto before = [&tail](const KeyedTitle& a, const KeyedTitle& b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        const int byTail = tail(a.position).compare(tail(b.position));
        if (byTail != 0)
            return byTail < 0;
        return a.position < b.position;
    };
    // Each thread sorts a share; the sorted shares are merged pairwise.
    std::vector<std::vector<KeyedTitle>::iterator> bounds;
    for (size_t t = 0; t <= threads; ++t)
        bounds.push_back(keyed.begin() + static_cast<std::ptrdiff_t>(n * t / threads));
    {
        std::vector<std::jthread> sorters;
        for (size_t t = 1; t < threads; ++t)
            sorters.emplace_back([&, t] { std::sort(bounds[t], bounds[t + 1], before); });
        std::sort(bounds[0], bounds[1], before);
    }
    for (size_t width = 1; width < threads; width *= 2)
        for (size_t t = 0; t + width < threads; t += 2 * width)
            std::inplace_merge(bounds[t], bounds[t + width], bounds[std::min(t + 2 * width, threads)],
                               before);

    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = keyed[i].position;
    return order;
}

} // namespace casefolio::list
