#pragma once

#include <QString>

namespace orv::changelog {

// How far a client has read the change log of one table and operation: the registry value
// "LogTableIDLastRead" under HKEY_LOCAL_MACHINE "\Software\Orvelle\ZelkovaLog\<client>\<table>\<op>".
// The log ids are 64-bit, so the mark is written as an 8-byte little-endian value (the layout of a
// QWORD); a 32-bit mark written earlier is read as it is. A missing mark is written as -1 and read as -1;
// an unreadable one counts as -1. Registry failures are silent (writeMark then returns false).
qint64 readMark(const QString& client, const QString& table, const QString& operation);
bool writeMark(const QString& client, const QString& table, const QString& operation, qint64 mark);

} // namespace orv::changelog
