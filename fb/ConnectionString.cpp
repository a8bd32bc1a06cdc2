#include "fb/ConnectionString.h"

namespace orv::fb {

namespace {

// "host", "host:port", "[v6]" or "[v6]:port" of a URL form.
void splitUrlAuthority(const QString& authority, ConnectionString* out) {
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close > 0) {
            out->server = authority.mid(1, close - 1);
            if (authority.mid(close + 1).startsWith(QLatin1Char(':')))
                out->port = authority.mid(close + 2);
            return;
        }
    }
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    out->server = colon < 0 ? authority : authority.left(colon);
    out->port = colon < 0 ? QString() : authority.mid(colon + 1);
}

// "host" or "host/port" before the ":" of the classic form.
void splitServerPart(const QString& part, ConnectionString* out) {
    const qsizetype slash = part.indexOf(QLatin1Char('/'));
    out->server = slash < 0 ? part : part.left(slash);
    out->port = slash < 0 ? QString() : part.mid(slash + 1);
}

} // namespace

ConnectionString parseConnectionString(const QString& name) {
    ConnectionString out;
    out.path = name;
    const struct {
        const char* scheme;
        ConnectionKind kind;
    } urls[] = {{"inet://", ConnectionKind::Tcp},
                {"inet4://", ConnectionKind::Tcp},
                {"inet6://", ConnectionKind::Tcp},
                {"wnet://", ConnectionKind::NamedPipe},
                {"xnet://", ConnectionKind::Xnet}};
    for (const auto& url : urls) {
        const QLatin1String scheme(url.scheme);
        if (!name.startsWith(scheme, Qt::CaseInsensitive))
            continue;
        out.kind = url.kind;
        const QString rest = name.mid(scheme.size());
        if (url.kind == ConnectionKind::Xnet) {
            out.path = rest;
            return out;
        }
        // The authority ends at the first "/" behind an IPv6 address's brackets.
        const qsizetype from =
            rest.startsWith(QLatin1Char('[')) ? qMax<qsizetype>(rest.indexOf(QLatin1Char(']')), 0) : 0;
        const qsizetype slash = rest.indexOf(QLatin1Char('/'), from);
        splitUrlAuthority(slash < 0 ? rest : rest.left(slash), &out);
        out.path = slash < 0 ? QString() : rest.mid(slash + 1);
        return out;
    }
    if (name.startsWith(QLatin1String("\\\\"))) {
        out.kind = ConnectionKind::NamedPipe;
        const QString rest = name.mid(2);
        const qsizetype end = rest.indexOf(QLatin1Char('\\'));
        out.server = end < 0 ? rest : rest.left(end);
        out.path = end < 0 ? QString() : rest.mid(end + 1);
        return out;
    }
    // The server part ends at the first ":" behind an IPv6 address's brackets.
    qsizetype colon = -1;
    if (name.startsWith(QLatin1Char('['))) {
        const qsizetype close = name.indexOf(QLatin1Char(']'));
        if (close < 0)
            return out;
        colon = name.indexOf(QLatin1Char(':'), close + 1);
        if (colon < 0)
            return out;
        const QString part = name.left(colon);
        out.kind = ConnectionKind::Tcp;
        out.server = part.mid(1, close - 1);
        const QString behind = part.mid(close + 1);
        out.port = behind.startsWith(QLatin1Char('/')) ? behind.mid(1) : QString();
        out.path = name.mid(colon + 1);
        return out;
    }
    // Whatever its length: the client library of this platform knows no drive letters, and reaches the host
    // "c" for "c:/daten/zelkova.cdb" (in the clear, were it taken for a file here).
    colon = name.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return out;
    out.kind = ConnectionKind::Tcp;
    splitServerPart(name.left(colon), &out);
    out.path = name.mid(colon + 1);
    return out;
}

bool isNetworkName(const QString& name) {
    const ConnectionKind kind = parseConnectionString(name).kind;
    return kind == ConnectionKind::Tcp || kind == ConnectionKind::NamedPipe;
}

bool isFileOfThisComputer(const QString& name) {
    return name.startsWith(QLatin1Char('/')) || parseConnectionString(name).kind == ConnectionKind::LocalFile;
}

} // namespace orv::fb
