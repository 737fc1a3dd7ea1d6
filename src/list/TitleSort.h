#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace casefolio::list {

// Orders titles as the sort does: the user's locale (Japanese when the system gives none),
// letter case ignored, width and kana type still told apart. Usable without a window.
class TitleCollator {
  public:
    TitleCollator();
    ~TitleCollator();
    TitleCollator(const TitleCollator&) = delete;
    TitleCollator& operator=(const TitleCollator&) = delete;
    // A byte string whose plain byte order is the titles' order.
    QByteArray sortKey(const QString& title) const;
    // The same key added at the end of a buffer.
    void appendSortKey(const QString& title, std::string& out) const;
    int compare(const QString& a, const QString& b) const;

  private:
    struct Impl;
    Impl* m_impl;
};

// Called now and then while titles are ordered, with the number of titles keyed so far;
// returning false stops the work.
using TitleProgress = std::function<bool(size_t keyed)>;

// The positions 0 .. titles.size() - 1 in ascending title order; equal titles keep their
// order. Each title's key is made once; the sort moves fixed-size (key prefix, position) pairs
// and reads the rest of a key only where two prefixes tie. A long list is keyed and sorted in
// shares on the machine's cores, progress being reported from the calling thread. Empty when
// progress said stop.
std::optional<std::vector<uint32_t>> titleOrder(const std::vector<QString>& titles,
                                                const TitleProgress& progress = {});

} // namespace casefolio::list
