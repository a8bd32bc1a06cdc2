#pragma once

#include <QString>
#include <QTemporaryDir>

namespace orv::test {

// A fresh, empty configuration folder for the lifetime of the object: installed with
// Registry::setConfigFolder and the previous setting restored afterwards. Every test that reads or
// writes settings holds one, so tests never see each other's or the user's settings.
class ScopedConfigFolder {
public:
    ScopedConfigFolder();
    ~ScopedConfigFolder();
    ScopedConfigFolder(const ScopedConfigFolder&) = delete;
    ScopedConfigFolder& operator=(const ScopedConfigFolder&) = delete;

    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

} // namespace orv::test
