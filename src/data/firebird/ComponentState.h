#pragma once

// The Firebird interfaces behind the components, shared by their implementation files only.

#include "FbHandles.h"
#include "IBComponents.h"

#include <memory>

namespace casefolio::data {

constexpr unsigned CharsetUtf8 = 4;

// The Firebird interfaces of one open connection.
struct ConnectionState {
    std::shared_ptr<void> attachHold; // what the attach hooks keep alive; outlives the attachment
    fb::Ref<Firebird::IAttachment> attachment;
};

struct IBTransaction::Handle {
    fb::Ref<Firebird::ITransaction> transaction;
};

} // namespace casefolio::data
