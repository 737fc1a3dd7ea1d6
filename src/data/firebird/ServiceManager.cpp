/*
 * Runs one Firebird service action from attach to detach and returns the text it printed. The two
 * public runners differ only in the manager's name and the identity they put in the attach block;
 * both hand these to runServiceManager, which attaches, starts the action and drains its output
 * before it detaches. A caller then passes that output to requireClosingLine, because an action
 * can end without an error and still not have done its work.
 */
#include "ServiceManager.h"

#include "DatabaseLocation.h"
#include "FbHandles.h"
#include "platform/core/Error.h"

#include <algorithm>
#include <vector>

using namespace Firebird;

namespace casefolio::data {

namespace {

// The output of a started service action, read to its end, one line an item.
QStringList serviceOutput(IService* service, ThrowStatusWrapper* status) {
    QStringList lines;
    const unsigned char request[] = {isc_info_svc_line};
    std::vector<unsigned char> buffer(32768);
    for (;;) {
        // Cleared before each query, so that bytes left from the previous reply cannot pass for
        // another line.
        std::fill(buffer.begin(), buffer.end(), 0);
        service->query(status, 0, nullptr, sizeof request, request, static_cast<unsigned>(buffer.size()),
                       buffer.data());
        if (buffer[0] != isc_info_svc_line)
            break;
        // The length follows the tag, low byte first: 0x2C then 0x01 gives 300. The text starts at
        // byte 3, so at most 32765 bytes of it are taken from the buffer.
        const unsigned length = static_cast<unsigned>(buffer[1] | (buffer[2] << 8));
        if (length == 0)
            break; // the service has finished
        lines.append(
            QString::fromUtf8(reinterpret_cast<const char*>(buffer.data() + 3),
                              std::min<qsizetype>(length, static_cast<qsizetype>(buffer.size()) - 3)));
    }
    return lines;
}

} // namespace

QStringList runServiceManager(const QByteArray& manager, const SpbFiller& identify, const SpbFiller& action) {
    QStringList lines;
    fb::call([&] {
        fb::Status status;
        fb::Ref<IXpbBuilder> attachSpb(
            fb::util()->getXpbBuilder(&status, IXpbBuilder::SPB_ATTACH, nullptr, 0));
        identify(attachSpb.get(), &status);
        // Marks the strings in the block as UTF-8, which is how both callers below encode theirs.
        attachSpb->insertTag(&status, isc_spb_utf8_filename);
        fb::Ref<IProvider> provider(fb::master()->getDispatcher());
        fb::Ref<IService> service(provider->attachServiceManager(&status, manager.constData(),
                                                                 attachSpb->getBufferLength(&status),
                                                                 attachSpb->getBuffer(&status)));
        fb::Ref<IXpbBuilder> startSpb(fb::util()->getXpbBuilder(&status, IXpbBuilder::SPB_START, nullptr, 0));
        action(startSpb.get(), &status);
        service->start(&status, startSpb->getBufferLength(&status), startSpb->getBuffer(&status));
        lines = serviceOutput(service.get(), &status);
        // A successful detach also gives up the interface's reference, so the holder must forget
        // it afterwards or it would be released twice. If detach throws, the holder still owns it.
        service->detach(&status);
        service.forget();
    });
    return lines;
}

QStringList runEmbeddedService(const QString& userName, const SpbFiller& action) {
    return runServiceManager(
        QByteArrayLiteral("service_mgr"),
        [&](IXpbBuilder* spb, ThrowStatusWrapper* status) {
            spb->insertString(status, isc_spb_user_name, userName.toUtf8().constData());
            // Limits the attach to the embedded engine, so that the plain manager name is not
            // tried through another provider.
            spb->insertString(status, isc_spb_config, "Providers=Engine12");
        },
        action);
}

QStringList runServerService(const ConnectionSettings& connection, const SpbFiller& action) {
    const DatabaseLocation location = DatabaseLocation::parse(connection.DatabaseName);
    return runServiceManager(
        (location.serverPrefix + QStringLiteral("service_mgr")).toUtf8(),
        [&](IXpbBuilder* spb, ThrowStatusWrapper* status) {
            spb->insertString(status, isc_spb_user_name, connection.userName().toUtf8().constData());
            spb->insertString(status, isc_spb_password,
                              connection.param(QStringLiteral("password")).toUtf8().constData());
            spb->insertString(status, isc_spb_config, kServerConnectionConfig);
        },
        action);
}

void requireClosingLine(const QStringList& output, const QString& closingLine) {
    for (const QString& line : output)
        if (line.contains(closingLine))
            return;
    // Ten lines of output give the last three, from index 7; with two, the start is held at 0 and
    // both are shown.
    throw DatabaseError(
        output.mid(std::max<qsizetype>(0, output.size() - 3)).join(QLatin1Char('\n')).trimmed() +
        QStringLiteral("\n(the backup service ended without finishing)"));
}

} // namespace casefolio::data
