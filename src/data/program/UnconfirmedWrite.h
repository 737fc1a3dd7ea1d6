#pragma once

#include "data/articles/ArticleStore.h"

#include <QString>
#include <optional>

namespace casefolio::data {

// A register, replace or delete whose answer never came (the server went silent, or the person
// gave the wait up): the program does not know whether it was stored. The entry form keeps it
// and, on its next press, asks the database before anything else is written, so that pressing
// 登録 again never stores an article twice and never loses it.
struct UnconfirmedWrite {
    enum class Kind { Register, Replace, Delete };
    Kind kind = Kind::Register;
    // The replaced or deleted article's key; for a register, the key it was given if found.
    qint32 key = 0;
    // What was sent.
    ArticleTexts sent;
    // For a register: the highest key stored just before it was sent. A new article above it
    // with the sent texts is this press's (the key trigger only gives keys upwards).
    qint32 highestKeyBefore = 0;
};

// What the database holds of an unconfirmed write.
struct WriteFound {
    bool stored = false;
    qint32 key = 0; // the key it is stored under (a register's new key)
};

// Whether the texts a person typed are those stored: the columns a person writes, compared as
// the database gives them back (a CHAR column pads with spaces).
bool sameTexts(const ArticleTexts& stored, const ArticleTexts& sent);

// Asks the connected store what became of the write.
WriteFound findUnconfirmedWrite(ArticleStore& store, const UnconfirmedWrite& write);

// What the person is told about it, in Japanese.
QString unconfirmedWriteMessage(const UnconfirmedWrite& write, const WriteFound& found);

} // namespace casefolio::data
