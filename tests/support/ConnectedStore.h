#pragma once

// Runs one operation on an article store the way a window's handler does: connected first,
// disconnected (committed) after, the operation's result handed back.

#include "data/articles/ArticleStore.h"

#include <type_traits>
#include <utility>

namespace casefolio::test {

template <typename F> auto onConnectedStore(data::ArticleStore& store, F&& operation) {
    store.connect();
    if constexpr (std::is_void_v<decltype(operation(store))>) {
        std::forward<F>(operation)(store);
        store.disconnect();
    } else {
        auto result = std::forward<F>(operation)(store);
        store.disconnect();
        return result;
    }
}

} // namespace casefolio::test
