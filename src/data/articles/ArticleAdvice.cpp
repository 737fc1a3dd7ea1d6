/*
 * Holds one advice object for the whole program, empty until installArticleAdvice replaces it
 * whole; articleAdvice returns a reference to it.
 */
#include "ArticleAdvice.h"

namespace casefolio::data {

namespace {
ArticleAdvice& installed() {
    static ArticleAdvice advice;
    return advice;
}
} // namespace

void installArticleAdvice(ArticleAdvice advice) {
    installed() = std::move(advice);
}

const ArticleAdvice& articleAdvice() {
    return installed();
}

} // namespace casefolio::data
