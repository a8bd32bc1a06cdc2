// The one reading of connection strings: which names the client library sends over the network (and
// so with wire encryption and Srp demanded), and which the settings take for a file of this computer.
#include "fb/ConnectionString.h"

#include <gtest/gtest.h>

using orv::fb::ConnectionKind;

namespace {

TEST(ConnectionString, EveryFormOfTheEngineIsReadAsTheClientLibraryReadsIt) {
    const struct {
        const char* name;
        ConnectionKind kind;
        const char* server;
        const char* port;
        const char* path;
        bool fileOfThisComputer;
    } cases[] = {
        {"praxis-srv:/srv/zelkova.cdb", ConnectionKind::Tcp, "praxis-srv", "", "/srv/zelkova.cdb", false},
        {"praxis-srv/30500:/srv/zelkova.cdb", ConnectionKind::Tcp, "praxis-srv", "30500", "/srv/zelkova.cdb",
         false},
        {"praxis-srv/ds_fb:ZELKOVA", ConnectionKind::Tcp, "praxis-srv", "ds_fb", "ZELKOVA", false},
        {"192.168.1.5:C:\\Zelkova\\zelkova.cdb", ConnectionKind::Tcp, "192.168.1.5", "",
         "C:\\Zelkova\\zelkova.cdb", false},
        // A single letter before the colon is a host on this platform, whatever follows: no drive letters.
        {"a:/srv/zelkova.cdb", ConnectionKind::Tcp, "a", "", "/srv/zelkova.cdb", false},
        {"c:/Zelkova/zelkova.cdb", ConnectionKind::Tcp, "c", "", "/Zelkova/zelkova.cdb", false},
        {"C:\\Zelkova\\zelkova.cdb", ConnectionKind::Tcp, "C", "", "\\Zelkova\\zelkova.cdb", false},
        {"a:zelkova.cdb", ConnectionKind::Tcp, "a", "", "zelkova.cdb", false},
        {"localhost:/var/db/z.cdb", ConnectionKind::Tcp, "localhost", "", "/var/db/z.cdb", false},
        // Bracketed IPv6 addresses: the colons inside the brackets belong to the address.
        {"[::1]:/srv/z.cdb", ConnectionKind::Tcp, "::1", "", "/srv/z.cdb", false},
        {"[::1]/30500:/srv/z.cdb", ConnectionKind::Tcp, "::1", "30500", "/srv/z.cdb", false},
        {"[::ffff:127.0.0.1]/3050:/srv/z.cdb", ConnectionKind::Tcp, "::ffff:127.0.0.1", "3050", "/srv/z.cdb",
         false},
        {"[fe80::1%eth0]/30500:ZELKOVA", ConnectionKind::Tcp, "fe80::1%eth0", "30500", "ZELKOVA", false},
        // URL forms.
        {"inet://praxis-srv/srv/z.cdb", ConnectionKind::Tcp, "praxis-srv", "", "srv/z.cdb", false},
        {"inet://praxis-srv:30500/ZELKOVA", ConnectionKind::Tcp, "praxis-srv", "30500", "ZELKOVA", false},
        {"INET4://10.0.0.2:3050//srv/z.cdb", ConnectionKind::Tcp, "10.0.0.2", "3050", "/srv/z.cdb", false},
        {"inet6://[::1]:30500/ZELKOVA", ConnectionKind::Tcp, "::1", "30500", "ZELKOVA", false},
        {"inet6://[::1]/ZELKOVA", ConnectionKind::Tcp, "::1", "", "ZELKOVA", false},
        {"wnet://praxis-srv/C:\\z.cdb", ConnectionKind::NamedPipe, "praxis-srv", "", "C:\\z.cdb", false},
        {"\\\\praxis-srv\\C:\\z.cdb", ConnectionKind::NamedPipe, "praxis-srv", "", "C:\\z.cdb", false},
        {"xnet://C:\\z.cdb", ConnectionKind::Xnet, "", "", "C:\\z.cdb", false},
        // Files of this computer.
        {"/var/lib/zelkova/zelkova.cdb", ConnectionKind::LocalFile, "", "", "/var/lib/zelkova/zelkova.cdb",
         true},
        {"/home/name@praxis.local/z.cdb", ConnectionKind::LocalFile, "", "", "/home/name@praxis.local/z.cdb",
         true},
        {"server@z.cdb", ConnectionKind::LocalFile, "", "", "server@z.cdb", true},
        {"DB/zelkova.cdb", ConnectionKind::LocalFile, "", "", "DB/zelkova.cdb", true},
        {"[::1]", ConnectionKind::LocalFile, "", "", "[::1]", true},
        // An absolute path holding a colon: the client library reads a server part before it ("/data/praxis"
        // is this computer with the service "data/praxis"), so it never opens the file itself; the settings
        // still keep it as the file it was meant to be.
        {"/data/praxis:1/z.cdb", ConnectionKind::Tcp, "", "data/praxis", "1/z.cdb", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        const orv::fb::ConnectionString parsed = orv::fb::parseConnectionString(name);
        EXPECT_EQ(parsed.kind, c.kind);
        EXPECT_EQ(parsed.server, QString::fromUtf8(c.server));
        EXPECT_EQ(parsed.port, QString::fromUtf8(c.port));
        EXPECT_EQ(parsed.path, QString::fromUtf8(c.path));
        EXPECT_EQ(orv::fb::isNetworkName(name),
                  c.kind == ConnectionKind::Tcp || c.kind == ConnectionKind::NamedPipe);
        EXPECT_EQ(orv::fb::isFileOfThisComputer(name), c.fileOfThisComputer);
    }
}

} // namespace
