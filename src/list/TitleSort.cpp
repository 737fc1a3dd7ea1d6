#include "TitleSort.h"

#include <QHash>
#include <QLocale>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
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
// with zeros; a collation key holds no zero byte of its own), and the number of the title's text.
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

} // namespace

std::optional<std::vector<uint32_t>> titleOrder(const std::vector<QString>& titles,
                                                const TitleProgress& progress) {
    const TitleCollator collator;
    const size_t n = titles.size();
    // Registers repeat their titles: each different title is keyed once, and every title gets
    // the number of its text.
    QHash<QString, uint32_t> textNumbers;
    std::vector<uint32_t> textOf(n);
    std::vector<KeyedTitle> keyed;
    // What follows each key's prefix, all in one buffer; tailEnds[t] is where text t's ends.
    std::string tails;
    std::vector<size_t> tailEnds;
    std::string key;
    for (size_t i = 0; i < n; ++i) {
        if (progress && i % kProgressStep == 0 && !progress(i))
            return std::nullopt;
        const auto found = textNumbers.constFind(titles[i]);
        if (found != textNumbers.constEnd()) {
            textOf[i] = *found;
            continue;
        }
        textOf[i] = static_cast<uint32_t>(keyed.size());
        textNumbers.insert(titles[i], textOf[i]);
        key.clear();
        collator.appendSortKey(titles[i], key);
        unsigned char prefix[kPrefixBytes] = {};
        const size_t head = std::min(key.size(), kPrefixBytes);
        std::memcpy(prefix, key.data(), head);
        keyed.push_back({bigEndian(prefix), bigEndian(prefix + 8), static_cast<uint32_t>(keyed.size())});
        tails.append(key, head);
        tailEnds.push_back(tails.size());
    }
    if (progress && !progress(n))
        return std::nullopt;

    const auto tail = [&](uint32_t t) {
        const size_t begin = t == 0 ? 0 : tailEnds[t - 1];
        return std::string_view(tails).substr(begin, tailEnds[t] - begin);
    };
    const auto sameKey = [&tail](const KeyedTitle& a, const KeyedTitle& b) {
        return a.high == b.high && a.low == b.low && tail(a.position) == tail(b.position);
    };
    std::sort(keyed.begin(), keyed.end(), [&tail](const KeyedTitle& a, const KeyedTitle& b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        return tail(a.position) < tail(b.position);
    });
    // Texts with the same key (equal but for letter case) share a rank, so that their titles
    // keep their order among themselves.
    std::vector<uint32_t> rankOf(keyed.size());
    std::vector<uint32_t> rankStarts; // filled with counts, then turned into start positions
    for (size_t k = 0; k < keyed.size(); ++k) {
        if (k == 0 || !sameKey(keyed[k - 1], keyed[k]))
            rankStarts.push_back(0);
        rankOf[keyed[k].position] = static_cast<uint32_t>(rankStarts.size() - 1);
    }
    for (size_t i = 0; i < n; ++i)
        ++rankStarts[rankOf[textOf[i]]];
    uint32_t start = 0;
    for (uint32_t& s : rankStarts)
        start += std::exchange(s, start);
    // Positions in ascending order into their rank's place: equal titles keep their order.
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[rankStarts[rankOf[textOf[i]]]++] = static_cast<uint32_t>(i);
    return order;
}

} // namespace casefolio::list
